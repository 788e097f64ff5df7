/*
 * Decodes a SOR trace held in memory into a TSorTrace. The map is read first, because it gives the
 * format version and the place of every block; each block then gets a cursor of its own and the
 * decoder that matches its name, which fills its part of the trace. Blocks without a decoder stay
 * listed as entries, and bytes a decoder leaves unread are kept as the entry's tail. A fault
 * throws an ESorError, so a caller never gets a half-filled trace.
 */
#include "SorReader.h"

#include "ByteFiles.h"
#include "SorChecksum.h"
#include "SorCursor.h"

#include <QtEndian>

namespace {

// The smallest an entry can be: its fields with every text empty.
constexpr qint64 kMinMapEntry = 1 + 2 + 4;
// 23 bytes, in the order ReadKeyEvents reads them, the last one being the NUL of an empty comment.
// A field added to the decoder has to be added here too.
constexpr qint64 kMinEventV1 = 2 + 4 + 2 + 2 + 4 + 6 + 2 + 1;
// Version 2 adds five markers of four bytes, which makes 43.
constexpr qint64 kMinEventV2 = kMinEventV1 + 5 * 4;
// 33 bytes, in the order ReadLink reads them, again with one for the comment's NUL.
constexpr qint64 kMinLandmark = 2 + 2 + 4 + 2 + 4 + 4 + 2 + 4 + 4 + 2 + 2 + 1;

// Good for a single Read(), which moves the finished trace out of the object. The bytes are only
// referenced and must outlive it.
class TSorReader
{
public:
    TSorReader(const QByteArray &bytes, const QString &fileName)
        : m_bytes(bytes)
        , m_fileName(fileName)
    {
    }

    TSorTrace Read()
    {
        ReadMap();
        bool fixedRead = false;
        QList<QByteArray> decoded;
        // By reference, because ReadKnownBlock stores the tail in the entry. Decoders must not add
        // to the block list while this loop runs over it.
        for (TSorBlockEntry &entry : m_trace.blocks) {
            // A second block of a known name is kept as it is.
            if (decoded.contains(entry.name))
                continue;
            if (ReadKnownBlock(entry)) {
                decoded.append(entry.name);
                fixedRead = fixedRead || entry.name == SorBlock::kFixed;
            }
        }
        // The fixed parameters are a plain member, not an optional, so their absence would
        // otherwise go unnoticed and leave default values.
        if (!fixedRead)
            throw ESorError(m_fileName, SorBlock::kMap, 0,
                            QStringLiteral("the map lists no FxdParams block, which holds the trace's time base"));
        // With no checksum block the sum covers the whole file. Otherwise ReadChecksum has already
        // computed it over the bytes before the stored value.
        if (!m_trace.checksum.present)
            m_trace.checksum.computed = SorChecksum(m_bytes.constData(), m_bytes.size());
        // A member is not moved by a plain return, so without std::move the trace would be copied.
        return std::move(m_trace);
    }

private:
    TSorCursor Cursor(const QByteArray &block, qint64 begin, qint64 end) const
    {
        return TSorCursor(m_bytes, m_fileName, block, begin, end);
    }

