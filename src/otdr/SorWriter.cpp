/*
 * Builds a SOR file in memory from a trace's block list and saves it. WriteSor first produces the
 * block bodies, copied or encoded through TSorEncoder and TSorBytes, because the map that precedes
 * them must state their sizes. It then joins map, bodies and trailing bytes, and puts the checksum
 * in last, once the bytes it covers are final. The block list decides what is written: values
 * whose block is not listed do not reach the file, so a trace made in memory needs
 * ListBlocksToWrite first.
 */
#include "SorWriter.h"

#include "AppError.h"
#include "ByteFiles.h"
#include "SorChecksum.h"

#include <QtEndian>

namespace {

// Little-endian fields appended to a block.
class TSorBytes
{
public:
    // The parameter type fixes the width in the file: an argument is converted to it before Put
    // takes its size from the type.
    void U16(quint16 value) { Put(value); }
    void I16(qint16 value) { Put(value); }
    void U32(quint32 value) { Put(value); }
    void I32(qint32 value) { Put(value); }
    // A code of exactly n bytes: padded with blanks or cut.
    void Fixed(const QByteArray &value, int n) { out += value.left(n).leftJustified(n, ' '); }
    void Text(const QByteArray &value, const char *field)
    {
        // The NUL is the text's end mark; one inside would end the text early and shift the fields
        // after it for a reader.
        if (value.contains('\0'))
            throw EAppError(QStringLiteral("Cannot write the OTDR trace: the %1 holds a NUL byte")
                                .arg(QLatin1String(field)));
        out += value;
        out += '\0';
    }

    QByteArray out;

private:
    template <typename T>
    void Put(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        out.append(bytes, sizeof(T));
    }
};

// Lays out single blocks and the map in the trace's format version. It keeps a reference, not a
// copy, so the trace must outlive the encoder.
class TSorEncoder
{
public:
    explicit TSorEncoder(const TSorTrace &trace)
        : m_trace(trace)
        , m_v2(trace.formatVersion == 2)
    {
    }

    // A block written from its values, with what followed them when read.
    QByteArray Block(const TSorBlockEntry &entry) const
    {
        TSorBytes out;
        // Version 2 puts the block's name before its fields; in version 1 the name stands in the
        // map alone.
        if (m_v2)
            out.Text(entry.name, "block name");
        if (entry.name == SorBlock::kGeneral)
            General(out, Need(m_trace.general, entry));
        else if (entry.name == SorBlock::kSupplier)
            Supplier(out, Need(m_trace.supplier, entry));
        else if (entry.name == SorBlock::kFixed)
            Fixed(out, m_trace.fixed);
        else if (entry.name == SorBlock::kKeyEvents)
            KeyEvents(out, Need(m_trace.keyEvents, entry));
        else if (entry.name == SorBlock::kLink)
            Link(out, Need(m_trace.link, entry));
        else if (entry.name == SorBlock::kDataPoints)
            DataPoints(out, Need(m_trace.dataPoints, entry));
        else if (entry.name == SorBlock::kChecksum)
            out.U16(0); // set once the bytes before it are known
        else
            throw EAppError(QStringLiteral("Cannot write the OTDR trace: block %1 has no bytes")
                                .arg(QString::fromLatin1(entry.name)));
        // The tail becomes part of the body, so the size the map states covers it too.
        return out.out + entry.tail;
    }

    // Where the checksum lies in its block.
    qint64 ChecksumAt() const { return m_v2 ? SorBlock::kChecksum.size() + 1 : 0; }

    QByteArray Map(const QList<TSorBlockEntry> &entries, const QList<qint64> &sizes) const
    {
        TSorBytes head;
        if (m_v2)
            head.Text(SorBlock::kMap, "block name");
        TSorBytes list;
        for (int i = 0; i < entries.size(); ++i) {
            list.Text(entries[i].name, "block name");
            list.U16(entries[i].version);
            list.U32(static_cast<quint32>(sizes[i]));
        }
        // The map states its own length, so the list is built first and the fixed fields still to
        // come are added by hand: version (2), size (4) and count (2). In version 2 with Cksum as
        // the one entry that is 4 + 8 + 12 = 24 bytes, plus the map's tail. A field added to the
        // head must be added here as well.
        const qint64 mapSize = head.out.size() + 2 + 4 + 2 + list.out.size() + m_trace.mapTail.size();
        head.U16(m_trace.mapVersion);
        head.U32(static_cast<quint32>(mapSize));
        // The count includes the map itself, which has no entry in the list: seven blocks give 8.
        head.U16(static_cast<quint16>(entries.size() + 1));
        return head.out + list.out + m_trace.mapTail;
    }

private:
    template <typename T>
    static const T &Need(const std::optional<T> &part, const TSorBlockEntry &entry)
    {
        // Reached when a block is to be written from its values but the trace holds none for it;
        // throwing keeps a block of made-up defaults out of the file.
        if (!part)
            throw EAppError(QStringLiteral("Cannot write the OTDR trace: block %1 has no values")
                                .arg(QString::fromLatin1(entry.name)));
        return *part;
    }

