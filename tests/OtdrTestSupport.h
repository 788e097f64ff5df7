#pragma once
// What the OTDR tests share: where the instruments' SOR files are (read
// where they lie, never copied), and traces made in memory with known
// events, written by our own writer.
#include "SorTrace.h"
#include "SorWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cmath>

// The folder of the instruments' SOR files: $SPLICER_OTDR_SAMPLES when it is
// set (and then only there: pointing it at an empty folder tries the tests
// as a clone without the files runs them), else ../shared/otdr beside the
// source tree; empty when neither holds otdr-1.sor. The tests that need one
// of these files skip without them; what they check is tested on traces
// our own writer makes (MadeTrace) as well.
inline QString OtdrSamplesDir()
{
    const QString fromSource = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../shared/otdr");
    const QString dir = qEnvironmentVariableIsSet("SPLICER_OTDR_SAMPLES") ? qEnvironmentVariable("SPLICER_OTDR_SAMPLES")
                                                                         : fromSource;
    if (!dir.isEmpty() && QFileInfo(dir + QStringLiteral("/otdr-1.sor")).isFile())
        return QDir(dir).absolutePath();
    return {};
}

inline QString OtdrSamplesMissing()
{
    return QStringLiteral("No OTDR sample files (otdr-1.sor and its kin) in ../shared/otdr beside the source tree: "
                          "set SPLICER_OTDR_SAMPLES to the folder holding them to run this case");
}

// Skips the test case, naming SPLICER_OTDR_SAMPLES, when the instruments'
// files are not there.
#define SKIP_WITHOUT_OTDR_SAMPLES()                                                                                    \
    do {                                                                                                               \
        if (OtdrSamplesDir().isEmpty())                                                                                \
            QSKIP(qPrintable(OtdrSamplesMissing()));                                                                   \
    } while (false)

inline QString OtdrSample(const QString &name)
{
    return OtdrSamplesDir() + QLatin1Char('/') + name;
}

inline QByteArray ReadOtdrSample(const QString &name)
{
    QFile file(OtdrSample(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

// The shared files, with and without a dump of another reader's figures.
inline const QStringList kDumpedSamples{QStringLiteral("otdr-1.sor"), QStringLiteral("otdr-2.sor"),
                                        QStringLiteral("otdr-3.sor")};
inline const QStringList kUndumpedSamples{QStringLiteral("otdr-4-1310.sor"), QStringLiteral("otdr-4-1550.sor")};

// An event of a made trace.
struct TMadeEvent
{
    double distanceM = 0;
    double lossDb = 0;
    double reflectanceDb = 0; // 0: non-reflective
    bool end = false;
};

// Travel time (100 ps) to a distance on a fibre of the given index.
inline qint32 TimeForM(double metres, double index)
{
    return static_cast<qint32>(std::lround(metres * index / (299792458.0 * 1e-10)));
}

// A trace as an instrument would save it: the events given, a launch event
// at 0 and points every stepM metres over lengthM * 1.2, falling 0.35
// dB/km with a step at each event and noise past the end.
inline TSorTrace MadeTrace(int formatVersion, const QList<TMadeEvent> &events, double lengthM, double stepM = 1.0,
                           int wavelengthNm = 1310)
{
    TSorTrace trace;
    trace.formatVersion = formatVersion;
    trace.mapVersion = formatVersion == 2 ? 200 : 100;
    TSorGeneral &general = trace.general.emplace();
    general.cableId = "C-12";
    general.fibreId = "7";
    general.fibreType = 652;
    general.nominalWavelengthNm = static_cast<quint16>(wavelengthNm);
    general.locationA = "Depot";
    general.locationB = "Mast 4";
    general.operatorName = "R. Ortiz";
    TSorSupplier &supplier = trace.supplier.emplace();
    supplier.name = "Test maker";
    supplier.otdrModel = "T-1";
    TSorFixed &fixed = trace.fixed;
    fixed.dateTime = 1700000000;
    fixed.actualWavelength = static_cast<quint16>(wavelengthNm * 10);
    fixed.groupIndex = 146800;
    const double index = fixed.groupIndex / 100000.0;
    const auto points = static_cast<quint32>(std::ceil(lengthM * 1.2 / stepM));
    fixed.pulseWidthsNs = {100};
    fixed.dataSpacing = {static_cast<quint32>(std::lround(stepM * index / (299792458.0 * 1e-10) * 10000))};
    fixed.pointCounts = {points};
    fixed.acquisitionRange = static_cast<quint32>(TimeForM(lengthM * 1.2, index));
    fixed.backscatter = 800;

    TSorKeyEvents &keyEvents = trace.keyEvents.emplace();
    QList<TMadeEvent> all{TMadeEvent{0, 0, -50}};
    all += events;
    for (int i = 0; i < all.size(); ++i) {
        TSorKeyEvent event;
        event.number = static_cast<quint16>(i + 1);
        event.time = TimeForM(all[i].distanceM, index);
        event.slope = i == 0 ? 0 : 350;
        event.loss = static_cast<qint16>(std::lround(all[i].lossDb * 1000));
        event.reflectance = static_cast<qint32>(std::lround(all[i].reflectanceDb * 1000));
        event.code = QByteArray(all[i].reflectanceDb != 0 ? "1" : "0") + (all[i].end ? "E" : "F") + "9999";
        keyEvents.events.append(event);
    }
    keyEvents.totalLoss = 1234;
    keyEvents.lossEnd = static_cast<quint32>(TimeForM(lengthM, index));
    keyEvents.orl = 35000;
    keyEvents.orlEnd = keyEvents.lossEnd;

    TSorDataTrace data;
    data.points.resize(points);
    double lossSoFar = 3.0;
    int next = 1;
    for (quint32 i = 0; i < points; ++i) {
        const double x = i * stepM;
        while (next < all.size() && all[next].distanceM <= x)
            lossSoFar += std::max(all[next++].lossDb, 0.0);
        double level = lossSoFar + x * 0.35 / 1000;
        if (x > lengthM)
            level = 25 + ((i * 7919) % 200) / 100.0; // noise
        data.points[i] = static_cast<quint16>(std::min(65.0, level) * 1000);
    }
    trace.dataPoints.emplace();
    trace.dataPoints->totalPoints = points;
    trace.dataPoints->traces.append(data);
    ListBlocksToWrite(trace);
    return trace;
}