    void ReadMap()
    {
        // The map's size is in the map: until it is known, the file bounds
        // the reads.
        TSorCursor head = Cursor(SorBlock::kMap, 0, m_bytes.size());
        // The literal's length includes the NUL, so four bytes are compared. A file that begins
        // with the map's name is version 2; one that begins directly with the version number is
        // version 1.
        const bool named = m_bytes.startsWith(QByteArrayLiteral("Map\0"));
        m_trace.formatVersion = named ? 2 : 1;
        if (named)
            head.Text("block name");
        m_trace.mapVersion = head.U16("format version");
        const qint64 mapSize = head.U32("map size");
        // Errors about the size should point at the field itself, which has just been passed. In
        // version 2 it lies at byte 6 (name 4, version 2), in version 1 at byte 2.
        const qint64 sizeAt = head.Offset() - 4;
        // The map must at least reach past the two bytes of the block count, and must end within
        // the file. The cursor created next relies on both.
        if (mapSize < head.Offset() + 2 || mapSize > m_bytes.size())
            head.FailAt(sizeAt, QStringLiteral("the map's size (%1 bytes) does not fit a file of %2 bytes")
                                    .arg(mapSize)
                                    .arg(m_bytes.size()));

        TSorCursor map = Cursor(SorBlock::kMap, head.Offset(), mapSize);
        const quint16 count = map.U16("block count");
        if (count == 0)
            map.FailAt(sizeAt + 4, QStringLiteral("the block count is 0 (the map itself counts)"));
        // The map counts itself but has no entry of its own: a count of 8 means 7 entries, which
        // need at least 49 bytes.
        map.ExpectRoom(count - 1, kMinMapEntry, "block entries");
        // The map gives sizes, not offsets; blocks follow it without gaps in the order listed.
        // With a map of 200 bytes and blocks of 50 and 30, they start at 200 and 250, and whatever
        // follows byte 280 is trailing.
        qint64 position = mapSize;
        for (int i = 1; i < count; ++i) {
            const qint64 entryAt = map.Offset();
            TSorBlockEntry entry;
            entry.name = map.Text("block name");
            entry.version = map.U16("block version");
            const qint64 size = map.U32("block size");
            if (entry.name.isEmpty())
                map.FailAt(entryAt, QStringLiteral("block %1 of the map has no name").arg(i));
            // position never exceeds the file's size, so the difference cannot be negative. This
            // check also guarantees that each block's range is valid for the cursor ReadKnownBlock
            // opens.
            if (size > m_bytes.size() - position)
                // One arg() for all: the name is the file's and may hold "%2".
                map.FailAt(entryAt, QStringLiteral("block %1 (%2 bytes from byte %3) runs past the end of the file "
                                                   "(%4 bytes)")
                                        .arg(QString::fromLatin1(entry.name), QString::number(size),
                                             QString::number(position), QString::number(m_bytes.size())));
            entry.offset = position;
            entry.size = size;
            entry.file = m_bytes;
            position += size;
            m_trace.blocks.append(entry);
        }
        // What the map holds beyond its entries, and what follows the last block, is kept rather
        // than dropped.
        m_trace.mapTail = m_bytes.mid(map.Offset(), map.Left());
        m_trace.trailing = m_bytes.mid(position);
    }

    // Decodes a block the format defines; false for any other.
    bool ReadKnownBlock(TSorBlockEntry &entry)
    {
        using Decoder = void (TSorReader::*)(TSorCursor &);
        // A new block type needs a row here and a decoder that takes a cursor. The table is built
        // once, on the first call.
        static const QList<QPair<QByteArray, Decoder>> decoders{
            {SorBlock::kGeneral, &TSorReader::ReadGeneral},     {SorBlock::kSupplier, &TSorReader::ReadSupplier},
            {SorBlock::kFixed, &TSorReader::ReadFixed},         {SorBlock::kKeyEvents, &TSorReader::ReadKeyEvents},
            {SorBlock::kLink, &TSorReader::ReadLink},           {SorBlock::kDataPoints, &TSorReader::ReadDataPoints},
            {SorBlock::kChecksum, &TSorReader::ReadChecksum},
        };
        for (const auto &[name, decode] : decoders) {
            if (name != entry.name)
                continue;
            TSorCursor cursor = Cursor(entry.name, entry.offset, entry.offset + entry.size);
            // In version 2 a block repeats its name at its start. Reading it here leaves the
            // cursor at the first real field, so decoders begin at the same place in both
            // versions. For version 1 the condition stops before Text and nothing is consumed.
            if (m_trace.formatVersion == 2 && cursor.Text("block name") != entry.name)
                cursor.FailAt(entry.offset, QStringLiteral("the block does not start with its name"));
            (this->*decode)(cursor);
            entry.tail = m_bytes.mid(cursor.Offset(), cursor.Left());
            return true;
        }
        return false;
    }

    // Meaningful only after ReadMap has set the format version.
    bool V2() const { return m_trace.formatVersion == 2; }

