// The job on a map as a GIS and Google Earth read it: `job export --format
// geojson|kml` and the package's job.geojson, parsed back (QJsonDocument,
// QXmlStreamReader) on SQLite and a real PostgreSQL server; and `job
// export` never writing over what is there unless told to, nor making a
// folder that is not there, with the window asking before it replaces.
#include "Archive.h"
#include "ArchiveSupport.h"
#include "AsBuiltExport.h"
#include "CommandLineSupport.h"
#include "JobStore.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The job every test here works on. The command lines below spell it out as "J", so a new value
// here has to be put there too.
const QString kJob = QStringLiteral("J");

// The slot number does for the fibre numbers as well, and the tray is 1 throughout: Row("C1", 2,
// "K1", "K2") plans fibre 2 of K1 to fibre 2 of K2 in tray 1, slot 2 of C1.
TPlanRow Row(const QString &closure, int slot, const QString &cableA, const QString &cableB)
{
    return {{closure, 1, slot}, {cableA, slot, cableB, slot}, PlanType::Splice};
}

// Both "given" flags are set even when the values are empty, so a closure without coordinates or
// distance is handed to the import as stated to have none, not as left unmentioned. C3 and C4 rely
// on this.
TClosureChange Placed(const QString &name, std::optional<double> latitude, std::optional<double> longitude,
                      std::optional<double> distanceM)
{
    TClosureChange change;
    change.name = name;
    change.location = name + QStringLiteral(" street");
    change.coordinatesGiven = true;
    change.latitude = latitude;
    change.longitude = longitude;
    change.distanceGiven = true;
    change.distanceM = distanceM;
    return change;
}

// K1 runs C2 (100 m from its A end), C1 (300 m), then C4 (distance not
// known); names and distances disagree, so the order tells which was
// used. C3 has no coordinates. K2 meets only C1: one point makes no line.
// One record passes at C1.
void MakeJob(TArchive &archive)
{
    // The order matters: the plan and the event both name the job, so it is made first, and the
    // event refers to a record that is archived just before it.
    TJobStore store(archive.Connection());
    // 0.1 is the job's loss limit. The record below has 0.02, well under it, which is what makes
    // its position count as a pass.
    store.CreateJob(kJob, {0.1, std::nullopt});
    TPlanImportOptions options;
    // C3's distance of 200 puts it between C2 at 100 and C1 at 300, so leaving it off the map has
    // to join C2 straight to C1.
    options.closures = {Placed("C1", 52.1, 4.3, 300), Placed("C2", 52.05, 4.25, 100),
                        Placed("C3", std::nullopt, std::nullopt, 200), Placed("C4", 52.3, 4.5, std::nullopt)};
    // C1 gets two rows so that its counts differ in kind: slot 1 receives the record, slot 2 stays
    // planned. Slot 2 is also the only row that names K2.
    store.ImportPlan(kJob,
                     {Row("C1", 1, "K1", "K1"), Row("C1", 2, "K1", "K2"), Row("C2", 1, "K1", "K1"),
                      Row("C3", 1, "K1", "K1"), Row("C4", 1, "K1", "K1")},
                     options);
    const QByteArray record = RecordBytes("R1", "2024/05/01 10:00:00", Params({{"EstimationLoss", "0.02"}}));
    const QByteArray fileName = RecordFileName("R1", "2024/05/01 10:00:00");
    archive.Store(record, {fileName, QStringLiteral("/rec"), QStringLiteral("pc")});
    TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
    e.record = TJobRecordRef::FromFile(record, fileName);
    // The same place as the plan's first row for C1, so the record fills a planned position
    // instead of adding a third one.
    e.point.position = {QStringLiteral("C1"), 1, 1};
    StoreJobEvents(archive.Connection(), {e.ToBytes()});
}

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// Looks by the "name" property, which closures and cables share, and takes the first match. No
// match gives an empty object, which the test uses to show that a feature is absent.
QJsonObject FeatureNamed(const QJsonArray &features, const QString &name)
{
    for (const QJsonValue &f : features)
        if (f.toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")).toString() == name)
            return f.toObject();
    return {};
}

// A missing key gives an empty object or array in Qt, so a feature without geometry ends in a
// failed comparison, not a crash. A point yields two numbers, a line an array of such pairs.
QJsonArray Coordinates(const QJsonObject &feature)
{
    return feature.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("coordinates")).toArray();
}

