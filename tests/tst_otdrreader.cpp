// The SOR reader on the instruments' own files: every figure another, public
// reader dumped for three of them, the files without a dump, and a table of
// broken files, each refused with one error naming file, block and offset.
// The rules of the broken files, the checksum and the blocks' order are
// checked on traces our own writer makes too, so that a clone without the
// instruments' files (those cases skip) still tests them.
#include "OtdrTestSupport.h"
#include "SorChecksum.h"
#include "SorError.h"
#include "SorReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// A dumped figure against ours. Texts that carry a number are compared as
// ours written with as many decimals as the dump's ("12.711" is to the
// metre in km, "0.209" to 0.001 dB); plain numbers to the sixth decimal,
// where the dump rounds its summary's distances (km, so to the millimetre).
QString SameNumber(double ours, const QJsonValue &dumped)
{
    // Like the other Same functions, this returns an empty text for a match and otherwise the
    // fault to print. The allowance of 5e-7 is half a unit in the sixth decimal; the relative part
    // leaves room for floating-point error in large figures.
    if (dumped.isDouble())
        return std::abs(ours - dumped.toDouble()) <= 5e-7 + 1e-12 * std::abs(ours)
            ? QString()
            : QStringLiteral("ours %1").arg(ours, 0, 'g', 17);
    // Anchored at the start alone, so a unit after the number is ignored: "131.0 nm" gives "131.0"
    // as the whole match and "0" as group 2, the decimals.
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.(\\d+))?"));
    // A value that is neither a number nor a text turns into an empty string here and so ends as
    // "no number in the dump".
    const QRegularExpressionMatch match = number.match(dumped.toString());
    if (!match.hasMatch())
        return QStringLiteral("no number in the dump");
    // The length of group 2 sets the rounding: against "12.711", 12.7114 is written with three
    // decimals and matches, 12.7116 becomes "12.712" and does not. Without a fraction the length
    // is 0 and ours is written as a whole number.
    const QString text = QString::number(ours, 'f', int(match.capturedLength(2)));
    // "-0.000" is how the dump writes a threshold of 0.
    const bool negativeZero = match.captured(0).startsWith(QLatin1Char('-')) && text == match.captured(0).mid(1);
    return text == match.captured(0) || negativeZero ? QString() : QStringLiteral("ours %1").arg(text);
}

// Latin-1 turns each byte into one character, so no byte of the file's text is lost or merged
// before the exact comparison.
QString SameText(const QByteArray &ours, const QJsonValue &dumped)
{
    return QString::fromLatin1(ours) == dumped.toString() ? QString()
                                                          : QStringLiteral("ours \"%1\"").arg(QString::fromLatin1(ours));
}

// A code followed by the dumping reader's wording for it ("mt (meters)",
// "ST[standard trace]"): the code is the file's figure.
QString SameCode(const QByteArray &ours, const QJsonValue &dumped)
{
    // A comparison of the beginning: "mt" matches "mt (meters)", and the wording after the code is
    // left unchecked.
    return dumped.toString().startsWith(QString::fromLatin1(ours)) ? QString()
                                                                    : QStringLiteral("ours \"%1\"").arg(QString::fromLatin1(ours));
}

// What a check needs beside the dumped value. everyDumpedFigureMatches builds one for each leaf,
// and the checks read the parts their path calls for.
struct TFigureContext
{
    // A reference, so the trace has to outlive the context; in this test it is a local of the
    // function that runs the loop.
    const TSorTrace &trace;
    QString fileName;
    int event = -1;   // for "event N" figures, N - 1
    QByteArray block; // for "blocks/NAME" figures
};

using TFigureCheck = std::function<QString(const TFigureContext &, const QJsonValue &)>;

// For the times of markers and of the summary's spans, which the dump gives in km. An event's own
// distance goes through EventDistanceM instead.
double Km(const TSorTrace &trace, double time)
{
    return trace.DistanceM(time) / 1000;
}

// For checks under "KeyEvents/event #" alone: the index stays -1 for other paths, and at() needs
// one within the list.
const TSorKeyEvent &EventOf(const TFigureContext &c)
{
    return c.trace.keyEvents->events.at(c.event);
}

const TSorBlockEntry &BlockOf(const TFigureContext &c)
{
    return *c.trace.Entry(c.block);
}

// The lowest and highest raw point of the first trace, in that order. It needs at least one point,
// as both iterators are dereferenced.
std::pair<quint16, quint16> DataRange(const TSorTrace &trace)
{
    const std::vector<quint16> &points = trace.dataPoints->traces.first().points;
    const auto [low, high] = std::minmax_element(points.begin(), points.end());
    return {*low, *high};
}