    // Here and in the other decoders the order of the reads is the file's layout, as each read
    // moves the cursor. The fields under V2() do not exist in version 1; reading one there would
    // shift everything after it.
    void ReadGeneral(TSorCursor &in)
    {
        TSorGeneral &general = m_trace.general.emplace();
        general.language = in.Fixed(2, "language");
        general.cableId = in.Text("cable id");
        general.fibreId = in.Text("fibre id");
        if (V2())
            general.fibreType = in.I16("fibre type");
        general.nominalWavelengthNm = in.U16("nominal wavelength");
        general.locationA = in.Text("location A");
        general.locationB = in.Text("location B");
        general.cableCode = in.Text("cable code");
        general.buildCondition = in.Fixed(2, "build condition");
        general.userOffset = in.I32("user offset");
        if (V2())
            general.userOffsetDistance = in.I32("user offset distance");
        general.operatorName = in.Text("operator");
        general.comment = in.Text("comment");
    }

    // Seven NUL-ended texts, the same in both versions.
    void ReadSupplier(TSorCursor &in)
    {
        TSorSupplier &supplier = m_trace.supplier.emplace();
        supplier.name = in.Text("supplier");
        supplier.otdrModel = in.Text("OTDR model");
        supplier.otdrSerial = in.Text("OTDR serial number");
        supplier.moduleModel = in.Text("module model");
        supplier.moduleSerial = in.Text("module serial number");
        supplier.software = in.Text("software version");
        supplier.other = in.Text("other");
    }

    void ReadFixed(TSorCursor &in)
    {
        TSorFixed &fixed = m_trace.fixed;
        fixed.dateTime = in.U32("date and time");
        fixed.units = in.Fixed(2, "distance units");
        fixed.actualWavelength = in.U16("actual wavelength");
        fixed.acquisitionOffset = in.I32("acquisition offset");
        if (V2())
            fixed.acquisitionOffsetDistance = in.I32("acquisition offset distance");
        const quint16 widths = in.U16("pulse width count");
        // The values lie as three separate runs: all widths, then all spacings, then all point
        // counts. The loops below therefore cannot be merged. Each width takes 10 bytes in total,
        // so a count of 2 needs 20.
        in.ExpectRoom(widths, 2 + 4 + 4, "pulse widths");
        for (int i = 0; i < widths; ++i)
            fixed.pulseWidthsNs.append(in.U16("pulse width"));
        for (int i = 0; i < widths; ++i)
            fixed.dataSpacing.append(in.U32("data spacing"));
        for (int i = 0; i < widths; ++i)
            fixed.pointCounts.append(in.U32("data point count"));
        // Taken before the read, so the error points at the field and not behind it.
        const qint64 indexAt = in.Offset();
        fixed.groupIndex = in.U32("index of refraction");
        // Every distance is divided by it.
        if (fixed.groupIndex == 0)
            in.FailAt(indexAt, QStringLiteral("the index of refraction is 0"));
        fixed.backscatter = in.U16("backscatter coefficient");
        fixed.averages = in.U32("number of averages");
        if (V2())
            fixed.averagingTime = in.U16("averaging time");
        fixed.acquisitionRange = in.U32("acquisition range");
        if (V2())
            fixed.acquisitionRangeDistance = in.I32("acquisition range distance");
        fixed.frontPanelOffset = in.I32("front panel offset");
        fixed.noiseFloorLevel = in.U16("noise floor level");
        fixed.noiseFloorScale = in.I16("noise floor scale factor");
        fixed.powerOffsetFirstPoint = in.U16("power offset of the first point");
        fixed.lossThreshold = in.U16("loss threshold");
        fixed.reflectanceThreshold = in.U16("reflectance threshold");
        fixed.endOfFibreThreshold = in.U16("end-of-fibre threshold");
        if (V2()) {
            fixed.traceType = in.Fixed(2, "trace type");
            // The loop reads as many coordinates as the member holds, so the size of that array is
            // part of the layout.
            for (qint32 &coordinate : fixed.window)
                coordinate = in.I32("window coordinate");
        }
    }