    void General(TSorBytes &out, const TSorGeneral &general) const
    {
        // Two-letter codes have no end mark, so their length must be exact or the texts after them
        // would shift.
        out.Fixed(general.language, 2);
        out.Text(general.cableId, "cable id");
        out.Text(general.fibreId, "fibre id");
        if (m_v2)
            out.I16(general.fibreType);
        out.U16(general.nominalWavelengthNm);
        out.Text(general.locationA, "location A");
        out.Text(general.locationB, "location B");
        out.Text(general.cableCode, "cable code");
        out.Fixed(general.buildCondition, 2);
        out.I32(general.userOffset);
        if (m_v2)
            out.I32(general.userOffsetDistance);
        out.Text(general.operatorName, "operator");
        out.Text(general.comment, "comment");
    }

    static void Supplier(TSorBytes &out, const TSorSupplier &supplier)
    {
        out.Text(supplier.name, "supplier");
        out.Text(supplier.otdrModel, "OTDR model");
        out.Text(supplier.otdrSerial, "OTDR serial number");
        out.Text(supplier.moduleModel, "module model");
        out.Text(supplier.moduleSerial, "module serial number");
        out.Text(supplier.software, "software version");
        out.Text(supplier.other, "other");
    }

    void Fixed(TSorBytes &out, const TSorFixed &fixed) const
    {
        const qsizetype widths = fixed.pulseWidthsNs.size();
        // The block states one count for three lists. Lists of unequal length would make a reader
        // take entries of one for another, so they are refused before a field is written.
        if (fixed.dataSpacing.size() != widths || fixed.pointCounts.size() != widths)
            throw EAppError(QStringLiteral("Cannot write the OTDR trace: %1 pulse widths but %2 data spacings and "
                                           "%3 point counts")
                                .arg(widths)
                                .arg(fixed.dataSpacing.size())
                                .arg(fixed.pointCounts.size()));
        out.U32(fixed.dateTime);
        out.Fixed(fixed.units, 2);
        out.U16(fixed.actualWavelength);
        out.I32(fixed.acquisitionOffset);
        if (m_v2)
            out.I32(fixed.acquisitionOffsetDistance);
        // The lists follow one after another, not interleaved: two pulse widths give 4 bytes of
        // widths, then 8 of spacings, then 8 of point counts.
        out.U16(static_cast<quint16>(widths));
        for (quint16 width : fixed.pulseWidthsNs)
            out.U16(width);
        for (quint32 spacing : fixed.dataSpacing)
            out.U32(spacing);
        for (quint32 count : fixed.pointCounts)
            out.U32(count);
        out.U32(fixed.groupIndex);
        out.U16(fixed.backscatter);
        out.U32(fixed.averages);
        if (m_v2)
            out.U16(fixed.averagingTime);
        out.U32(fixed.acquisitionRange);
        if (m_v2)
            out.I32(fixed.acquisitionRangeDistance);
        out.I32(fixed.frontPanelOffset);
        out.U16(fixed.noiseFloorLevel);
        out.I16(fixed.noiseFloorScale);
        out.U16(fixed.powerOffsetFirstPoint);
        out.U16(fixed.lossThreshold);
        out.U16(fixed.reflectanceThreshold);
        out.U16(fixed.endOfFibreThreshold);
        // These 18 bytes, a 2-byte code and four coordinates, close the block in version 2 only.
        if (m_v2) {
            out.Fixed(fixed.traceType, 2);
            for (qint32 coordinate : fixed.window)
                out.I32(coordinate);
        }
    }

    void KeyEvents(TSorBytes &out, const TSorKeyEvents &events) const
    {
        out.U16(static_cast<quint16>(events.events.size()));
        for (const TSorKeyEvent &event : events.events) {
            out.U16(event.number);
            out.I32(event.time);
            out.I16(event.slope);
            out.I16(event.loss);
            out.I32(event.reflectance);
            out.Fixed(event.code, 6);
            out.Fixed(event.technique, 2);
            // The five markers add 20 bytes to an event and must come before its comment.
            if (m_v2)
                for (qint32 marker : event.markers)
                    out.I32(marker);
            out.Text(event.comment, "event comment");
        }
        // A block without a summary ends after its events; writing zeros instead would add 22
        // bytes and state a total loss of 0.
        if (!events.hasSummary)
            return;
        out.I32(events.totalLoss);
        out.I32(events.lossStart);
        out.U32(events.lossEnd);
        out.U16(events.orl);
        out.I32(events.orlStart);
        out.U32(events.orlEnd);
    }