// Placemarks of a KML document: name -> the text of its coordinates.
QMap<QString, QString> KmlPlacemarks(const QByteArray &kml, QString *error)
{
    // Sorted by name, so the order of placemarks in the document is lost, and a repeated name
    // keeps only its last coordinates.
    QMap<QString, QString> placemarks;
    QXmlStreamReader xml(kml);
    QString name;
    // Limits the search to placemarks: a name given to the document or a folder outside them must
    // not be taken for a placemark's.
    bool inPlacemark = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Placemark")) {
            inPlacemark = true;
            // Without this, a placemark lacking a name would be filed under the previous one's.
            // The name has to come before the coordinates in the file, since it is the key they
            // are stored by.
            name.clear();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("Placemark")) {
            inPlacemark = false;
        } else if (inPlacemark && xml.isStartElement() && xml.name() == QLatin1String("name")) {
            name = xml.readElementText();
        } else if (inPlacemark && xml.isStartElement() && xml.name() == QLatin1String("coordinates")) {
            // Line breaks and indentation between points shrink to single blanks, so the expected
            // text does not depend on the layout of the file.
            placemarks.insert(name, xml.readElementText().simplified());
        }
    }
    // Malformed XML also ends the loop above, with whatever was read so far. The caller's string
    // is touched only then, so an empty one means the document was read to its end.
    if (xml.hasError())
        *error = xml.errorString();
    return placemarks;
}

