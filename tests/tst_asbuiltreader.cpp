// The as-built windows' reader on a real PostgreSQL server: its reads run
// off the window's thread on one connection kept from read to read; a read
// that fails on its own keeps it; a connection the server ended is opened
// afresh without the user seeing a failure.
#include "Archive.h"
#include "ArchiveSupport.h"
#include "AsBuiltReads.h"
#include "JobStore.h"
#include "PgServer.h"
#include "WindowArchiveReader.h"

#include <QThread>
#include <QtTest>

class TstAsBuiltReader : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    static qint64 BackendPid(TWindowArchiveReader &reader)
    {
        qint64 pid = 0;
        const QThread *window = QThread::currentThread();
        reader.Read(nullptr, QStringLiteral("Reading..."), [&](TArchive &archive) {
            if (QThread::currentThread() != window)
                pid = archive.Connection().Scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        });
        return pid;
    }

private slots:
    void keepsItsConnection()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        TWindowArchiveReader reader;
        reader.SetSettings(settings);
        const qint64 first = BackendPid(reader);
        QVERIFY2(first > 0, "the read ran on the window's thread");
        QCOMPARE(BackendPid(reader), first);

        // A job that is not there: the read's own failure, told as it is;
        // the connection still answers and stays.
        try {
            reader.Read(nullptr, QStringLiteral("Reading..."),
                        [](TArchive &archive) { ReadDashboardFigures(archive.Connection(), QStringLiteral("Nope")); });
            QFAIL("a job that is not there was read");
        } catch (const EJobMissing &) {
        }
        QCOMPARE(BackendPid(reader), first);

        // The server ends the session (a restart, a network that dropped
        // it): the next read opens another and answers.
        const QString ended = m_backends.Server()->psql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(first));
        QVERIFY2(ended.contains(QLatin1Char('t')), qPrintable(ended));
        const qint64 second = BackendPid(reader);
        QVERIFY(second > 0 && second != first);
        QCOMPARE(BackendPid(reader), second);

        // Closing lets the session go; a later read opens one.
        reader.Close();
        QVERIFY(BackendPid(reader) != second);
    }
};

QTEST_MAIN(TstAsBuiltReader)
#include "tst_asbuiltreader.moc"