// Every figure a dump holds, by its path; "event #" and "blocks/*" stand for
// any event and any block.
const QHash<QString, TFigureCheck> &FigureChecks()
{
    using C = const TFigureContext &;
    using V = const QJsonValue &;
    // Built once, at the first call, and shared from then on. A path without an entry here is a
    // fault in everyDumpedFigureMatches, so a dump with a new figure needs a new line, even if
    // that accepts the value unseen as the two "_datapts_params" do. Factors such as / 1000.0 or a
    // minus sign turn the file's integers into the dump's units and signs.
    static const QHash<QString, TFigureCheck> checks{
        {"Cksum/checksum", [](C c, V v) { return SameNumber(c.trace.checksum.stored, v); }},
        {"Cksum/checksum_ours", [](C c, V v) { return SameNumber(c.trace.checksum.computed, v); }},
        {"Cksum/match",
         [](C c, V v) { return c.trace.checksum.Ok() == v.toBool() ? QString() : QStringLiteral("ours differs"); }},

        {"DataPts/num data points", [](C c, V v) { return SameNumber(c.trace.dataPoints->totalPoints, v); }},
        {"DataPts/num data points 2", [](C c, V v) { return SameNumber(double(c.trace.PointCount()), v); }},
        {"DataPts/num traces", [](C c, V v) { return SameNumber(c.trace.dataPoints->traces.size(), v); }},
        {"DataPts/scaling factor",
         [](C c, V v) { return SameNumber(c.trace.dataPoints->traces.first().scaleFactor / 1000.0, v); }},
        {"DataPts/max before offset", [](C c, V v) { return SameNumber(DataRange(c.trace).second / 1000.0, v); }},
        {"DataPts/min before offset", [](C c, V v) { return SameNumber(DataRange(c.trace).first / 1000.0, v); }},
        // How the dumping reader was told to scale and offset the points:
        // its own settings, not the file's.
        {"DataPts/_datapts_params/offset", [](C, V) { return QString(); }},
        {"DataPts/_datapts_params/xscaling", [](C, V) { return QString(); }},

        {"FxdParams/BC", [](C c, V v) { return SameNumber(-c.trace.fixed.backscatter / 10.0, v); }},
        {"FxdParams/EOT thr", [](C c, V v) { return SameNumber(c.trace.fixed.endOfFibreThreshold / 1000.0, v); }},
        {"FxdParams/loss thr", [](C c, V v) { return SameNumber(c.trace.fixed.lossThreshold / 1000.0, v); }},
        {"FxdParams/refl thr", [](C c, V v) { return SameNumber(-c.trace.fixed.reflectanceThreshold / 1000.0, v); }},
        {"FxdParams/acquisition offset", [](C c, V v) { return SameNumber(c.trace.fixed.acquisitionOffset, v); }},
        {"FxdParams/acquisition offset distance",
         [](C c, V v) { return SameNumber(c.trace.fixed.acquisitionOffsetDistance, v); }},
        {"FxdParams/acquisition range distance",
         [](C c, V v) { return SameNumber(c.trace.fixed.acquisitionRangeDistance, v); }},
        {"FxdParams/averaging time", [](C c, V v) { return SameNumber(c.trace.fixed.averagingTime / 10.0, v); }},
        {"FxdParams/date/time",
         [](C c, V v) {
             // The C locale keeps the day and month names English whatever the machine is set to;
             // the file's raw seconds follow in brackets.
             const QString ours = QLocale::c().toString(c.trace.DateTimeUtc(), QStringLiteral("ddd MMM dd HH:mm:ss yyyy"))
                 + QStringLiteral(" (%1 sec)").arg(c.trace.fixed.dateTime);
             return ours == v.toString() ? QString() : QStringLiteral("ours \"%1\"").arg(ours);
         }},
        {"FxdParams/front panel offset", [](C c, V v) { return SameNumber(c.trace.fixed.frontPanelOffset, v); }},
        {"FxdParams/index", [](C c, V v) { return SameNumber(c.trace.IndexOfRefraction(), v); }},
        {"FxdParams/noise floor level", [](C c, V v) { return SameNumber(c.trace.fixed.noiseFloorLevel, v); }},
        {"FxdParams/noise floor scaling factor",
         [](C c, V v) { return SameNumber(c.trace.fixed.noiseFloorScale, v); }},
        {"FxdParams/num averages", [](C c, V v) { return SameNumber(c.trace.fixed.averages, v); }},
        {"FxdParams/num data points", [](C c, V v) { return SameNumber(c.trace.fixed.pointCounts.first(), v); }},
        {"FxdParams/number of pulse width entries",
         [](C c, V v) { return SameNumber(c.trace.fixed.pulseWidthsNs.size(), v); }},
        {"FxdParams/power offset first point",
         [](C c, V v) { return SameNumber(c.trace.fixed.powerOffsetFirstPoint, v); }},
        {"FxdParams/pulse width", [](C c, V v) { return SameNumber(c.trace.fixed.pulseWidthsNs.first(), v); }},
        // The span of the data points.
        {"FxdParams/range", [](C c, V v) { return SameNumber(c.trace.TraceLengthM() / 1000, v); }},
        {"FxdParams/resolution", [](C c, V v) { return SameNumber(c.trace.SampleSpacingM(), v); }},
        {"FxdParams/sample spacing", [](C c, V v) { return SameNumber(c.trace.fixed.dataSpacing.first() * 1e-8, v); }},
        {"FxdParams/unit", [](C c, V v) { return SameCode(c.trace.fixed.units, v); }},
        {"FxdParams/trace type", [](C c, V v) { return SameCode(c.trace.fixed.traceType, v); }},
        {"FxdParams/wavelength", [](C c, V v) { return SameNumber(c.trace.ActualWavelengthNm(), v); }},
        {"FxdParams/X1", [](C c, V v) { return SameNumber(c.trace.fixed.window[0], v); }},
        {"FxdParams/Y1", [](C c, V v) { return SameNumber(c.trace.fixed.window[1], v); }},
        {"FxdParams/X2", [](C c, V v) { return SameNumber(c.trace.fixed.window[2], v); }},
        {"FxdParams/Y2", [](C c, V v) { return SameNumber(c.trace.fixed.window[3], v); }},

        {"GenParams/build condition", [](C c, V v) { return SameCode(c.trace.general->buildCondition, v); }},
        {"GenParams/cable ID", [](C c, V v) { return SameText(c.trace.general->cableId, v); }},
        {"GenParams/cable code/fiber type", [](C c, V v) { return SameText(c.trace.general->cableCode, v); }},
        {"GenParams/comments", [](C c, V v) { return SameText(c.trace.general->comment, v); }},
        {"GenParams/fiber ID", [](C c, V v) { return SameText(c.trace.general->fibreId, v); }},
        {"GenParams/fiber type",
         [](C c, V v) { return SameCode("G." + QByteArray::number(c.trace.general->fibreType), v); }},
        {"GenParams/language", [](C c, V v) { return SameText(c.trace.general->language, v); }},
        {"GenParams/location A", [](C c, V v) { return SameText(c.trace.general->locationA, v); }},
        {"GenParams/location B", [](C c, V v) { return SameText(c.trace.general->locationB, v); }},
        {"GenParams/operator", [](C c, V v) { return SameText(c.trace.general->operatorName, v); }},
        {"GenParams/user offset", [](C c, V v) { return SameNumber(c.trace.general->userOffset, v); }},
        {"GenParams/user offset distance",
         [](C c, V v) { return SameNumber(c.trace.general->userOffsetDistance, v); }},
        {"GenParams/wavelength", [](C c, V v) { return SameNumber(c.trace.WavelengthNm(), v); }},

        {"KeyEvents/num events", [](C c, V v) { return SameNumber(c.trace.keyEvents->events.size(), v); }},
        {"KeyEvents/Summary/ORL", [](C c, V v) { return SameNumber(c.trace.keyEvents->orl / 1000.0, v); }},
        {"KeyEvents/Summary/ORL start", [](C c, V v) { return SameNumber(Km(c.trace, c.trace.keyEvents->orlStart), v); }},
        {"KeyEvents/Summary/ORL finish", [](C c, V v) { return SameNumber(Km(c.trace, c.trace.keyEvents->orlEnd), v); }},
        {"KeyEvents/Summary/loss start", [](C c, V v) { return SameNumber(Km(c.trace, c.trace.keyEvents->lossStart), v); }},
        {"KeyEvents/Summary/loss end", [](C c, V v) { return SameNumber(Km(c.trace, c.trace.keyEvents->lossEnd), v); }},
        {"KeyEvents/Summary/total loss", [](C c, V v) { return SameNumber(c.trace.keyEvents->totalLoss / 1000.0, v); }},
        {"KeyEvents/event #/comments", [](C c, V v) { return SameText(EventOf(c).comment, v); }},
        {"KeyEvents/event #/distance", [](C c, V v) { return SameNumber(c.trace.EventDistanceM(EventOf(c)) / 1000, v); }},
        {"KeyEvents/event #/refl loss", [](C c, V v) { return SameNumber(EventOf(c).reflectance / 1000.0, v); }},
        {"KeyEvents/event #/slope", [](C c, V v) { return SameNumber(EventOf(c).slope / 1000.0, v); }},
        {"KeyEvents/event #/splice loss", [](C c, V v) { return SameNumber(EventOf(c).loss / 1000.0, v); }},
        {"KeyEvents/event #/type",
         [](C c, V v) {
             // "1F9999LS {auto} reflection": the code, then whether the
             // instrument found it and whether it reflects.
             const TSorKeyEvent &event = EventOf(c);
             // The dump writes the two fields without a gap: "1F9999" and "LS" become "1F9999LS".
             const QString code = QString::fromLatin1(event.code + event.technique);
             // Kind() alone is not enough: an event it sorts otherwise, such as an end, still
             // counts as a reflection for the dump when its code begins with 1 or 2.
             const bool reflects = event.Kind() == TEventKind::Reflective || event.code.startsWith('1')
                 || event.code.startsWith('2');
             // Anything but 'M' is worded as found by the instrument. Code 0F9999 with technique
             // LS, not reflective and not 'M', gives "0F9999LS {auto} loss/drop/gain".
             const QString ours = code + (event.HowFound() == 'M' ? QStringLiteral(" {manual} ") : QStringLiteral(" {auto} "))
                 + (reflects ? QStringLiteral("reflection") : QStringLiteral("loss/drop/gain"));
             return ours == v.toString() ? QString() : QStringLiteral("ours \"%1\"").arg(ours);
         }},
        {"KeyEvents/event #/end of prev", [](C c, V v) { return SameNumber(Km(c.trace, EventOf(c).markers[0]), v); }},
        {"KeyEvents/event #/start of curr", [](C c, V v) { return SameNumber(Km(c.trace, EventOf(c).markers[1]), v); }},
        {"KeyEvents/event #/end of curr", [](C c, V v) { return SameNumber(Km(c.trace, EventOf(c).markers[2]), v); }},
        {"KeyEvents/event #/start of next", [](C c, V v) { return SameNumber(Km(c.trace, EventOf(c).markers[3]), v); }},
        {"KeyEvents/event #/peak", [](C c, V v) { return SameNumber(Km(c.trace, EventOf(c).markers[4]), v); }},

        {"SupParams/supplier", [](C c, V v) { return SameText(c.trace.supplier->name, v); }},
        {"SupParams/OTDR", [](C c, V v) { return SameText(c.trace.supplier->otdrModel, v); }},
        {"SupParams/OTDR S/N", [](C c, V v) { return SameText(c.trace.supplier->otdrSerial, v); }},
        {"SupParams/module", [](C c, V v) { return SameText(c.trace.supplier->moduleModel, v); }},
        {"SupParams/module S/N", [](C c, V v) { return SameText(c.trace.supplier->moduleSerial, v); }},
        {"SupParams/software", [](C c, V v) { return SameText(c.trace.supplier->software, v); }},
        {"SupParams/other", [](C c, V v) { return SameText(c.trace.supplier->other, v); }},

        {"blocks/*/name", [](C c, V v) { return SameText(BlockOf(c).name, v); }},
        {"blocks/*/order",
         [](C c, V v) { return SameNumber(double(&BlockOf(c) - c.trace.blocks.constData()), v); }},
        {"blocks/*/pos", [](C c, V v) { return SameNumber(double(BlockOf(c).offset), v); }},
        {"blocks/*/size", [](C c, V v) { return SameNumber(double(BlockOf(c).size), v); }},
        {"blocks/*/version", [](C c, V v) { return SameNumber(BlockOf(c).version / 100.0, v); }},
        {"filename", [](C c, V v) { return c.fileName == v.toString() ? QString() : QStringLiteral("ours differs"); }},
        {"format", [](C c, V v) { return SameNumber(c.trace.formatVersion, v); }},
        {"mapblock/nblocks", [](C c, V v) { return SameNumber(c.trace.blocks.size(), v); }},
        {"mapblock/nbytes", [](C c, V v) { return SameNumber(double(c.trace.blocks.first().offset), v); }},
        {"version", [](C c, V v) { return SameNumber(c.trace.mapVersion / 100.0, v); }},
    };
    return checks;
}

