// The SOR writer: the instruments' files written back unchanged, corrected
// (cable id, fibre id, locations, operator) with every other block kept byte
// for byte, and traces made here read back with the same values; the
// checksum of every written file is right.
#include "AppError.h"
#include "OtdrReport.h"
#include "OtdrTestSupport.h"
#include "SorReader.h"
#include "SorWriter.h"
#include "TraceCurve.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Json(const TSorTrace &trace)
{
    return QJsonDocument(TraceJson(trace)).toJson(QJsonDocument::Compact);
}

} // namespace

class TestOtdrWriter : public QObject
{
    Q_OBJECT

private slots:
    // Traces our writer made, in both versions, and the instruments' files
    // where they are (a row that skips, saying so, where they are not).
    void samples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        for (int version : {1, 2})
            QTest::addRow("made, version %d", version)
                << QStringLiteral("made-v%1.sor").arg(version)
                << WriteSor(MadeTrace(version, {{1500, 0.08}, {4200, 0.35, -45}, {6000, 0, -20, true}}, 6000));
        if (OtdrSamplesDir().isEmpty())
            QTest::newRow("instrument files") << QString() << QByteArray();
        else
            for (const QString &file : kDumpedSamples + kUndumpedSamples)
                QTest::newRow(qPrintable(file)) << file << ReadOtdrSample(file);
    }

    // Written back as read: the same bytes, but for a stored checksum that
    // did not match, which is written right.
    void unchangedTraceIsWrittenBackAsRead_data() { samples_data(); }
    void unchangedTraceIsWrittenBackAsRead()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (file.isEmpty())
            SKIP_WITHOUT_OTDR_SAMPLES();
        const QByteArray &original = bytes;
        const TSorTrace trace = ReadSor(original, file);
        const QByteArray written = WriteSor(trace);
        QCOMPARE(written.size(), original.size());
        QCOMPARE(written.chopped(2), original.chopped(2));
        QCOMPARE(written == original, trace.checksum.Ok());
        QVERIFY(ReadSor(written, file).checksum.Ok());
    }

    // The operator's corrections land in the general block; every other
    // block keeps its bytes, every other value stays, the checksum is right.
    void correctedTraceKeepsEverythingElse_data() { samples_data(); }
    void correctedTraceKeepsEverythingElse()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (file.isEmpty())
            SKIP_WITHOUT_OTDR_SAMPLES();
        const TSorTrace original = ReadSor(bytes, file);
        TSorTrace corrected = original;
        TSorGeneral &general = corrected.EditGeneral();
        general.cableId = "CABLE-0815";
        general.fibreId = "F12";
        general.locationA = "Exchange North";
        general.locationB = "Cabinet 7";
        general.operatorName = "M. Lindqvist";

        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("corrected.sor"));
        WriteSorFile(path, corrected);
        const TSorTrace reread = ReadSorFile(path);

        QVERIFY(reread.checksum.Ok());
        QCOMPARE(reread.general->cableId, QByteArray("CABLE-0815"));
        QCOMPARE(reread.general->fibreId, QByteArray("F12"));
        QCOMPARE(reread.general->locationA, QByteArray("Exchange North"));
        QCOMPARE(reread.general->locationB, QByteArray("Cabinet 7"));
        QCOMPARE(reread.general->operatorName, QByteArray("M. Lindqvist"));
        QCOMPARE(reread.general->comment, original.general->comment);
        QCOMPARE(reread.general->userOffset, original.general->userOffset);
        QCOMPARE(reread.general->nominalWavelengthNm, original.general->nominalWavelengthNm);

        QCOMPARE(reread.blocks.size(), original.blocks.size());
        for (int i = 0; i < original.blocks.size(); ++i) {
            const QByteArray &name = original.blocks[i].name;
            QCOMPARE(reread.blocks[i].name, name);
            if (name != SorBlock::kGeneral && name != SorBlock::kChecksum)
                QVERIFY2(reread.blocks[i].Bytes() == original.blocks[i].Bytes(), name.constData());
        }
        // Everything but the header's corrected fields and the checksum reads the same.
        TSorTrace expected = original;
        expected.general = reread.general;
        expected.checksum = reread.checksum;
        QCOMPARE(Json(reread), Json(expected));
    }

    // Traces made here, in both versions, with landmarks: read back with
    // every value they were written with.
    void madeTraceReadsBack_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }

    void madeTraceReadsBack()
    {
        QFETCH(int, version);
        TSorTrace made = MadeTrace(version, {{1500, 0.08}, {4200, 0.35, -45}, {6000, 0, -20, true}}, 6000);
        made.general->comment = "made for a test";
        made.keyEvents->events[1].comment = "closure 1";
        made.fixed.window = {1, -2, 3, -4};
        TSorLandmark mark;
        mark.number = 1;
        mark.code = "MH";
        mark.location = TimeForM(1500, made.IndexOfRefraction());
        mark.relatedEvent = 2;
        mark.gpsLongitude = -1234567;
        mark.gpsLatitude = 51234567;
        mark.comment = "manhole 12";
        made.link.emplace().landmarks.append(mark);
        ListBlocksToWrite(made);

        const QByteArray written = WriteSor(made);
        const TSorTrace reread = ReadSor(written, QStringLiteral("made.sor"));
        QCOMPARE(reread.formatVersion, version);
        QVERIFY(reread.checksum.Ok());
        made.checksum = reread.checksum; // known once written
        QCOMPARE(Json(reread), Json(made));
        QCOMPARE(reread.general->comment, QByteArray("made for a test"));
        QCOMPARE(reread.keyEvents->events[1].comment, QByteArray("closure 1"));
        QCOMPARE(reread.keyEvents->events[2].reflectance, -45000);
        QCOMPARE(reread.link->landmarks.size(), 1);
        QCOMPARE(reread.link->landmarks[0].gpsLatitude, 51234567);
        QCOMPARE(reread.link->landmarks[0].comment, QByteArray("manhole 12"));
        QVERIFY(reread.dataPoints->traces.first().points == made.dataPoints->traces.first().points);
        // Fields only version 2 has are written by version 2 alone.
        QCOMPARE(reread.fixed.window[3], version == 2 ? -4 : 0);
        QCOMPARE(reread.general->fibreType, qint16(version == 2 ? 652 : 0));
        // And writing what was read changes nothing.
        QCOMPARE(WriteSor(reread), written);
    }

    // A data block whose trace holds no points (found by fuzz_sor: copying
    // no points from nowhere is undefined behaviour the sanitizers report).
    void traceWithoutPointsReadsBack()
    {
        TSorTrace made = MadeTrace(2, {{1000, 0.1}}, 2000);
        made.dataPoints->traces.first().points.clear();
        made.dataPoints->totalPoints = 0;
        const TSorTrace reread = ReadSor(WriteSor(made), QStringLiteral("empty.sor"));
        QCOMPARE(reread.dataPoints->traces.size(), 1);
        QCOMPARE(reread.PointCount(), 0);
        QVERIFY(CurveOf(reread).IsEmpty());
    }

    // A file without a checksum gains one when written.
    void missingChecksumIsAdded()
    {
        QByteArray bytes = WriteSor(MadeTrace(2, {{1000, 0.1}}, 2000));
        bytes.replace(bytes.indexOf("Cksum"), 5, "Extra");
        const TSorTrace trace = ReadSor(bytes, QStringLiteral("made.sor"));
        QVERIFY(!trace.checksum.present);
        const TSorTrace reread = ReadSor(WriteSor(trace), QStringLiteral("made.sor"));
        QVERIFY(reread.checksum.Ok());
        QCOMPARE(reread.blocks.last().name, SorBlock::kChecksum);
        QCOMPARE(reread.blocks.size(), trace.blocks.size() + 1);
    }

    void textWithNulIsRefused()
    {
        TSorTrace trace = MadeTrace(1, {{1000, 0.1}}, 2000);
        trace.EditGeneral().cableId = QByteArray("A\0B", 3);
        QVERIFY_THROWS_EXCEPTION(EAppError, WriteSor(trace));
    }
};

QTEST_GUILESS_MAIN(TestOtdrWriter)
#include "tst_otdrwriter.moc"