    static void Link(TSorBytes &out, const TSorLink &link)
    {
        out.U16(static_cast<quint16>(link.landmarks.size()));
        for (const TSorLandmark &mark : link.landmarks) {
            out.U16(mark.number);
            out.Fixed(mark.code, 2);
            out.I32(mark.location);
            out.I16(mark.relatedEvent);
            out.I32(mark.gpsLongitude);
            out.I32(mark.gpsLatitude);
            out.I16(mark.fibreCorrection);
            out.I32(mark.sheathEntering);
            out.I32(mark.sheathLeaving);
            out.Fixed(mark.sheathUnits, 2);
            out.I16(mark.modeFieldDiameter);
            out.Text(mark.comment, "landmark comment");
        }
    }

    static void DataPoints(TSorBytes &out, const TSorDataPoints &data)
    {
        // Written as the trace states it, not summed from the traces below; code that changes the
        // points must set it too.
        out.U32(data.totalPoints);
        out.U16(static_cast<quint16>(data.traces.size()));
        for (const TSorDataTrace &trace : data.traces) {
            out.U32(static_cast<quint32>(trace.points.size()));
            out.U16(trace.scaleFactor);
            if (trace.points.empty())
                continue; // no buffer to copy from
            // The old end is kept as an offset, because the resize may move the buffer. In version
            // 2 the first trace's points start at byte 20: 8 for the name, 6 for the block's head
            // and 6 for the trace's.
            const qsizetype at = out.out.size();
            out.out.resize(at + 2 * qsizetype(trace.points.size()));
            qToLittleEndian<quint16>(trace.points.data(), qsizetype(trace.points.size()), out.out.data() + at);
        }
    }

    const TSorTrace &m_trace;
    bool m_v2;
};

} // namespace

QByteArray WriteSor(const TSorTrace &trace)
{
    // A working copy, so that adding a checksum block leaves the caller's trace as it was.
    QList<TSorBlockEntry> entries = trace.blocks;
    bool hasChecksum = false;
    for (const TSorBlockEntry &entry : entries)
        hasChecksum = hasChecksum || entry.name == SorBlock::kChecksum;
    if (!hasChecksum) {
        TSorBlockEntry checksum;
        checksum.name = SorBlock::kChecksum;
        checksum.version = trace.mapVersion;
        // It needs no fromValues, since the first checksum block is encoded whatever its flag
        // says.
        entries.append(checksum);
    }

    const TSorEncoder encoder(trace);
    QList<QByteArray> bodies;
    QList<qint64> sizes;
    qint64 checksumAt = -1; // in the bodies
    qint64 bodyBytes = 0;
    for (const TSorBlockEntry &entry : entries) {
        // The first checksum block holds the sum; a second one is any block.
        const bool isChecksum = entry.name == SorBlock::kChecksum && checksumAt < 0;
        // Kept bytes win over decoded values: a changed field reaches the file only if its entry
        // has fromValues set. Copied blocks also keep the layout they were read in, so
        // formatVersion must still match them.
        const QByteArray body = entry.fromValues || isChecksum ? encoder.Block(entry) : entry.Bytes();
        // In version 2 the name Cksum and its NUL take 6 bytes, so the sum lies 6 bytes into the
        // block; in version 1 it lies at the start.
        if (isChecksum)
            checksumAt = bodyBytes + encoder.ChecksumAt();
        bodies.append(body);
        sizes.append(body.size());
        bodyBytes += body.size();
    }

    QByteArray file = encoder.Map(entries, sizes);
    // Until here the offset counted from the first body; the map now stands before it.
    checksumAt += file.size();
    file.reserve(file.size() + bodyBytes + trace.trailing.size());
    for (const QByteArray &body : bodies)
        file += body;
    file += trace.trailing;
    // Must be the last change to the file: the sum covers the map and whatever lies before it, but
    // neither itself nor what follows. It goes into the output only, and trace.checksum keeps its
    // old values.
    qToLittleEndian(SorChecksum(file.constData(), checksumAt), file.data() + checksumAt);
    return file;
}

void WriteSorFile(const QString &path, const TSorTrace &trace)
{
    // The bytes are complete before the file is touched, so a trace that cannot be encoded throws
    // without a write.
    WriteFileAtomically(NativePath(path), WriteSor(trace));
}

void ListBlocksToWrite(TSorTrace &trace)
{
    // Drops the entries with their kept bytes and tails, so blocks of unknown names from a file
    // that was read are lost.
    trace.blocks.clear();
    const auto add = [&trace](const QByteArray &name) {
        TSorBlockEntry entry;
        entry.name = name;
        // Taken from mapVersion now, so set that before the call.
        entry.version = trace.mapVersion;
        entry.fromValues = true;
        trace.blocks.append(entry);
    };
    if (trace.general)
        add(SorBlock::kGeneral);
    if (trace.supplier)
        add(SorBlock::kSupplier);
    // Listed without a test because the fixed parameters are not optional; a trace left untouched
    // gives its defaults.
    add(SorBlock::kFixed);
    if (trace.keyEvents)
        add(SorBlock::kKeyEvents);
    if (trace.link)
        add(SorBlock::kLink);
    if (trace.dataPoints)
        add(SorBlock::kDataPoints);
    add(SorBlock::kChecksum);
}