// Where a dump carries its reader's quirk, the right value and why.
struct TQuirk
{
    // Compared with the sample's file name as the test row gives it, so a quirk holds for one dump
    // and not for the same figure in another.
    QString file;
    // The full path as the dump has it, with the event's number or the block's name, not the "#"
    // or "*" form that FigureChecks uses.
    QString path;
    // Has to equal the dump's value exactly, in type as well as in text.
    QJsonValue dumped;
    // The expected figure. It is written with one decimal before it is compared, so ours must
    // agree with it to 0.1.
    double ours;
    const char *why;
};

// One static list, so that the begin() and end() taken from separate calls in the search belong to
// the same container. FigureChecks relies on the same for constFind and constEnd.
const QList<TQuirk> &Quirks()
{
    static const QList<TQuirk> quirks{
        {QStringLiteral("otdr-2.sor"), QStringLiteral("FxdParams/wavelength"), QStringLiteral("131.0 nm"), 1310.0,
         "the instrument wrote 1310 (nm) where the format asks for 0.1 nm; its nominal wavelength, 1310 nm, "
         "shows which it meant"},
    };
    return quirks;
}

// Every leaf of the dump: path and value.
void Leaves(const QJsonObject &object, const QString &prefix, QList<QPair<QString, QJsonValue>> &out)
{
    // Goes down into nested objects and appends what it finds to the caller's list: {"KeyEvents":
    // {"event 1": {"slope": x}}} yields "KeyEvents/event 1/slope" with x. An empty object adds
    // nothing.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A top-level key gets no slash in front, so that "filename" is found in the table as it
        // stands. Keys may hold slashes of their own ("OTDR S/N", "date/time"), so a path cannot
        // be split back into its keys.
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        // Objects alone are entered. An array is a leaf and is handed on whole.
        if (it.value().isObject())
            Leaves(it.value().toObject(), path, out);
        else
            out.append({path, it.value()});
    }
}

