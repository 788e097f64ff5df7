// fusionsplicer otdr show and otdr set as a real process: the header, events,
// link and checksum in text and JSON, a corrected copy, and the exit
// statuses of files that cannot be read and command lines that do not read.
#include "CommandLineSupport.h"
#include "OtdrTestSupport.h"
#include "SorReader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs otdr as a user would, through RunCli, and judges it by exit status, standard output,
// standard error and the files it leaves. Traces are either built by Made and written by our
// writer, so their figures are known, or instrument samples, whose tests are skipped when there
// are none. JSON checks go through ShowJson, and set is checked by showing its input and its
// output and comparing the two objects. failures_data and failures share a path in the temporary
// folder and a cut at 3000 bytes, so a change to one must be made in the other.
QJsonObject ShowJson(const QString &path)
{
    const CliResult result = RunCli({QStringLiteral("otdr"), QStringLiteral("show"), QStringLiteral("--format"),
                                     QStringLiteral("json"), path});
    // QCOMPARE returns without a value when it fails, so it cannot stand in a function that
    // returns an object. A failed run gives an empty object instead, whose lookups yield 0 or an
    // empty string, and the caller's comparisons fail on those.
    if (result.status != 0)
        return {};
    return QJsonDocument::fromJson(result.out).object();
}