    void ReadKeyEvents(TSorCursor &in)
    {
        TSorKeyEvents &events = m_trace.keyEvents.emplace();
        const quint16 count = in.U16("event count");
        // Has to come before the reserve: the count is the file's claim. 1000 events need at least
        // 23000 bytes in version 1 and 43000 in version 2.
        in.ExpectRoom(count, V2() ? kMinEventV2 : kMinEventV1, "events");
        events.events.reserve(count);
        for (int i = 0; i < count; ++i) {
            TSorKeyEvent event;
            event.number = in.U16("event number");
            event.time = in.I32("event travel time");
            event.slope = in.I16("event slope");
            event.loss = in.I16("event splice loss");
            event.reflectance = in.I32("event reflectance");
            event.code = in.Fixed(6, "event code");
            event.technique = in.Fixed(2, "loss measurement technique");
            if (V2())
                for (qint32 &marker : event.markers)
                    marker = in.I32("event marker");
            event.comment = in.Text("event comment");
            events.events.append(event);
        }
        // Some writers end the block with the events.
        events.hasSummary = in.Left() > 0;
        if (!events.hasSummary)
            return;
        events.totalLoss = in.I32("total loss");
        events.lossStart = in.I32("loss start");
        events.lossEnd = in.U32("loss end");
        events.orl = in.U16("optical return loss");
        events.orlStart = in.I32("return loss start");
        events.orlEnd = in.U32("return loss end");
    }

    void ReadLink(TSorCursor &in)
    {
        TSorLink &link = m_trace.link.emplace();
        const quint16 count = in.U16("landmark count");
        in.ExpectRoom(count, kMinLandmark, "landmarks");
        for (int i = 0; i < count; ++i) {
            TSorLandmark mark;
            mark.number = in.U16("landmark number");
            mark.code = in.Fixed(2, "landmark code");
            mark.location = in.I32("landmark location");
            mark.relatedEvent = in.I16("related event");
            mark.gpsLongitude = in.I32("longitude");
            mark.gpsLatitude = in.I32("latitude");
            mark.fibreCorrection = in.I16("fibre correction factor");
            mark.sheathEntering = in.I32("sheath marker entering");
            mark.sheathLeaving = in.I32("sheath marker leaving");
            mark.sheathUnits = in.Fixed(2, "sheath marker units");
            mark.modeFieldDiameter = in.I16("mode field diameter");
            mark.comment = in.Text("landmark comment");
            link.landmarks.append(mark);
        }
    }

    void ReadDataPoints(TSorCursor &in)
    {
        TSorDataPoints &data = m_trace.dataPoints.emplace();
        data.totalPoints = in.U32("data point count");
        const quint16 traces = in.U16("trace count");
        // Six bytes are what a trace without points takes: its point count and its scale factor.
        in.ExpectRoom(traces, 4 + 2, "traces");
        for (int t = 0; t < traces; ++t) {
            TSorDataTrace trace;
            const quint32 count = in.U32("trace's point count");
            // Checked before the scale factor is read, so the error points at the count and
            // nothing is allocated for an impossible one. Raw makes the exact check for the points
            // afterwards.
            in.ExpectRoom(count, 2, "data points");
            trace.scaleFactor = in.U16("scale factor");
            trace.points.resize(count);
            // An empty trace has no buffer to copy into, and copying to
            // nowhere is undefined even for no bytes.
            if (count > 0)
                qFromLittleEndian<quint16>(in.Raw(2 * qint64(count), "data points"), count, trace.points.data());
            data.traces.append(std::move(trace));
        }
    }

    // A mismatch is no error here: both values are stored and the caller decides what to say about
    // them.
    void ReadChecksum(TSorCursor &in)
    {
        TSorChecksum &checksum = m_trace.checksum;
        // Must be taken before U16 moves the cursor, as the sum covers the bytes from the file's
        // start up to here, including the block's name in version 2.
        checksum.offset = in.Offset();
        checksum.stored = in.U16("checksum");
        checksum.present = true;
        checksum.computed = SorChecksum(m_bytes.constData(), checksum.offset);
    }

    const QByteArray &m_bytes;
    QString m_fileName;
    TSorTrace m_trace;
};

} // namespace

// fileName is used in error messages only; nothing is opened here.
TSorTrace ReadSor(const QByteArray &bytes, const QString &fileName)
{
    return TSorReader(bytes, fileName).Read();
}

// The path is converted just for opening the file, and errors show it as the caller gave it.
TSorTrace ReadSorFile(const QString &path)
{
    return ReadSor(ReadWholeFile(NativePath(path)), path);
}
