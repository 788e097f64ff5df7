// The records archive from the real window, on both back ends: what a
// transfer saves goes into it, records wait while the server is away (also
// across closing the program), the status bar says how many, "Archive set"
// moves it, the records table switches between the folder and the archive,
// and "Import folder into archive" imports on a worker thread.
#include "Archive.h"
#include "ArchiveImportJob.h"
#include "ArchiveSupport.h"
#include "ArchiveQueue.h"
#include "ArchiveWriter.h"
#include "ReportMenu.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"
#include "UArchiveSet.h"
#include "UMain.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace {

// Records whose names carry what SQL and paths must never take as syntax.
QList<SpliceRecord> Records(int count, const QByteArray &prefix = "R")
{
    QList<SpliceRecord> recs;
    for (int i = 1; i <= count; ++i) {
        const QByteArray name = prefix + QByteArray::number(i) + "'; DROP TABLE records; --\\";
        const QByteArray day = "2016/02/0" + QByteArray::number(i);
        SpliceRecord rec{{"Name=" + name, "DateTime=" + day + " 09:30:00", "END"},
                         {"FiberType=SM", "EstimationLoss=0.0" + QByteArray::number(i), "LossThreshold=0.05",
                          "CleaveAngleThreshold=1.0", "LeftCleaveAngle=0.2", "RightCleaveAngle=0.3", "END"},
                         {}};
        rec.fileName = RecordFileName(name, day + " 09:30:00");
        recs.append(rec);
    }
    return recs;
}

qint64 ArchivedCount(const TArchiveSettings &settings)
{
    return TArchive(settings).Count({});
}

} // namespace

class TstWindowArchive : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }

    // The window's settings: the device, no pacing, and the archive.
    static void UseArchive(const WindowFixture &f, const QString &device, const TArchiveSettings &settings)
    {
        f.UseDevice(device, kNoPacing);
        settings.Save();
    }

