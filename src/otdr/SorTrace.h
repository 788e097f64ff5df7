#pragma once
// An OTDR trace as a SOR file holds it (the Bellcore/Telcordia interchange
// format, versions 1 and 2): every block the format defines, decoded, in the
// file's own units, plus every block in the order of the file's map with the
// bytes it was read from, so a trace written back keeps what it did not
// change byte for byte. Texts are the file's bytes; show them with ShowText.
#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <array>
#include <optional>
#include <vector>

// Block names as the map gives them.
namespace SorBlock {
inline const QByteArray kMap = QByteArrayLiteral("Map");
inline const QByteArray kGeneral = QByteArrayLiteral("GenParams");
inline const QByteArray kSupplier = QByteArrayLiteral("SupParams");
inline const QByteArray kFixed = QByteArrayLiteral("FxdParams");
inline const QByteArray kKeyEvents = QByteArrayLiteral("KeyEvents");
inline const QByteArray kLink = QByteArrayLiteral("LnkParams");
inline const QByteArray kDataPoints = QByteArrayLiteral("DataPts");
inline const QByteArray kChecksum = QByteArrayLiteral("Cksum");
} // namespace SorBlock

// One entry of the map, in the map's order.
struct TSorBlockEntry
{
    QByteArray name;
    quint16 version = 0; // 100 for 1.00
    qint64 offset = -1;  // where it started in the file read; -1 for a block made here
    qint64 size = 0;     // its length in the file read
    // The whole file read, shared (not copied): the blocks of a 250 KB trace
    // are not copied a second time to be kept for writing back.
    QByteArray file;
    // The block's bytes as read (in version 2 its name first); empty for a
    // block made here.
    QByteArray Bytes() const { return offset < 0 ? QByteArray() : file.mid(offset, size); }
    // Written from its decoded values instead (an edited or a made block).
    bool fromValues = false;
    // Bytes after the decoded fields of a known block (an instrument's
    // additions), written back after them.
    QByteArray tail;
};

struct TSorGeneral
{
    QByteArray language = "EN"; // two letters
    QByteArray cableId;
    QByteArray fibreId;
    qint16 fibreType = 0; // version 2: the ITU-T recommendation's number, 652 for G.652
    quint16 nominalWavelengthNm = 0;
    QByteArray locationA; // where the trace was taken from
    QByteArray locationB; // its far end
    QByteArray cableCode;
    QByteArray buildCondition = "BC"; // BC as built, CC as current, RC as repaired, OT other
    qint32 userOffset = 0;            // in 100 ps of travel time
    qint32 userOffsetDistance = 0;    // version 2
    QByteArray operatorName;
    QByteArray comment;
};

struct TSorSupplier
{
    QByteArray name;
    QByteArray otdrModel;
    QByteArray otdrSerial;
    QByteArray moduleModel;
    QByteArray moduleSerial;
    QByteArray software;
    QByteArray other;
};

struct TSorFixed
{
    quint32 dateTime = 0;        // seconds since 1970 UTC
    QByteArray units = "mt";     // distance units the instrument showed: mt, km, mi, kf, ft
    quint16 actualWavelength = 0; // in 0.1 nm (some instruments write nm: see ActualWavelengthNm)
    qint32 acquisitionOffset = 0; // in 100 ps: where the first data point lies
    qint32 acquisitionOffsetDistance = 0; // version 2
    QList<quint16> pulseWidthsNs;
    QList<quint32> dataSpacing; // per pulse width: the time of 10,000 data points in 100 ps
    QList<quint32> pointCounts; // per pulse width
    quint32 groupIndex = 146800; // index of refraction times 100,000
    quint16 backscatter = 0;     // in -0.1 dB
    quint32 averages = 0;
    quint16 averagingTime = 0; // version 2, in 0.1 s
    quint32 acquisitionRange = 0; // in 100 ps
    qint32 acquisitionRangeDistance = 0; // version 2
    qint32 frontPanelOffset = 0;
    quint16 noiseFloorLevel = 0;
    qint16 noiseFloorScale = 0;
    quint16 powerOffsetFirstPoint = 0;
    quint16 lossThreshold = 0;        // in 0.001 dB
    quint16 reflectanceThreshold = 0; // in -0.001 dB
    quint16 endOfFibreThreshold = 0;  // in 0.001 dB
    QByteArray traceType = "ST";      // version 2
    std::array<qint32, 4> window{};   // version 2: the instrument's view, X1 Y1 X2 Y2
};

enum class TEventKind { NonReflective, Reflective, End };