// A trace our writer made: C-12 fibre 7 at 1310 nm, Depot to Mast 4, a
// splice of 0.08 dB at 1500 m, a reflective one at 4200 m, the end at 6000 m.
TSorTrace Made(int version = 2)
{
    // Each event is distance, loss, reflectance and an end flag. showMadeTrace repeats these
    // figures, and failures relies on the version 1 form being longer than 3000 bytes.
    return MadeTrace(version, {{1500, 0.08}, {4200, 0.35, -45}, {6000, 0, -20, true}}, 6000);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the rows,
// and the slot of the same name then runs once per row.
class TestOtdrCli : public QObject
{
    Q_OBJECT

private slots:
    // The same, on a trace whose every figure we wrote.
    void showMadeTrace()
    {
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("made.sor"));
        WriteSorFile(path, Made());
        const QJsonObject trace = ShowJson(path);
        const QJsonObject header = trace.value(QStringLiteral("header")).toObject();
        QCOMPARE(header.value(QStringLiteral("wavelength_nm")).toInt(), 1310);
        // An array even when the trace has a single pulse width.
        QCOMPARE(header.value(QStringLiteral("pulse_width_ns")).toArray(), QJsonArray{100});
        QCOMPARE(header.value(QStringLiteral("index_of_refraction")).toDouble(), 1.468);
        QCOMPARE(header.value(QStringLiteral("cable_id")).toString(), QStringLiteral("C-12"));
        QCOMPARE(header.value(QStringLiteral("location_b")).toString(), QStringLiteral("Mast 4"));
        QCOMPARE(header.value(QStringLiteral("format_version")).toInt(), 2);
        const QJsonArray events = trace.value(QStringLiteral("events")).toArray();
        // Made gives three events and four come back, since MadeTrace puts one in front of them.
        // The splice at 1500 m is therefore at index 1 and the end at index 3.
        QCOMPARE(events.size(), 4);
        const QJsonObject second = events.at(1).toObject();
        // QCOMPARE allows doubles to differ by only about one part in 10^12, so the JSON must
        // carry rounded figures: 1500.0001 would fail here.
        QCOMPARE(second.value(QStringLiteral("distance_m")).toDouble(), 1500.0);
        QCOMPARE(second.value(QStringLiteral("splice_loss_db")).toDouble(), 0.08);
        QCOMPARE(second.value(QStringLiteral("type")).toString(), QStringLiteral("non-reflective"));
        QCOMPARE(events.at(2).toObject().value(QStringLiteral("reflectance_db")).toDouble(), -45.0);
        QCOMPARE(events.at(3).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("end"));
        QCOMPARE(trace.value(QStringLiteral("checksum")).toObject().value(QStringLiteral("ok")).toBool(), true);

        // No --format is given, so this also holds text to be the default.
        const CliResult text = RunCli({QStringLiteral("otdr"), QStringLiteral("show"), path});
        QCOMPARE(text.status, 0);
        // The newline belongs to each expected line: without it "Key events: 4" would also match a
        // count of 40.
        for (const char *line : {"Cable id: C-12\n", "Fibre id: 7\n", "Location A: Depot\n", "Operator: R. Ortiz\n",
                                 "Key events: 4\n"})
            QVERIFY2(text.out.contains(line), text.out.constData());
    }

    void showJson()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const QJsonObject trace = ShowJson(OtdrSample(QStringLiteral("otdr-3.sor")));
        const QJsonObject header = trace.value(QStringLiteral("header")).toObject();
        QCOMPARE(header.value(QStringLiteral("wavelength_nm")).toInt(), 1310);
        QCOMPARE(header.value(QStringLiteral("pulse_width_ns")).toArray(), QJsonArray{1000});
        QCOMPARE(header.value(QStringLiteral("index_of_refraction")).toDouble(), 1.475);
        QCOMPARE(header.value(QStringLiteral("range_m")).toDouble(), 79944.7); // its acquisition range
        QCOMPARE(header.value(QStringLiteral("date_time")).toString(), QStringLiteral("2011-11-22T08:49:23Z"));
        QCOMPARE(header.value(QStringLiteral("supplier")).toString(), QStringLiteral("OptixS"));
        QCOMPARE(header.value(QStringLiteral("format_version")).toInt(), 2);
        // toString() gives an empty string for a missing or null key as well, so the JSON may
        // leave a blank field out.
        for (const char *key : {"cable_id", "fibre_id", "location_a", "location_b", "operator"})
            QCOMPARE(header.value(QLatin1String(key)).toString(), QString()); // a blank is none

        const QJsonArray events = trace.value(QStringLiteral("events")).toArray();
        QCOMPARE(events.size(), 3);
        const QJsonObject second = events.at(1).toObject();
        QCOMPARE(second.value(QStringLiteral("number")).toInt(), 2);
        QCOMPARE(second.value(QStringLiteral("distance_m")).toDouble(), 2019.9);
        QCOMPARE(second.value(QStringLiteral("splice_loss_db")).toDouble(), 0.557);
        QCOMPARE(second.value(QStringLiteral("reflectance_db")).toDouble(), -40.574);
        QCOMPARE(second.value(QStringLiteral("slope_db_per_km")).toDouble(), 0.334);
        // This event has a reflectance and is still non-reflective, so the type must not be worked
        // out from whether a reflectance is present.
        QCOMPARE(second.value(QStringLiteral("type")).toString(), QStringLiteral("non-reflective"));
        QCOMPARE(events.at(2).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("end"));

        const QJsonObject link = trace.value(QStringLiteral("link")).toObject();
        QCOMPARE(link.value(QStringLiteral("total_loss_db")).toDouble(), 6.39);
        QCOMPARE(link.value(QStringLiteral("orl_db")).toDouble(), 32.392);
        // The stored and computed sums differ here, yet ShowJson returned an object, so the exit
        // status was 0: show reports a checksum that does not match and does not refuse the file.
        const QJsonObject checksum = trace.value(QStringLiteral("checksum")).toObject();
        QCOMPARE(checksum.value(QStringLiteral("stored")).toInt(), 59892);
        QCOMPARE(checksum.value(QStringLiteral("computed")).toInt(), 62998);
        // The default of true makes a missing "ok" fail the test; a plain toBool() would give
        // false for it and pass.
        QCOMPARE(checksum.value(QStringLiteral("ok")).toBool(true), false);
    }

    // The instrument of otdr-2 wrote its wavelength in nm, not 0.1 nm.
    void wavelengthWrittenInNm()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const QJsonObject header = ShowJson(OtdrSample(QStringLiteral("otdr-2.sor"))).value(QStringLiteral("header")).toObject();
        // Taken as tenths of a nanometre, a stored 1310 would come out as 131 nm.
        QCOMPARE(header.value(QStringLiteral("wavelength_nm")).toInt(), 1310);
        QCOMPARE(header.value(QStringLiteral("actual_wavelength_nm")).toDouble(), 1310.0);
    }

    void showText()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        const CliResult result = RunCli({QStringLiteral("otdr"), QStringLiteral("show"), OtdrSample(QStringLiteral("otdr-2.sor"))});
        QCOMPARE(result.status, 0);
        const QString text = QString::fromUtf8(result.out);
        // "005" keeps its zeros: a fibre id is text, not a number.
        for (const QString &line : {QStringLiteral("Cable id: M200_DEMO_D\n"), QStringLiteral("Fibre id: 005\n"),
                                    QStringLiteral("Location A: Conant\n"), QStringLiteral("Location B: Morrill\n"),
                                    QStringLiteral("Operator: SUZY\n"), QStringLiteral("Date: 2006-06-17 10:01:11 UTC\n"),
                                    QStringLiteral("Key events: 5\n"),
                                    QStringLiteral("Checksum: stored 45751, computed 45751: matches\n")})
            QVERIFY2(text.contains(line), qPrintable(text));
        // One whole row of the event table. The gaps may be any number of spaces, so column widths
        // can change, but the order of the columns and the decimals are fixed: 0.120 must keep its
        // last zero.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\n +2 +91\\.4 +reflective +0\\.791 +-38\\.454 +0\\.120\\n"))),
                 qPrintable(text));
    }

    // A corrected copy: the values given, everything else as it was, a
    // checksum that matches (otdr-4's did not, nor does the made trace's
    // with a byte changed).
    void setWritesACorrectedCopy_data()
    {
        QTest::addColumn<QString>("sample"); // empty: a made trace
        QTest::newRow("made") << QString();
        // With no samples folder a row is still added, so the run reports the instrument file as
        // skipped and does not pass over it in silence.
        if (OtdrSamplesDir().isEmpty())
            QTest::newRow("instrument file") << QStringLiteral("-");
        else
            QTest::newRow("otdr-4-1550.sor") << QStringLiteral("otdr-4-1550.sor");
    }
    void setWritesACorrectedCopy()
    {
        QFETCH(QString, sample);
        if (sample == QLatin1String("-"))
            SKIP_WITHOUT_OTDR_SAMPLES();
        const QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("fixed.sor"));
        QString in = OtdrSample(sample);
        if (sample.isEmpty()) {
            in = dir.filePath(QStringLiteral("made.sor"));
            QByteArray bytes = WriteSor(Made());
            // Flipping one bit changes the byte whatever it held (0x40 becomes 0x41, 0x41 becomes
            // 0x40), so the checksum written by WriteSor no longer matches.
            bytes[1000] = char(bytes[1000] ^ 0x01);
            // The file object ends with this block, which closes it and flushes its bytes before
            // the program opens the path.
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const CliResult result = RunCli({QStringLiteral("otdr"), QStringLiteral("set"), in, QStringLiteral("--cable-id"),
                                         QStringLiteral("K-144"), QStringLiteral("--fibre-id"), QStringLiteral("12"),
                                         QStringLiteral("--location-a"), QStringLiteral("POP West"),
                                         QStringLiteral("--location-b"), QStringLiteral("Splice closure 9"),
                                         QStringLiteral("--operator"), QStringLiteral("A. Nowak"),
                                         QStringLiteral("--out"), out});
        QCOMPARE(result.status, 0);
        // The input is shown after set has run, so the last check below, that its checksum still
        // does not match, would also fail if set had written the corrected trace over it.
        const QJsonObject before = ShowJson(in);
        const QJsonObject after = ShowJson(out);
        const QJsonObject header = after.value(QStringLiteral("header")).toObject();
        QCOMPARE(header.value(QStringLiteral("cable_id")).toString(), QStringLiteral("K-144"));
        QCOMPARE(header.value(QStringLiteral("fibre_id")).toString(), QStringLiteral("12"));
        QCOMPARE(header.value(QStringLiteral("location_a")).toString(), QStringLiteral("POP West"));
        QCOMPARE(header.value(QStringLiteral("location_b")).toString(), QStringLiteral("Splice closure 9"));
        QCOMPARE(header.value(QStringLiteral("operator")).toString(), QStringLiteral("A. Nowak"));
        // Compared as whole JSON values, so a change to any field of any event fails.
        QCOMPARE(after.value(QStringLiteral("events")), before.value(QStringLiteral("events")));
        QCOMPARE(after.value(QStringLiteral("link")), before.value(QStringLiteral("link")));
        QCOMPARE(header.value(QStringLiteral("date_time")), before.value(QStringLiteral("header")).toObject().value(QStringLiteral("date_time")));
        QCOMPARE(after.value(QStringLiteral("checksum")).toObject().value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(before.value(QStringLiteral("checksum")).toObject().value(QStringLiteral("ok")).toBool(), false);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // No file is written here: the name goes into the expected messages, and failures writes
        // the file at this same path for each row. A QTemporaryDir in each function would give two
        // different paths.
        const QString cut = QDir::temp().filePath(QStringLiteral("tst_otdrcli-cut.sor"));
        // The first block past the cut, and its entry in the map.
        const TSorTrace whole = ReadSor(WriteSor(Made(1)), cut);
        // Where the first entry begins in the map of a version 1 trace, which is why both
        // functions use Made(1).
        qint64 entryAt = 8;
        const TSorBlockEntry *past = nullptr;
        // Iterates by reference because past keeps the address of the entry, which stays valid as
        // long as whole does.
        for (const TSorBlockEntry &entry : whole.blocks) {
            // A block that ends exactly at byte 3000 is still complete, hence > and not >=.
            if (entry.offset + entry.size > 3000) {
                past = &entry;
                break;
            }
            // An entry is its name, a closing zero byte, 2 bytes and 4 bytes. A name of 9
            // characters takes 16, so after a first entry at 8 the next is at 24. The break above
            // leaves entryAt at the start of the entry found.
            entryAt += entry.name.size() + 1 + 2 + 4;
        }
        // A failure returns from here, so the rows below never use a null pointer.
        QVERIFY(past);
        const QString mapAt = QStringLiteral("block Map at byte %1").arg(entryAt);
        QTest::newRow("no such file") << QStringList{"otdr", "show", "/nonexistent/x.sor"} << 1
                                      << "Cannot open file \"/nonexistent/x.sor\": No such file or directory";
        // The first arg() call fills %1 to %3 together. Each later call fills the lowest marker
        // left, so the size must come before the offset.
        QTest::newRow("cut file") << QStringList{"otdr", "show", cut} << 1
                                  << QStringLiteral("Cannot read OTDR trace \"%1\": %2: block %3 (%4 bytes from byte %5) "
                                                    "runs past the end of the file (3000 bytes)")
                                         .arg(cut, mapAt, QString::fromLatin1(past->name))
                                         .arg(past->size)
                                         .arg(past->offset);
        // The output name is cut with ".new" added, the path failures checks for at its end.
        QTest::newRow("set from a cut file") << QStringList{"otdr", "set", cut, "--cable-id", "X", "--out", cut + ".new"}
                                             << 1 << mapAt;
        // From here on the status is 2. The test creates none of the files named, such as a.sor,
        // so these rows also hold that the arguments are judged before a file is opened, which
        // would give 1.
        QTest::newRow("no sub-command") << QStringList{"otdr"} << 2 << "otdr: no sub-command given: show or set";
        QTest::newRow("unknown sub-command") << QStringList{"otdr", "draw", "x.sor"} << 2
                                             << "otdr: unknown sub-command \"draw\": give show or set";
        QTest::newRow("no file") << QStringList{"otdr", "show"} << 2 << "show: an argument is missing";
        QTest::newRow("two files") << QStringList{"otdr", "show", "a.sor", "b.sor"} << 2
                                   << "show: unexpected argument \"b.sor\"";
        QTest::newRow("bad format") << QStringList{"otdr", "show", "--format", "xml", "a.sor"} << 2
                                    << "--format: \"xml\" is neither text nor json";
        // Set does not fall back to writing over its input when no output is named.
        QTest::newRow("set without --out") << QStringList{"otdr", "set", "a.sor", "--cable-id", "X"} << 2
                                           << "otdr set: --out is missing";
        QTest::newRow("unknown option") << QStringList{"otdr", "set", "a.sor", "--colour", "red", "--out", "b.sor"} << 2
                                        << "Unknown option 'colour'.";
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString cut = QDir::temp().filePath(QStringLiteral("tst_otdrcli-cut.sor"));
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cutFile.write(WriteSor(Made(1)).left(3000));
        // Closed before the run so that the program, a separate process, finds all 3000 bytes on
        // disk.
        cutFile.close();

        const CliResult result = RunCli(arguments);
        // Removed before the checks, because a failing check returns at once and would leave the
        // file in the temporary folder.
        QFile::remove(cut);
        QCOMPARE(result.status, status);
        // The expected text need only be part of the error output, so a row may give just the
        // piece that matters to it.
        QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
        QVERIFY(result.out.isEmpty());
        // Checked for every row, though only the set from a cut file names this path: a set that
        // fails must leave no output behind.
        QVERIFY(!QFile::exists(cut + QStringLiteral(".new")));
    }

    void listedInHelp()
    {
        const CliResult result = RunCli({QStringLiteral("--help")});
        QCOMPARE(result.status, 0);
        QVERIFY(result.out.contains("otdr show FILE.sor [--format text|json] | set FILE.sor"));
    }
};

// Needs no display, as it starts a core application without a GUI. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestOtdrCli)
#include "tst_otdrcli.moc"