QByteArray Unzipped(const QString &zip, const QString &member)
{
    // Needs the unzip command on the machine. With -p it writes the member's bytes alone to
    // standard output. If the program or the member is missing the result is empty, and the
    // caller's comparison fails.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    unzip.waitForFinished(30000);
    return unzip.readAllStandardOutput();
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the _data slot of the same name if
// there is one. The first two tests build a job with MakeJob, then go through the command line and
// look at the files it leaves. The last one needs no archive and asks the window's side for a
// request directly.
class TstJobMap : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    // The map from the command line and in the package: closures with
    // coordinates as points, [longitude, latitude]; K1 a line in route
    // order; C3 left out and said so; the KML the same in "lon,lat".
    void mapFiles_data() { ArchiveBackends::AddRows(); }
    void mapFiles()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        // RunCli is passed no settings, so the commands have to find this archive through the
        // settings saved in the isolated home.
        QVERIFY(m_backends.FreshSaved(home, backend, settings));
        {
            // The block closes this connection before the commands open the archive for
            // themselves.
            TArchive archive(settings);
            MakeJob(archive);
        }
        QTemporaryDir out;
        const QString geojson = out.filePath(QStringLiteral("j.geojson"));
        CliResult r = RunCli({"job", "export", "J", "--format", "geojson", "--out", geojson});
        // A closure that cannot be drawn is reported by name, yet the export still succeeds.
        QVERIFY2(r.status == 0 && r.out.contains("1 closure without coordinates is not on the map: C3"), Said(r));

        QJsonParseError parsed;
        const QJsonObject map = QJsonDocument::fromJson(ReadFile(geojson), &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(parsed.errorString()));
        QCOMPARE(map.value(QStringLiteral("type")).toString(), QStringLiteral("FeatureCollection"));
        QVERIFY(!map.contains(QStringLiteral("crs"))); // RFC 7946: WGS 84 goes without saying
        const QJsonArray features = map.value(QStringLiteral("features")).toArray();
        QCOMPARE(features.size(), 4); // C1, C2, C4 and K1
        const QJsonObject c1 = FeatureNamed(features, QStringLiteral("C1"));
        QCOMPARE(c1.value(QStringLiteral("type")).toString(), QStringLiteral("Feature"));
        QCOMPARE(c1.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("Point"));
        // Longitude comes first, the reverse of the argument order of Placed, which was given
        // 52.1, 4.3.
        QCOMPARE(Coordinates(c1), QJsonArray({4.3, 52.1}));
        const QJsonObject properties = c1.value(QStringLiteral("properties")).toObject();
        QCOMPARE(properties.value(QStringLiteral("location")).toString(), QStringLiteral("C1 street"));
        QCOMPARE(properties.value(QStringLiteral("pdf")).toString(), QStringLiteral("C1.pdf"));
        // Two planned slots at C1, of which one holds the passing record and one is still open: 2
        // = 1 + 1.
        QCOMPARE(properties.value(QStringLiteral("positions")).toInt(), 2);
        QCOMPARE(properties.value(QStringLiteral("pass")).toInt(), 1);
        QCOMPARE(properties.value(QStringLiteral("planned")).toInt(), 1);
        QVERIFY(FeatureNamed(features, QStringLiteral("C3")).isEmpty());
        QVERIFY(FeatureNamed(features, QStringLiteral("K2")).isEmpty());
        const QJsonObject k1 = FeatureNamed(features, QStringLiteral("K1"));
        QCOMPARE(k1.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("type")).toString(),
                 QStringLiteral("LineString"));
        // C2 at 100, C1 at 300, then C4, whose unknown distance puts it last. Sorting by name
        // would have given C1, C2, C4.
        QCOMPARE(Coordinates(k1), QJsonArray({QJsonArray{4.25, 52.05}, QJsonArray{4.3, 52.1}, QJsonArray{4.5, 52.3}}));
        // The names follow the same order as the points, so the n-th closure belongs to the n-th
        // coordinate pair.
        QCOMPARE(k1.value(QStringLiteral("properties")).toObject().value(QStringLiteral("closures")).toArray(),
                 QJsonArray({"C2", "C1", "C4"}));

        const QString kml = out.filePath(QStringLiteral("j.kml"));
        r = RunCli({"job", "export", "J", "--format", "kml", "--out", kml});
        QVERIFY2(r.status == 0 && r.out.contains("C3"), Said(r));
        QString error;
        const QMap<QString, QString> placemarks = KmlPlacemarks(ReadFile(kml), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(placemarks.keys(), QStringList({"C1", "C2", "C4", "K1"}));
        QCOMPARE(placemarks.value(QStringLiteral("C1")), QStringLiteral("4.3,52.1"));
        QCOMPARE(placemarks.value(QStringLiteral("K1")), QStringLiteral("4.25,52.05 4.3,52.1 4.5,52.3"));
        // Checked in the raw text because the reader above compares local names only and would
        // accept any namespace.
        QVERIFY(ReadFile(kml).contains("<kml xmlns=\"http://www.opengis.net/kml/2.2\">"));

        // The package holds the same map, in its manifest.
        const QString zip = out.filePath(QStringLiteral("j.zip"));
        // No --format here: the export makes a package, and the .zip name makes it a single file.
        r = RunCli({"job", "export", "J", "--out", zip});
        QVERIFY2(r.status == 0 && r.out.contains("not on the map: C3"), Said(r));
        // Compared byte for byte with the file exported earlier from the unchanged job, so
        // anything in the map that varied from run to run, such as a time of export, would break
        // this.
        QCOMPARE(Unzipped(zip, QStringLiteral("job.geojson")), ReadFile(geojson));
        // A digest, two blanks and the name is the line format of sha256sum. The blanks and the
        // line end pin the whole name, so a longer one containing it does not match.
        QVERIFY(Unzipped(zip, QStringLiteral("MANIFEST.sha256")).contains("  job.geojson\n"));
    }

    // --out never writes over a file unless --force, never over a folder
    // holding anything, and never makes the folder it is to go in.
    void noSilentOverwrite_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("there");   // "file", "full folder", "empty folder" or ""
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("saying"); // in standard error, beside the path

        // These formats each write one file, so the same three cases serve them all.
        for (const char *format : {"geojson", "kml", "csv", "xlsx", "pdf"}) {
            const QString name = QStringLiteral("j.") + QLatin1String(format);
            QTest::addRow("%s over a file", format) << format << name << "file" << false << 1 << "--force replaces it";
            QTest::addRow("%s over a file, forced", format) << format << name << "file" << true << 0 << "";
            // Forced on purpose: --force allows replacing, but does not extend to making the
            // folder.
            QTest::addRow("%s into a missing folder", format)
                << format << "gone/" + name << "" << true << 1 << "does not exist";
        }
        QTest::newRow("zip over a file") << "package" << "j.zip" << "file" << false << 1 << "--force replaces it";
        QTest::newRow("zip over a file, forced") << "package" << "j.zip" << "file" << true << 0 << "";
        QTest::newRow("zip into a missing folder") << "package" << "gone/j.zip" << "" << false << 1 << "does not exist";
        // A name without .zip asks for the package as a folder. Force does not help there, neither
        // against a full folder nor, two rows on, against a file of that name.
        QTest::newRow("folder over a full folder, forced")
            << "package" << "pkg" << "full folder" << true << 1 << "not an empty folder";
        QTest::newRow("folder over an empty folder") << "package" << "pkg" << "empty folder" << false << 0 << "";
        QTest::newRow("folder over a file, forced") << "package" << "pkg" << "file" << true << 1 << "not an empty folder";
        QTest::newRow("folder into a missing folder") << "package" << "gone/pkg" << "" << false << 1 << "does not exist";
    }
    void noSilentOverwrite()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(QString, there);
        QFETCH(bool, force);
        QFETCH(int, status);
        QFETCH(QString, saying);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.FreshSaved(home, QStringLiteral("sqlite"), settings));
        {
            TArchive archive(settings);
            MakeJob(archive);
        }
        QTemporaryDir out;
        const QString target = out.filePath(name);
        if (there == QLatin1String("file"))
            WriteBytes(target, "the old one");
        // Matches both "full folder" and "empty folder"; the next step puts a file into the full
        // one only.
        if (there.endsWith(QLatin1String("folder")))
            QVERIFY(QDir().mkpath(target));
        if (there == QLatin1String("full folder"))
            WriteBytes(target + QStringLiteral("/keep.txt"), "kept");

        QStringList arguments{"job", "export", "J", "--format", format, "--out", target};
        if (force)
            arguments << QStringLiteral("--force");
        const CliResult r = RunCli(arguments);
        QVERIFY2(r.status == status, Said(r));
        if (status != 0) {
            // For a missing folder the message has to show the folder, not the file meant for it:
            // with "gone/j.kml" the path looked for ends in "gone".
            const QString shown = name.startsWith(QLatin1String("gone/")) ? out.filePath(QStringLiteral("gone")) : target;
            QVERIFY2(r.err.contains(shown.toUtf8()) && r.err.contains(saying.toUtf8()), Said(r));
            if (there == QLatin1String("file"))
                QCOMPARE(ReadFile(target), QByteArray("the old one"));
            if (there == QLatin1String("full folder"))
                QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
            // Asked after every refusal, though it bears on the "gone/" rows: the refused export
            // must not have made the folder on its way.
            QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("gone"))));
        } else {
            // A package folder is known by its manifest. For a single file it is enough that the
            // old contents are gone; what the new ones hold is not looked at here.
            QVERIFY(QFileInfo(target).isDir() ? QFileInfo::exists(target + QStringLiteral("/MANIFEST.sha256"))
                                              : ReadFile(target) != "the old one");
        }
        // Nothing left beside it: no temporary file or folder.
        QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.filter(QStringLiteral(".partial")).isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }

    // The window's save dialog does not ask (a folder to be made is no file
    // to replace): the export asks before replacing a file, and replaces it
    // only when told yes; a map filter gives the map's format and suffix.
    void windowAsksBeforeReplacing()
    {
        QWidget parent;
        QTemporaryDir out;
        const QString zip = out.filePath(QStringLiteral("j.zip"));
        // The name typed has no suffix, so the chosen filter supplies .zip. Nothing exists there
        // yet, so no question is expected and replace stays false.
        std::optional<TPackageRequest> request =
            TAsBuiltExport::RequestFor(&parent, kJob, out.filePath(QStringLiteral("j")), QStringLiteral("Zip file (*.zip)"));
        QVERIFY(request && request->target == zip && request->format == PackageFormat::Package && !request->replace);

        WriteBytes(zip, "the old one");
        // Makes a handler that presses the given button if the modal window is a message box, and
        // leaves other windows alone.
        const auto answering = [](QMessageBox::StandardButton button) {
            return [button](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    box->button(button)->click();
            };
        };
        {
            // Has to be in place before the call: the question is modal, and RequestFor returns
            // only once it is answered. No gives an empty request, so there is nothing to export.
            ModalAnswer answer(answering(QMessageBox::No));
            request = TAsBuiltExport::RequestFor(&parent, kJob, zip, QStringLiteral("Zip file (*.zip)"));
            QVERIFY(answer.seen);
            QVERIFY2(answer.text.contains(QDir::toNativeSeparators(zip)) && answer.text.contains(QLatin1String("Replace")),
                     qPrintable(answer.text));
            QVERIFY(!request);
        }
        {
            // Yes is carried in the request as replace, the counterpart of --force on the command
            // line.
            ModalAnswer answer(answering(QMessageBox::Yes));
            request = TAsBuiltExport::RequestFor(&parent, kJob, zip, QStringLiteral("Zip file (*.zip)"));
            QVERIFY(answer.seen);
            QVERIFY(request && request->replace);
        }
        request = TAsBuiltExport::RequestFor(&parent, kJob, out.filePath(QStringLiteral("map")),
                                             QStringLiteral("Map for Google Earth, KML (*.kml)"));
        QVERIFY(request && request->format == PackageFormat::Kml
                && request->target == out.filePath(QStringLiteral("map.kml")) && !request->replace);
        // The suffix is already there and must not be added a second time.
        request = TAsBuiltExport::RequestFor(&parent, kJob, out.filePath(QStringLiteral("map.geojson")),
                                             QStringLiteral("Map for a GIS, GeoJSON (*.geojson)"));
        QVERIFY(request && request->format == PackageFormat::GeoJson
                && request->target == out.filePath(QStringLiteral("map.geojson")));
    }
};

// The widgets and message boxes of the last test need a QApplication, which the guiless main does
// not provide.
QTEST_MAIN(TstJobMap)
#include "tst_jobmap.moc"
