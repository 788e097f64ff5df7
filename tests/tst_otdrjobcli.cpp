// OTDR traces in a job through the command line, as a real process on an
// SQLite archive: a plan with distance_m, "job otdr" importing traces made
// by our writer (a bad file named, the rest stored, exit status 1), ties by
// hand, "job otdr-status" as text and CSV, "job status" with the figures
// after its positions (its CSV unchanged), "job closure", "job set" and
// "job traces".
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "OtdrTestSupport.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every failed check prints this, so the child process's exit status and both its streams can be
// read together.
QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// A trace of K1:fibre from one end of a 5 km cable whose closures lie at
// 1000, 2500 and 4000 m; the splices' losses in the order the trace meets
// them.
TSorTrace Trace(int fibre, bool fromA, const QList<double> &losses, bool named = true)
{
    QList<TMadeEvent> events;
    // Distances are kept from the A end. A trace from B meets the closures in reverse, so i = 0
    // there is C3 at 5000 - 4000 - 4 = 996 m and i = 2 is C1 at 3996 m. `losses` may hold three
    // values at most, one for each closure.
    const QList<double> fromAEnd{1000, 2500, 4000};
    for (int i = 0; i < losses.size(); ++i)
        events.append({(fromA ? fromAEnd.at(i) : 5000 - fromAEnd.at(2 - i)) - 4, losses.at(i), 0});
    // The fibre's end comes last, which keeps the events in rising distance.
    events.append({5000, 0, -14, true});
    TSorTrace trace = MadeTrace(2, events, 5000, 2.0);
    TSorGeneral &g = trace.EditGeneral();
    g.cableId = "K1";
    g.fibreId = QByteArray::number(fibre);
    // With `named` false both locations are empty, so nothing in the file tells which end it was
    // taken from, while cable and fibre still tie.
    g.locationA = named ? (fromA ? "C1" : "C3") : "";
    g.locationB = named ? (fromA ? "C3" : "C1") : "";
    return trace;
}

// Splits CSV output into rows without their line ends. A byte order mark stays on the first row,
// so an expected header must carry it too.
QList<QByteArray> CsvRows(const QByteArray &csv)
{
    QList<QByteArray> rows = csv.split('\n');
    for (QByteArray &row : rows)
        row.chop(row.endsWith('\r') ? 1 : 0);
    // The line end after the last row leaves an empty piece behind the split. Blank lines
    // elsewhere vanish as well, so comparing these rows does not notice them.
    rows.removeAll(QByteArray());
    return rows;
}

} // namespace

// The class is declared in a .cpp with Q_OBJECT, so the moc include at the end must stay.
class TstOtdrJobCli : public QObject
{
    Q_OBJECT

private slots:
    // One long scenario: each command works on what the earlier ones stored in the archive, so the
    // steps cannot be reordered or run alone.
    void tracesInAJob()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        QTemporaryDir dir;
        TArchiveSettings settings;
        settings.sqliteFile = dir.filePath(QStringLiteral("archive.sqlite"));
        // The commands below are not told where the archive is; they run as separate processes and
        // find it through these saved settings.
        settings.Save();