// Each broken file is refused with this block, offset and reason.
struct TBroken
{
    QByteArray bytes;
    QByteArray block;
    qint64 offset;
    QString reason;
};

// A trace our writer made, as a file of the given format version.
QByteArray MadeWhole(int version)
{
    // The tests lean on this trace's make-up: it has a checksum block, and it must be longer than
    // 1000 bytes, since badChecksumIsReported changes the byte at 1000.
    return WriteSor(MadeTrace(version, {{1500, 0.08}, {4200, 0.35, -45}, {6000, 0, -20, true}}, 6000));
}

// Overwrites two bytes in place, low byte first, and does not lengthen the array: at + 2 must lie
// within it. data() detaches a shared QByteArray first, so patching a copy leaves the whole file
// it came from unchanged for the next row.
void PutU16(QByteArray &bytes, qint64 at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The same for four bytes; at + 4 must lie within the array.
void PutU32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

} // namespace

// Qt Test runs the private slots in the order they are declared; a slot ending in _data is not a
// test but fills the rows for the slot of the same name. Cases on made traces run everywhere,
// those on the instruments' files skip where there are none.
class TestOtdrReader : public QObject
{
    Q_OBJECT

private slots:
    void everyDumpedFigureMatches_data()
    {
        // Placed before the first row: without the files there is nothing to list, and the test is
        // skipped as a whole.
        SKIP_WITHOUT_OTDR_SAMPLES();
        QTest::addColumn<QString>("file");
        for (const QString &file : kDumpedSamples)
            QTest::newRow(qPrintable(file)) << file;
    }