struct TSorKeyEvent
{
    quint16 number = 0;
    qint32 time = 0;  // travel time to the event in 100 ps
    qint16 slope = 0; // attenuation before it in 0.001 dB/km
    qint16 loss = 0;  // splice loss in 0.001 dB
    qint32 reflectance = 0; // in 0.001 dB; 0 where none was measured
    QByteArray code = "0F9999"; // kind, how found, landmark
    QByteArray technique = "LS"; // how the loss was measured
    std::array<qint32, 5> markers{}; // version 2: end of previous, start, end, start of next, peak (100 ps)
    QByteArray comment;

    TEventKind Kind() const;
    // Found by the instrument ('F'), set by hand ('M'), ...
    char HowFound() const { return code.size() > 1 ? code.at(1) : ' '; }
};

struct TSorKeyEvents
{
    QList<TSorKeyEvent> events;
    bool hasSummary = true;
    qint32 totalLoss = 0;  // 0.001 dB
    qint32 lossStart = 0;  // 100 ps
    quint32 lossEnd = 0;   // 100 ps
    quint16 orl = 0;       // optical return loss, 0.001 dB
    qint32 orlStart = 0;   // 100 ps
    quint32 orlEnd = 0;    // 100 ps
};

struct TSorLandmark
{
    quint16 number = 0;
    QByteArray code = "OT";
    qint32 location = 0; // 100 ps from the user offset
    qint16 relatedEvent = 0;
    qint32 gpsLongitude = 0;
    qint32 gpsLatitude = 0;
    qint16 fibreCorrection = 0;
    qint32 sheathEntering = 0;
    qint32 sheathLeaving = 0;
    QByteArray sheathUnits = "mt";
    qint16 modeFieldDiameter = 0;
    QByteArray comment;
};

struct TSorLink
{
    QList<TSorLandmark> landmarks;
};

struct TSorDataTrace
{
    quint16 scaleFactor = 1000; // the points times scaleFactor / 1000 are in 0.001 dB
    std::vector<quint16> points;
};

struct TSorDataPoints
{
    quint32 totalPoints = 0; // as the block states it
    QList<TSorDataTrace> traces;
};

struct TSorChecksum
{
    bool present = false;
    quint16 stored = 0;
    quint16 computed = 0; // over the bytes before the stored value
    qint64 offset = -1;   // where the stored value lies
    bool Ok() const { return present && stored == computed; }
};

class TSorTrace
{
public:
    int formatVersion = 2; // 1 or 2: the layout of every block
    quint16 mapVersion = 200;
    QList<TSorBlockEntry> blocks;
    QByteArray mapTail;  // bytes of the map after its entries
    QByteArray trailing; // bytes after the last block
    std::optional<TSorGeneral> general;
    std::optional<TSorSupplier> supplier;
    TSorFixed fixed;
    std::optional<TSorKeyEvents> keyEvents;
    std::optional<TSorLink> link;
    std::optional<TSorDataPoints> dataPoints;
    TSorChecksum checksum;

    const TSorBlockEntry *Entry(const QByteArray &name) const;
    // The general block to change: its bytes are written anew from its
    // values, every other block stays as read. Made when the file had none.
    TSorGeneral &EditGeneral();

    double IndexOfRefraction() const { return fixed.groupIndex / 100000.0; }
    // Travel time in 100 ps as metres of fibre, by the trace's own index.
    double DistanceM(double time) const;
    double EventDistanceM(const TSorKeyEvent &event) const { return DistanceM(event.time); }
    QDateTime DateTimeUtc() const;
    // The wavelength the instrument reports in nm. A few instruments write
    // nm where 0.1 nm belongs; where the nominal wavelength tells so, the
    // value is taken as nm.
    double ActualWavelengthNm() const;
    // The nominal wavelength (1310, 1550) where the general block gives
    // one, else the actual one rounded.
    int WavelengthNm() const;
    double AcquisitionRangeM() const { return DistanceM(fixed.acquisitionRange); }
    // The first pulse width's sample spacing, as time (100 ps) and metres.
    double SampleTime() const;
    double SampleSpacingM() const { return DistanceM(SampleTime()); }
    // The data points of the first trace: how many, and the distance of the
    // first one on the events' scale (the user offset is where 0 lies).
    qint64 PointCount() const;
    double FirstPointM() const;
    double TraceLengthM() const { return PointCount() * SampleSpacingM(); }
    // A data point of the first trace as dB below the instrument's
    // reference: 0 at the top, falling with loss.
    double LevelDb(qint64 index) const;
};