        const CliResult made = RunCli({"job", "new", "J", "--otdr-limit", "0.1"});
        QVERIFY2(made.status == 0 && made.out.contains("OTDR limit 0.1 dB"), Said(made));
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        // C1's second row leaves distance_m empty and takes nothing away: the closure keeps the
        // 1000 m of its first row.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,distance_m\r\n"
                         "C1,1,1,K1,1,K2,1,1000\r\n"
                         "C1,1,2,K1,2,K2,2,\r\n"
                         "C2,1,1,K1,1,K3,1,2500\r\n"
                         "C3,1,1,K1,1,K4,1,4000\r\n");
        const CliResult planned = RunCli({"job", "plan", "J", plan});
        QVERIFY2(planned.status == 0, Said(planned));

        const QString ab = dir.filePath(QStringLiteral("k1-1-ab.sor"));
        const QString ba = dir.filePath(QStringLiteral("k1-1-ba.sor"));
        const QString cut = dir.filePath(QStringLiteral("cut.sor"));
        WriteSorFile(ab, Trace(1, true, {0.05, -0.02, 0.10}));
        // Seen from B, so the losses belong to C3, C2 and C1 in that order. With the A-to-B file,
        // C1 averages (0.05 + 0.03) / 2 = 0.04 and C3 (0.10 + 0.12) / 2 = 0.11.
        WriteSorFile(ba, Trace(1, false, {0.12, 0.08, 0.03}, false));
        WriteBytes(cut, ReadFile(ab).left(200));
        // An instrument's file goes in beside ours (where there is none, a
        // trace our writer made stands in); its ids are no cable of this job.
        QString instrument = OtdrSample(QStringLiteral("otdr-1.sor"));
        if (OtdrSamplesDir().isEmpty()) {
            instrument = dir.filePath(QStringLiteral("other.sor"));
            WriteSorFile(instrument, MadeTrace(1, {{1000, 0.1}, {2000, 0, -20, true}}, 2000));
        }
        // The cut file stands second, so three stored traces show that the import went on past it.
        const CliResult imported = RunCli({"job", "otdr", "J", ab, cut, ba, instrument});
        QVERIFY2(imported.status == 1, Said(imported));
        QVERIFY2(imported.err.contains("cut.sor") && imported.err.contains(" at byte "), Said(imported));
        QVERIFY2(imported.err.contains("4 traces: 3 stored, 0 held already, 1 failed"), Said(imported));
        // The job names no A end for K1, so the direction rests on the distances: the trace was
        // taken at C1, 1000 m along, looking towards C3 at 4000 m.
        QVERIFY2(imported.out.contains("stored\t" + QDir::toNativeSeparators(ab).toUtf8() + "\tK1 fibre 1, A to B (guessed)\t1310 nm"),
                 Said(imported));
        QVERIFY2(imported.out.contains("K1 fibre 1\t1310 nm\tnot tied: the file names no locations"), Said(imported));

        // Tied by hand: the file held already is tied anew.
        const CliResult tied = RunCli({"job", "otdr", "J", ba, "--direction", "b-a"});
        QVERIFY2(tied.status == 0 && tied.out.contains("held already") && tied.out.contains("K1 fibre 1, B to A")
                     && tied.out.contains("tied anew"),
                 Said(tied));
        // A malformed option value exits with 2, a well-formed request the job cannot meet, such
        // as an unknown cable, with 1.
        const CliResult badDirection = RunCli({"job", "otdr", "J", ba, "--direction", "up"});
        QVERIFY2(badDirection.status == 2 && badDirection.err.contains("--direction"), Said(badDirection));
        const CliResult noCable = RunCli({"job", "otdr", "J", ba, "--cable", "K9"});
        QVERIFY2(noCable.status == 1 && noCable.err.contains("no cable \"K9\""), Said(noCable));

        const CliResult csv = RunCli({"job", "otdr-status", "J", "--format", "csv"});
        QVERIFY2(csv.status == 0, Said(csv));
        // C1's slot 2 has no row because no trace of K1 fibre 2 was imported. C2's -0.020 from A
        // is evened out by 0.080 from B, and C3's 0.110 exceeds the limit of 0.100.
        QCOMPARE(CsvRows(csv.out),
                 (QList<QByteArray>{"\xEF\xBB\xBF"
                                    "closure,tray,slot,cable,fibre,wavelength_nm,distance_m,loss_a_b,loss_b_a,average,"
                                    "limit,verdict",
                                    "C1,1,1,K1,1,1310,1000.0,0.050,0.030,0.040,0.100,pass",
                                    "C2,1,1,K1,1,1310,2500.0,-0.020,0.080,0.030,0.100,pass",
                                    "C3,1,1,K1,1,1310,4000.0,0.100,0.120,0.110,0.100,fail"}));
        const CliResult text = RunCli({"job", "otdr-status", "J", "--closure", "C3"});
        QVERIFY2(text.out.contains("C3 T1 S1  K1:1  1310 nm: A to B 0.100 dB, B to A 0.120 dB, average 0.110 dB, fail")
                     && text.out.contains("1310 nm: 1 fail") && !text.out.contains("C1 T1 S1"),
                 Said(text));

        const CliResult status = RunCli({"job", "status", "J"});
        QVERIFY2(status.status == 0 && status.out.contains("OTDR, per wavelength")
                     && status.out.contains("C2 T1 S1  K1:1  1310 nm: A to B -0.020 dB"),
                 Said(status));
        // No plan value contains 1310, so finding it here would mean that OTDR figures had got
        // into this CSV.
        const CliResult statusCsv = RunCli({"job", "status", "J", "--format", "csv"});
        QVERIFY2(statusCsv.out.startsWith("\xEF\xBB\xBF"
                                          "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type,status,attempts,"
                                          "record,datetime,loss,limit,technician,splicer,why\r\n")
                     && !statusCsv.out.contains("1310"),
                 Said(statusCsv));

        // A looser limit, and a closure whose distance is forgotten.
        QCOMPARE(RunCli({"job", "set", "J", "--otdr-limit", "0.2"}).status, 0);
        const CliResult closure = RunCli({"job", "closure", "J", "C1", "--distance", "none"});
        QVERIFY2(closure.status == 0, Said(closure));
        const CliResult missing = RunCli({"job", "closure", "J", "C9", "--distance", "10"});
        QVERIFY2(missing.status == 1 && missing.err.contains("no closure \"C9\""), Said(missing));
        const CliResult badDistance = RunCli({"job", "closure", "J", "C1", "--distance", "-3"});
        QVERIFY2(badDistance.status == 2, Said(badDistance));
        // The same traces are judged anew without another import: C3's 0.110 now passes under
        // 0.200, and C1 has no row since its distance is gone. mid(1) drops the header.
        QCOMPARE(CsvRows(RunCli({"job", "otdr-status", "J", "--format", "csv"}).out).mid(1),
                 (QList<QByteArray>{"C2,1,1,K1,1,1310,2500.0,-0.020,0.080,0.030,0.200,pass",
                                    "C3,1,1,K1,1,1310,4000.0,0.100,0.120,0.110,0.200,pass"}));

        // Three lines for the three stored traces: the cut file left none, and the file sent again
        // for its tie was not added twice.
        const CliResult traces = RunCli({"job", "traces", "J"});
        QVERIFY2(traces.status == 0 && traces.out.count('\n') == 3 && traces.out.contains("k1-1-ba.sor\t1310 nm\tK1 fibre 1, B to A (by hand)"),
                 Said(traces));
    }
};

QTEST_MAIN(TstOtdrJobCli)
#include "tst_otdrjobcli.moc"
