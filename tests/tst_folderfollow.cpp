// The records table's rows following the record folder: what others change
// there (a record rewritten in place by `cp -f`, moved in, moved out,
// removed) reaches the list and the rows without the program asking, read
// off the window's thread; and records saved while a large folder is still
// being read are all there once it is in.
#include "FolderRecordSource.h"
#include "ReportSupport.h"
#include "TFileList.h"
#include "TestSupport.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

const int kLoss = ReportColumn::OfParam(1);

// Each row as "file name loss", in the list's order.
QStringList Picture(TFolderRecordSource &source)
{
    QStringList rows;
    for (const TReportRow &row : source.Rows({}, {}, 0, 1'000'000))
        rows << QString::fromUtf8(row.Key()) + ' ' + row.Text(kLoss);
    return rows;
}

// What a fresh reading of the folder shows now.
QStringList PictureOnDisk(const QString &dir)
{
    TFolderRecordSource fresh;
    fresh.LoadDirectory(dir);
    return Picture(fresh);
}

void CopyOver(const QString &from, const QString &to)
{
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-f"), from, to}), 0);
}

void Move(const QString &from, const QString &to)
{
    QCOMPARE(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

} // namespace

class TstFolderFollow : public QObject
{
    Q_OBJECT
private slots:
    // Changes made by other programs, with no Update from the program: the
    // rows come to equal a fresh reading of the folder, and they are read
    // in the background, not inside the list's signal.
    void followsChangesMadeByOthers()
    {
        TempFolder dir;
        TempFolder elsewhere;
        const QByteArray a = WriteRecordFile(dir.path(), "A1", "2014/03/07 10:22:31");
        const QByteArray b = WriteRecordFile(dir.path(), "B2", "2014/03/08 08:00:00", {{"EstimationLoss", "0.15"}});
        WriteRecordFile(dir.path(), "C3", "2014/03/09 09:30:00");
        TFileList list;
        list.PointAt(dir.path());
        TFolderRecordSource source;
        QSignalSpy changed(&source, &TRecordSource::Changed);
        // Around the source's own handling of the list's signal.
        qsizetype beforeSource = 0;
        int readInsideSignal = 0;
        connect(&list, &TFileList::OnChange, this, [&] { beforeSource = changed.size(); });
        source.Follow(&list);
        connect(&list, &TFileList::OnChange, this, [&] {
            if (list.LastReadingFollowed() && changed.size() != beforeSource)
                ++readInsideSignal;
        });
        source.WaitUntilLoaded();

        const QString in = dir.path() + '/';
        const QString out = elsewhere.path() + '/';
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"cp -f over a record", [&] {
                 WriteRecordFile(elsewhere.path(), "A1", "2014/03/07 10:22:31", {{"EstimationLoss", "0.30"}});
                 CopyOver(out + QString::fromUtf8(a), in + QString::fromUtf8(a));
             }},
            {"rewritten in place again", [&] {
                 WriteRecordFile(dir.path(), "B2", "2014/03/08 08:00:00", {{"EstimationLoss", "0.02"}});
             }},
            {"moved in", [&] {
                 const QByteArray d = WriteRecordFile(elsewhere.path(), "D4", "2014/03/10 10:00:00");
                 Move(out + QString::fromUtf8(d), in + QString::fromUtf8(d));
             }},
            {"moved out", [&] { Move(in + QString::fromUtf8(b), out + QString::fromUtf8(b)); }},
            {"many copied in", [&] {
                 for (int i = 0; i < 300; ++i)
                     WriteRecordFile(dir.path(), "M" + QByteArray::number(i), "2014/03/11 10:00:00",
                                     {{"EstimationLoss", QByteArray::number(i % 9 / 100.0)}});
             }},
            {"removed", [&] { QVERIFY(QFile::remove(in + QString::fromUtf8(a))); }},
        };
        for (const auto &[what, change] : steps) {
            changed.clear();
            change();
            QTRY_VERIFY2(Picture(source) == PictureOnDisk(dir.path()), what);
            QVERIFY2(!changed.isEmpty(), what);
            QCOMPARE(list.Items(), TFileList::ReadDirectory(dir.path()));
        }
        QCOMPARE(readInsideSignal, 0);
    }

    // Records saved one after another, as a transfer saves them, while a
    // folder of thousands is read in the background: every one is in the
    // rows once the reading is done, however the saves and the end of the
    // reading fall. Several runs, so the end of the reading falls between a
    // save and the list's re-read at least once.
    void savedWhileLoading()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.path(), 3000);
        for (int run = 0; run < 6; ++run) {
            TFileList list;
            list.PointAt(dir.path());
            TFolderRecordSource source;
            source.Follow(&list);
            QVERIFY(!source.Busy().isEmpty());
            QList<QByteArray> saved;
            for (int afterLoaded = 0; afterLoaded < 3;) {
                const QByteArray name = "Run" + QByteArray::number(run) + "Saved" + QByteArray::number(saved.size());
                saved << WriteRecordFile(dir.path(), name, "2014/03/10 10:00:00");
                list.Update();
                QCoreApplication::processEvents();
                if (source.Busy().isEmpty())
                    ++afterLoaded;
            }
            source.WaitUntilLoaded();
            TReportFilter filter;
            filter.text = QStringLiteral("Run%1Saved").arg(run);
            QStringList missing;
            const QList<TReportRow> rows = source.Rows(filter, {}, 0, 100'000);
            QSet<QByteArray> shown;
            for (const TReportRow &row : rows)
                shown.insert(row.Key());
            for (const QByteArray &name : saved)
                if (!shown.contains(name))
                    missing << QString::fromUtf8(name);
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("run %1: %2 of %3 saved records missing: %4")
                                                        .arg(run)
                                                        .arg(missing.size())
                                                        .arg(saved.size())
                                                        .arg(missing.join(' '))));
            QCOMPARE(source.TotalCount(), list.Count());
        }
    }
};

QTEST_GUILESS_MAIN(TstFolderFollow)
#include "tst_folderfollow.moc"