    void everyDumpedFigureMatches()
    {
        QFETCH(QString, file);
        // "otdr-1.sor" has its dump in "otdr-1-dump.json". replace() works in place, hence on a
        // copy: the unchanged name is needed below, for the sample and for the "filename" figure.
        QFile dumpFile(OtdrSample(QString(file).replace(QStringLiteral(".sor"), QStringLiteral("-dump.json"))));
        QVERIFY(dumpFile.open(QIODevice::ReadOnly));
        // Text that is not valid JSON gives an empty object rather than an error, which the next
        // check catches.
        const QJsonObject dump = QJsonDocument::fromJson(dumpFile.readAll()).object();
        QVERIFY(!dump.isEmpty());
        const TSorTrace trace = ReadSor(ReadOtdrSample(file), file);

        QList<QPair<QString, QJsonValue>> leaves;
        Leaves(dump, QString(), leaves);
        // Catches just the digits of "event N". "KeyEvents/num events" and the paths under
        // "KeyEvents/Summary" do not match and are looked up as they are.
        static const QRegularExpression eventPath(QStringLiteral("^KeyEvents/event (\\d+)/"));
        static const QRegularExpression blockPath(QStringLiteral("^blocks/([^/]+)/"));
        // Faults are gathered and reported together at the end, so one run shows each figure that
        // differs, not just the first.
        QStringList faults;
        int checked = 0;
        for (const auto &[path, value] : leaves) {
            // Made anew for each leaf, so that no event or block is carried over from the one
            // before.
            TFigureContext context{trace, file};
            QString key = path;
            if (const QRegularExpressionMatch m = eventPath.match(path); m.hasMatch()) {
                // The dump counts events from 1, the list from 0: "event 3" is index 2.
                context.event = m.captured(1).toInt() - 1;
                // Changes the lookup key alone: "KeyEvents/event 3/slope" becomes "KeyEvents/event
                // #/slope", while path keeps the number for the quirks and the messages.
                key.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("#"));
            } else if (const QRegularExpressionMatch b = blockPath.match(path); b.hasMatch()) {
                context.block = b.captured(1).toLatin1();
                // Has to come before the check runs, because BlockOf dereferences what Entry
                // returns.
                if (!trace.Entry(context.block)) {
                    faults << QStringLiteral("%1: no block %2").arg(path, b.captured(1));
                    continue;
                }
                key.replace(b.capturedStart(1), b.capturedLength(1), QStringLiteral("*"));
            }
            // Searched by path, not by key, so a quirk of one event does not excuse the others.
            const auto quirk = std::find_if(Quirks().begin(), Quirks().end(),
                                            [&](const TQuirk &q) { return q.file == file && q.path == path; });
            const auto check = FigureChecks().constFind(key);
            // A figure nobody checks counts as a fault, so a dump cannot gain one unnoticed.
            if (check == FigureChecks().constEnd()) {
                faults << QStringLiteral("%1: a figure this test does not check").arg(path);
                continue;
            }
            QString fault;
            // Two steps: the dump must still hold the recorded odd value, or the exception has
            // outlived its reason; then the usual check runs against the right value. For
            // otdr-2.sor that means "131.0 nm" is required in the dump and our wavelength is held
            // against "1310.0".
            if (quirk != Quirks().end()) {
                // The dump's own value stays as recorded; ours is the right one.
                if (value != quirk->dumped)
                    fault = QStringLiteral("the dump no longer shows its quirk");
                else
                    fault = (*check)(context, QJsonValue(QString::number(quirk->ours, 'f', 1)));
            } else {
                fault = (*check)(context, value);
            }
            // QJsonDocument writes arrays and objects but no bare values, so the dumped value is
            // wrapped in an array and shows in the message as ["131.0 nm"].
            if (!fault.isEmpty())
                faults << QStringLiteral("%1: dump %2, %3")
                              .arg(path, QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)),
                                   fault);
            // Counts figures compared, whether they matched or not; the two cases above that go on
            // to the next leaf are left out.
            ++checked;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Guards against passing for lack of work, should a dump hold few figures.
        QVERIFY(checked > 60);
    }

    // The two traces of one fibre at 1310 and 1550 nm, with no dump: read
    // whole, with what their files plainly hold.
    void undumpedFilesRead()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const TSorTrace at1310 = ReadSor(ReadOtdrSample(kUndumpedSamples[0]), kUndumpedSamples[0]);
        const TSorTrace at1550 = ReadSor(ReadOtdrSample(kUndumpedSamples[1]), kUndumpedSamples[1]);
        QCOMPARE(at1310.formatVersion, 2);
        QCOMPARE(at1310.WavelengthNm(), 1310);
        QCOMPARE(at1550.WavelengthNm(), 1550);
        // Rounded to a text with one decimal, so the comparison does not hang on the last bits of
        // a double.
        QCOMPARE(QString::number(at1310.ActualWavelengthNm(), 'f', 1), QStringLiteral("1308.4"));
        QCOMPARE(at1310.general->fibreId, QByteArray("Fiber1"));
        QCOMPARE(at1310.keyEvents->events.size(), 9);
        QCOMPARE(at1310.keyEvents->events.last().Kind(), TEventKind::End);
        QCOMPARE(at1310.PointCount(), 25903);
        // The gainer: the second event gains 0.336 dB at 1310 nm.
        QCOMPARE(at1310.keyEvents->events[1].loss, qint16(-336));
        QCOMPARE(QString::number(at1310.EventDistanceM(at1310.keyEvents->events[1]), 'f', 1),
                 QStringLiteral("477.6"));
        // A block of the maker's own, kept as it is (its 48,106 bytes).
        QCOMPARE(at1310.blocks.size(), 7);
        // The list leaves out the map itself, so index 5 is the sixth block after it and index 6
        // the last, the checksum.
        QCOMPARE(at1310.blocks[5].size, 48106);
        QCOMPARE(at1310.blocks[6].name, SorBlock::kChecksum);
        // Both were changed after the instrument saved them: the stored
        // checksum is reported as it is, not refused.
        QVERIFY(at1310.checksum.present);
        // Together with the line before, this says that a checksum is there and does not match, as
        // opposed to a file without one.
        QVERIFY(!at1310.checksum.Ok());
        QVERIFY(!at1550.checksum.Ok());
    }

    // The user offset moves the events' zero into the trace: the launch
    // reflection's first point lies just after 0 m, where the first event is.
    void dataPointsLineUpWithEvents()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const TSorTrace trace = ReadSor(ReadOtdrSample(QStringLiteral("otdr-2.sor")), QStringLiteral("otdr-2.sor"));
        const double endM = trace.EventDistanceM(trace.keyEvents->events.last());
        // The point at or just before the end event, as the cast drops the fraction. If the first
        // point lay at -100 m with 0.5 m between points, an end at 900 m would give index 2000.
        const auto index = static_cast<qint64>((endM - trace.FirstPointM()) / trace.SampleSpacingM());
        // The end reflection rises within a few points of its event.
        double highest = -100;
        // Thirteen points, from two before the event to ten after it. The early ones allow for
        // rounding of the index, the later ones for the rise of the reflection.
        for (qint64 i = index - 2; i <= index + 10; ++i)
            highest = std::max(highest, trace.LevelDb(i));
        // The level twenty points earlier stands for the fibre ahead of the reflection. Were the
        // zero of events and points not the same, the window would miss the peak and the rise of 5
        // dB would not show.
        QVERIFY2(highest > trace.LevelDb(index - 20) + 5, "no reflection at the end event");
    }

    void brokenFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("reason");

        // Cut at every block boundary: the map names the first block that
        // is no longer whole, at its entry. Traces our writer made, in both
        // versions, and two of the instruments' where they are.
        QList<QPair<QString, QByteArray>> wholes;
        for (int version : {1, 2})
            wholes.append({QStringLiteral("made-v%1.sor").arg(version), MadeWhole(version)});
        // Looked up once: it decides here on two more whole files, and further down on the rows
        // that need byte offsets of particular files.
        const bool samples = !OtdrSamplesDir().isEmpty();
        if (samples)
            for (const QString &file : {QStringLiteral("otdr-1.sor"), QStringLiteral("otdr-3.sor")})
                wholes.append({file, ReadOtdrSample(file)});
        for (const auto &[file, whole] : wholes) {
            // Reads the unbroken file first, for the true offsets and sizes that the expected
            // messages are made of.
            const TSorTrace trace = ReadSor(whole, file);
            const bool v2 = trace.formatVersion == 2;
            // Where the map's first entry begins. Version 2 has "Map" with its NUL (4), version
            // (2), size (4) and block count (2), together 12; version 1 has no name, which leaves
            // 8.
            qint64 entryAt = v2 ? 12 : 8;
            for (const TSorBlockEntry &entry : trace.blocks) {
                // The file is cut exactly where the block would begin, so the offset is also the
                // length of the file; that is why %3 stands twice in the message. The blocks
                // listed earlier are still whole, so this one is the first to fail.
                QTest::addRow("%s cut before %s", qPrintable(file), entry.name.constData())
                    << whole.left(entry.offset) << QByteArray("Map") << entryAt
                    << QStringLiteral("block %1 (%2 bytes from byte %3) runs past the end of the file (%3 bytes)")
                           .arg(QString::fromLatin1(entry.name))
                           .arg(entry.size)
                           .arg(entry.offset);
                // An entry is the name, its NUL, a version (2) and a size (4): "DataPts" takes 7 +
                // 1 + 2 + 4 = 14 bytes.
                entryAt += entry.name.size() + 1 + 2 + 4;
            }
            // The map's size follows its name (version 2) and version.
            const quint32 mapSize = qFromLittleEndian<quint32>(whole.constData() + (v2 ? 6 : 2));
            // Twenty bytes hold the map's fixed fields in both versions but not its list, so the
            // size can be read and is then found too large. The error points at the size field.
            QTest::addRow("%s cut inside the map", qPrintable(file))
                << whole.left(20) << QByteArray("Map") << qint64(v2 ? 6 : 2)
                << QStringLiteral("the map's size (%1 bytes) does not fit a file of 20 bytes").arg(mapSize);
            QByteArray unnamed = whole;
            const qint64 general = trace.Entry(SorBlock::kGeneral)->offset;
            // Blocks begin with their own name in version 2 alone, so there is nothing to spoil in
            // version 1.
            if (v2) {
                // Changed at the block itself, while the map still says GenParams. The new name is
                // as long as the old, so the offsets and sizes stay true.
                unnamed.replace(general, 9, "GenParamZ");
                QTest::addRow("%s block without its name", qPrintable(file))
                    << unnamed << QByteArray("GenParams") << general << QStringLiteral("the block does not start with its name");
            }
            QByteArray blockless = whole;
            // The count is the map's last fixed field: at 4 + 2 + 4 = 10 in version 2, at 2 + 4 =
            // 6 in version 1.
            PutU16(blockless, v2 ? 10 : 6, 0);
            QTest::addRow("%s without blocks", qPrintable(file))
                << blockless << QByteArray("Map") << qint64(v2 ? 10 : 6)
                << QStringLiteral("the block count is 0 (the map itself counts)");
            QByteArray unfixed = whole;
            // The first match is the map's entry, since the map stands ahead of the blocks. With
            // the name's length kept, the entry is still well formed, and what is missed is the
            // block, reported at byte 0 rather than at an entry.
            unfixed.replace(unfixed.indexOf("FxdParams"), 9, "FxdParamZ");
            QTest::addRow("%s without fixed parameters", qPrintable(file))
                << unfixed << QByteArray("Map") << qint64(0)
                << QStringLiteral("the map lists no FxdParams block, which holds the trace's time base");
        }
        // Fails at the very first field read, the format version, before there is a map to speak
        // of; the error still names the block "Map".
        QTest::newRow("empty file") << QByteArray() << QByteArray("Map") << qint64(0)
                                    << QStringLiteral("format version (2 bytes) runs past the end of the block (byte 0)");

        // Figures at the byte offsets of the instruments' files.
        if (!samples) {
            // A row whose offset of -1 tells brokenFilesAreRefused to skip. That shows the missing
            // cases in the results without giving up the rows on made traces added above.
            QTest::newRow("instrument files") << QByteArray() << QByteArray() << qint64(-1) << QString();
            return;
        }
        const QByteArray v1 = ReadOtdrSample(QStringLiteral("otdr-1.sor"));
        const QByteArray v2 = ReadOtdrSample(QStringLiteral("otdr-3.sor"));
        {
            // DataPts's map entry (name at 0x38) claims 4 GB.
            QByteArray bytes = v1;
            // The size follows the name with its NUL (8) and the version (2), so at 0x42.
            // 0xFFFFFFF0 is 4294967280, the figure in the message; added to the offset 328 it no
            // longer fits 32 bits, so the row also tests that the sum does not wrap round to a
            // small number.
            PutU32(bytes, 0x38 + 8 + 2, 0xFFFFFFF0u);
            QTest::newRow("length past the end") << bytes << QByteArray("Map") << qint64(0x38)
                                                 << QStringLiteral("block DataPts (4294967280 bytes from byte 328) runs "
                                                                   "past the end of the file (25708 bytes)");
        }
        {
            QByteArray bytes = v1;
            // The block's event count. An event takes at least 23 bytes here, so 60000 of them
            // need 1380000. The reader has to find this before it reads or reserves room for them.
            PutU16(bytes, 23892, 60000);
            QTest::newRow("event count too large")
                << bytes << QByteArray("KeyEvents") << qint64(23892)
                << QStringLiteral("60000 events need at least 1380000 bytes, the block has 142 left");
        }
        {
            // otdr-3's DataPts: name (8), total (4), trace count (2), then
            // the first trace's point count.
            QByteArray bytes = v2;
            // 8 + 4 + 2 = 14 bytes into the block at 520, so at 534. A point takes 2 bytes: a
            // million need 2000000.
            PutU32(bytes, 520 + 8 + 4 + 2, 1000000);
            QTest::newRow("point count too large")
                << bytes << QByteArray("DataPts") << qint64(520 + 14)
                << QStringLiteral("1000000 data points need at least 2000000 bytes, the block has 31474 left");
        }
        {
            // otdr-1's FxdParams: index of refraction after date, units,
            // wavelength, offset, one pulse width and its spacing and count.
            QByteArray bytes = v1;
            // The fields ahead of it add up to 24 bytes, which puts the index at 274 + 24 = 298.
            // The sum holds for one pulse width; each further one would move the index.
            const qint64 indexAt = 274 + 4 + 2 + 2 + 4 + 2 + 2 + 4 + 4;
            PutU32(bytes, indexAt, 0);
            QTest::newRow("index of refraction 0")
                << bytes << QByteArray("FxdParams") << indexAt << QStringLiteral("the index of refraction is 0");
        }
        {
            // SupParams's last text runs into FxdParams once its NUL is gone.
            QByteArray bytes = v1;
            // Byte 273 is the last of SupParams, as FxdParams starts at 274. The error is placed
            // at 252, where the text begins, not where its end was sought.
            bytes[273] = ' ';
            QTest::newRow("text without its end")
                << bytes << QByteArray("SupParams") << qint64(252)
                << QStringLiteral("other has no end (no NUL byte before the end of the block, byte 274)");
        }
    }

    void brokenFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, block);
        QFETCH(qint64, offset);
        QFETCH(QString, reason);
        // The marker row from the data function, which has no bytes worth reading.
        if (offset < 0)
            SKIP_WITHOUT_OTDR_SAMPLES();
        try {
            // The bytes are handed over directly; the path is there for the message and no such
            // file is opened.
            ReadSor(bytes, QStringLiteral("/tmp/broken.sor"));
            QFAIL("read without an error");
        } catch (const ESorError &error) {
            // The reason comes first, as it tells most when a row fails. The three parts are
            // compared exactly, so a change of wording in the reader needs the same change in the
            // rows.
            QCOMPARE(error.reason(), reason);
            QCOMPARE(error.block(), block);
            QCOMPARE(error.offset(), offset);
            QVERIFY2(error.message().startsWith(QStringLiteral("Cannot read OTDR trace \"/tmp/broken.sor\": ")),
                     qPrintable(error.message()));
        }
    }

    // The checksum, eight bytes a step, against the polynomial worked bit by
    // bit, at every length around the step and over a whole trace's worth.
    void checksumAgainstBitByBit()
    {
        // The plain form to compare with: start at 0xFFFF, highest bit first, polynomial 0x1021,
        // nothing applied at the end. For size 0 it returns 0xFFFF.
        const auto bitByBit = [](const QByteArray &bytes, qsizetype size) {
            quint16 crc = 0xFFFF;
            for (qsizetype i = 0; i < size; ++i) {
                // The byte enters at the top of the register. It goes through quint8 first because
                // char may be signed, and a byte of 0x80 or more would otherwise be shifted as a
                // negative number.
                crc ^= static_cast<quint16>(static_cast<quint8>(bytes.at(i)) << 8);
                // The top bit is tested before the shift pushes it out, and the cast drops it:
                // 0x8000 becomes 0x1021, while 0x4000 becomes 0x8000.
                for (int bit = 0; bit < 8; ++bit)
                    crc = static_cast<quint16>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            }
            return crc;
        };
        // Left unfilled, as the loop below writes each byte.
        QByteArray bytes(256 * 1024, Qt::Uninitialized);
        // A fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (char &b : bytes)
            b = static_cast<char>(random.bounded(256));
        // Covers no bytes at all, lengths shorter than a step of eight, and each remainder after
        // one to four whole steps.
        for (qsizetype size = 0; size <= 40; ++size)
            QCOMPARE(SorChecksum(bytes.constData(), size), bitByBit(bytes, size));
        QCOMPARE(SorChecksum(bytes.constData(), bytes.size()), bitByBit(bytes, bytes.size()));
        QCOMPARE(SorChecksum("123456789", 9), quint16(0x29B1)); // CRC-16/CCITT-FALSE's check value
    }

    // A made trace of each version, and an instrument's where it is.
    void someTraces_data()
    {
        // Rows shared by two tests, whose own _data slots call this. There is no slot named
        // someTraces, so it does not run by itself.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        for (int version : {1, 2})
            QTest::addRow("made, version %d", version) << QStringLiteral("made-v%1.sor").arg(version) << MadeWhole(version);
        // An empty file name marks the row that the tests skip; the made rows still run.
        if (OtdrSamplesDir().isEmpty())
            QTest::newRow("instrument file") << QString() << QByteArray();
        else
            QTest::newRow("otdr-1.sor") << QStringLiteral("otdr-1.sor") << ReadOtdrSample(QStringLiteral("otdr-1.sor"));
    }

    // A changed byte is no reason to refuse a trace, but it is reported.
    void badChecksumIsReported_data() { someTraces_data(); }
    void badChecksumIsReported()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (file.isEmpty())
            SKIP_WITHOUT_OTDR_SAMPLES();
        const TSorTrace whole = ReadSor(bytes, file);
        // The start has to be right, or the mismatch found below would prove nothing about the
        // changed byte.
        QVERIFY(whole.checksum.Ok());
        // Flips one bit, which a CRC is sure to notice. The byte must lie outside the stored
        // checksum, which the comparison of the stored values below confirms.
        bytes[1000] = char(bytes[1000] ^ 0x01);
        const TSorTrace trace = ReadSor(bytes, file);
        QVERIFY(trace.checksum.present);
        QCOMPARE(trace.checksum.stored, whole.checksum.stored);
        QVERIFY(trace.checksum.computed != whole.checksum.stored);
        QVERIFY(!trace.checksum.Ok());
    }

    // No checksum block at all (the map's entry renamed): read, and said so.
    void missingChecksumIsTolerated_data() { someTraces_data(); }
    void missingChecksumIsTolerated()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (file.isEmpty())
            SKIP_WITHOUT_OTDR_SAMPLES();
        // Counted before the renaming, to compare with after it.
        const qsizetype events = ReadSor(bytes, file).keyEvents->events.size();
        // The first match is the map's entry. "Extra" is as long as "Cksum", so the rest of the
        // map and the offsets stay where they were.
        bytes.replace(bytes.indexOf("Cksum"), 5, "Extra");
        const TSorTrace trace = ReadSor(bytes, file);
        QVERIFY(!trace.checksum.present);
        // A block of a name the reader does not know is still listed, not dropped or refused.
        QVERIFY(trace.Entry("Extra"));
        QCOMPARE(trace.keyEvents->events.size(), events);
    }

    // Blocks in the order the map gives, wherever that puts them: a made
    // trace with its events after its data points, and before.
    void madeBlocksFollowTheMapsOrder()
    {
        TSorTrace made = MadeTrace(2, {{1000, 0.1}, {2000, 0, -20, true}}, 2000);
        const TSorTrace pointsFirst = ReadSor(WriteSor(made), QStringLiteral("made.sor"));
        // Gives an iterator into made.blocks itself, so that swapping two of them changes the
        // order in the trace.
        const auto at = [&](const QByteArray &name) {
            return std::find_if(made.blocks.begin(), made.blocks.end(), [&](const TSorBlockEntry &e) { return e.name == name; });
        };
        // Both names must be in the list, since end() must not be swapped. WriteSor lays out the
        // blocks in the order of this list, which the check of the offsets below depends on.
        std::iter_swap(at("KeyEvents"), at("DataPts"));
        const TSorTrace eventsFirst = ReadSor(WriteSor(made), QStringLiteral("made.sor"));
        // The comparisons with < bind more tightly than !=, so this asks whether the order of the
        // two blocks differs between the files, whichever comes first by default.
        QVERIFY(pointsFirst.Entry("DataPts")->offset < pointsFirst.Entry("KeyEvents")->offset
                != (eventsFirst.Entry("DataPts")->offset < eventsFirst.Entry("KeyEvents")->offset));
        for (const TSorTrace *trace : {&pointsFirst, &eventsFirst}) {
            // Two events were asked for and three come back, so MadeTrace adds one of its own.
            QCOMPARE(trace->keyEvents->events.size(), 3);
            QCOMPARE(trace->PointCount(), pointsFirst.PointCount());
        }
    }

    // The same in the instruments' files: otdr-3 has its events before its
    // data points, otdr-1 after.
    void blocksFollowTheMapsOrder()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const TSorTrace v1 = ReadSor(ReadOtdrSample(QStringLiteral("otdr-1.sor")), QStringLiteral("otdr-1.sor"));
        const TSorTrace v2 = ReadSor(ReadOtdrSample(QStringLiteral("otdr-3.sor")), QStringLiteral("otdr-3.sor"));
        // The two files are worth comparing for their opposite orders; should a sample be replaced
        // by one with the same order, this fails instead of testing less.
        QVERIFY(v1.Entry("DataPts")->offset < v1.Entry("KeyEvents")->offset);
        QVERIFY(v2.Entry("DataPts")->offset > v2.Entry("KeyEvents")->offset);
        QCOMPARE(v1.keyEvents->events.size(), 5);
        QCOMPARE(v2.keyEvents->events.size(), 3);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestOtdrReader)
#include "tst_otdrreader.moc"