private slots:
    // Every record a transfer saves is archived with the file's bytes, and
    // the status bar ends up saying so.
    void savedRecordsArchived_data() { backends(); }
    void savedRecordsArchived()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        WindowFixture f;
        const QList<SpliceRecord> recs = Records(3);
        Simulator sim({}, SimulatorScript(recs));
        UseArchive(f, sim.device(), settings);
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QVERIFY(WaitUntil([&] { return ArchivedCount(settings) == recs.size(); }));
        QVERIFY(WaitUntil([&] { return window.StatusPanelArchive->text() == QLatin1String("Archived"); }));
        QVERIFY2(window.StatusPanelArchive->toolTip().contains(settings.Describe()),
                 qPrintable(window.StatusPanelArchive->toolTip()));

        const QMap<QByteArray, QByteArray> archived = ArchivedFiles(settings);
        QCOMPARE(archived.size(), recs.size());
        for (const SpliceRecord &rec : recs)
            QCOMPARE(archived.value(rec.fileName), ReadFile(f.RecPath(rec)));
        QVERIFY(f.errors.messages.isEmpty());
    }

    // A value holding "END" ends the data answer early and the record is
    // saved there; the real "END" saves it again, whole. The archive gets
    // the whole file only, not the cut one beside it as a conflict.
    void recordSavedTwiceArchivedOnce()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        QList<SpliceRecord> recs = Records(2);
        recs[0].data.prepend("FiberType=BEND");
        Simulator sim({}, SimulatorScript(recs));
        UseArchive(f, sim.device(), settings);
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QVERIFY(WaitUntil([&] { return ArchivedCount(settings) >= 2; }));
        Settle(300);
        QCOMPARE(TArchive(settings).Status().conflicts, 0);
        const QMap<QByteArray, QByteArray> archived = ArchivedFiles(settings);
        QCOMPARE(archived.size(), 2);
        QCOMPARE(archived.value(recs[0].fileName), RecordFileBytes(recs[0]));
        QCOMPARE(archived.value(recs[0].fileName), ReadFile(f.RecPath(recs[0])));
    }

    // With the server away the files are saved as always and the records
    // wait, shown in the status bar; closing the program loses none of
    // them, and the next start sends them once the server is back.
    void recordsWaitForTheServer()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        PgServer *server = m_backends.Server();
        WindowFixture f;
        const QList<SpliceRecord> recs = Records(3);
        Simulator sim({}, SimulatorScript(recs));
        UseArchive(f, sim.device(), settings);
        server->stop();
        {
            TFrmMain window(f.folders());
            QVERIFY(FetchAll(window));
            for (const SpliceRecord &rec : recs)
                QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
            QVERIFY(WaitUntil([&] { return window.StatusPanelArchive->text() == QLatin1String("3 records to archive"); }));
            QVERIFY(WaitUntil([&] { return !window.StatusPanelArchive->styleSheet().isEmpty(); }));
            QVERIFY2(window.StatusPanelArchive->toolTip().contains(settings.database),
                     qPrintable(window.StatusPanelArchive->toolTip()));
        }
        QVERIFY2(server->start(), qPrintable(server->error()));
        TFrmMain window(f.folders());
        QVERIFY(WaitUntil([&] { return ArchivedCount(settings) == recs.size(); }, 15000));
        QVERIFY(WaitUntil([&] { return window.StatusPanelArchive->text() == QLatin1String("Archived"); }));
        QVERIFY(window.StatusPanelArchive->styleSheet().isEmpty());
    }

    // "Archive set" takes effect at once: OK moves the archive, Cancel
    // changes nothing. A setting the archive cannot use never stops
    // start-up; the status bar and box say why nothing is archived.
    void archiveSettings()
    {
        TArchiveSettings first, second;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), first));
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), second));
        WindowFixture f;
        Simulator sim({}, SimulatorScript(Records(2)));
        UseArchive(f, sim.device(), first);
        TFrmMain window(f.folders());
        QVERIFY(window.MISettings->actions().contains(window.MISetArchive));
        QCOMPARE(window.MISetArchive->text(), QStringLiteral("Archive set(&A)"));

        const auto answerDialog = [&](bool ok) {
            return [&, ok](QWidget *modal) {
                auto *dialog = qobject_cast<TFrmArchiveSet *>(modal);
                QVERIFY(dialog);
                dialog->EdtSqliteFile->setText(second.sqliteFile);
                (ok ? dialog->BitBtnOk : dialog->BitBtnCancel)->click();
            };
        };
        {
            ModalAnswer cancel(answerDialog(false));
            window.MISetArchive->trigger();
        }
        QVERIFY(FetchAll(window));
        QVERIFY(WaitUntil([&] { return ArchivedCount(first) == 2; }));
        {
            ModalAnswer ok(answerDialog(true));
            window.MISetArchive->trigger();
        }
        QVERIFY(window.StatusPanelArchive->toolTip().contains(second.sqliteFile));
        QVERIFY(FetchAll(window));
        QVERIFY(WaitUntil([&] { return ArchivedCount(second) == 2; }));
        QVERIFY(f.errors.messages.isEmpty());

        // A setting the archive cannot use: the record waits in the local
        // file's queue, and the status bar says how many and why.
        WindowFixture bad;
        Simulator otherSplicer({}, SimulatorScript(Records(1)));
        bad.UseDevice(otherSplicer.device(), kNoPacing + "[Archive]\nBackend=postgresql\nPort=abc\nSqliteFile="
                                                 + QFile::encodeName(second.sqliteFile) + "\n");
        TFrmMain started(bad.folders());
        QVERIFY(StatusLines(started).join('\n').contains(QLatin1String("Records wait for the archive")));
        QVERIFY(FetchAll(started));
        QVERIFY(WaitUntil([&] { return started.StatusPanelArchive->text() == QLatin1String("1 record to archive"); }));
        QVERIFY2(started.StatusPanelArchive->toolTip().contains(QLatin1String("Port=abc")),
                 qPrintable(started.StatusPanelArchive->toolTip()));
        started.StopArchive();
        TArchiveSettings local = second;
        QCOMPARE(TArchiveQueue(local).Length(), 1);
    }

    // The records table's source switch: the archive's records (also those
    // of other folders), following new ones; back to the folder; refused
    // with a reason when the archive is off.
    void tableSourceSwitch()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        {
            TArchive other(settings);
            for (const SpliceRecord &rec : Records(2, "Other"))
                other.Store(RecordFileBytes(rec), TRecordOrigin{rec.fileName, QStringLiteral("/elsewhere"), {}, {}});
        }
        WindowFixture f;
        Simulator sim({}, SimulatorScript(Records(3)));
        UseArchive(f, sim.device(), settings);
        TFrmMain window(f.folders());
        window.ReportMenu->ShowRecordsTable();
        TFrmRecordsTable *table = window.ReportMenu->RecordsTable();
        QCOMPARE(table->CbBxSource->currentText(), QStringLiteral("Folder"));
        QCOMPARE(table->Model()->rowCount(), 0);

        emit table->CbBxSource->activated(1);
        QCOMPARE(table->ShownSource(), TableSource::Archive);
        QCOMPARE(table->CbBxSource->currentText(), QStringLiteral("Archive"));
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 2; })); // asked on a worker thread

        // What a transfer archives while the table shows the archive
        // appears in it.
        QVERIFY(FetchAll(window));
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 5; }));
        QVERIFY2(table->LblSummary->text().startsWith(QLatin1String("5 ")), qPrintable(table->LblSummary->text()));

        // The exports take the rows the table shows: the archive's.
        QTemporaryDir out;
        const QString csv = out.filePath(QStringLiteral("archive.csv"));
        window.ReportMenu->ExportTo(QStringLiteral("csv"), csv);
        QCOMPARE(ReadFile(csv).count("\r\n"), 1 + 5);
        QVERIFY(ReadFile(csv).contains("Other1"));

        emit table->CbBxSource->activated(0);
        QCOMPARE(table->ShownSource(), TableSource::Folder);
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 3; }));
        QVERIFY(f.errors.messages.isEmpty());

        // Off: the table stays on the folder and the reason is shown.
        TArchiveSettings off = settings;
        off.enabled = false;
        window.ReportMenu->SetArchiveSettings(off);
        emit table->CbBxSource->activated(1);
        QCOMPARE(table->ShownSource(), TableSource::Folder);
        QCOMPARE(table->CbBxSource->currentText(), QStringLiteral("Folder"));
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY2(f.errors.messages.first().contains(QLatin1String("archive is off")),
                 qPrintable(f.errors.messages.first()));
    }

    // "Import folder into archive": the summary says what was stored, a
    // second import finds only duplicates, and a folder that is not there
    // is named in the error.
    void importFolder_data() { backends(); }
    void importFolder()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        WindowFixture f;
        Simulator sim({}, SimulatorScript(Records(3)));
        UseArchive(f, sim.device(), settings);
        TFrmMain window(f.folders());
        QVERIFY(window.ReportMenu->MIReport->actions().contains(window.ReportMenu->MIImportArchive));
        QTemporaryDir folder;
        for (const SpliceRecord &rec : Records(4, "Imported")) {
            QFile file(folder.filePath(QFile::decodeName(rec.fileName)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(RecordFileBytes(rec));
        }

        // The summary box shows once the import is done (the progress
        // dialog before it is left alone).
        const auto import = [&](const QString &dir) {
            QString summary = QStringLiteral("<no summary>");
            QTimer answer;
            connect(&answer, &QTimer::timeout, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    summary = box->text();
                    box->buttons().first()->click();
                }
            });
            answer.start(5);
            window.ReportMenu->ImportFolder(dir);
            WaitUntil([&] { return !window.ReportMenu->Import() && !summary.startsWith('<'); }, 15000);
            return summary;
        };
        QString summary = import(folder.path());
        QVERIFY2(summary.contains(QLatin1String("4 files: 4 stored, 0 already archived, 0 conflicts.")),
                 qPrintable(summary));
        QCOMPARE(ArchivedCount(settings), 4);
        summary = import(folder.path());
        QVERIFY2(summary.contains(QLatin1String("4 files: 0 stored, 4 already archived, 0 conflicts.")),
                 qPrintable(summary));
        QCOMPARE(ArchivedCount(settings), 4);

        const QString missing = folder.filePath(QStringLiteral("gone"));
        window.ReportMenu->ImportFolder(missing);
        QVERIFY(WaitUntil([&] { return !window.ReportMenu->Import(); }));
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY2(f.errors.messages.first().contains(missing), qPrintable(f.errors.messages.first()));
    }
};

QTEST_MAIN(TstWindowArchive)
#include "tst_windowarchive.moc"
