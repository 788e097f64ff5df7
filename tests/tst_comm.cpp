// The serial component against a pseudo-terminal: opening by path, the line
// settings the device ends up with, writing, a closed port, a far end that
// goes away, and input left over from before the open.
#include "AppError.h"
#include "TComm.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The line settings of the device as the kernel holds them.
termios LineSettings(const QString &path)
{
    termios tio{};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        qFatal("cannot open %s", qPrintable(path));
    ::tcgetattr(fd, &tio);
    ::close(fd);
    return tio;
}

void Open(TComm &comm, const QString &device, int baud = 57600)
{
    comm.CommName = device;
    comm.BaudRate = baud;
    comm.XonChar = 23;
    comm.XoffChar = 25;
    comm.StartComm();
}

} // namespace

class TstComm : public QObject
{
    Q_OBJECT
private slots:
    void lineSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("speed");
        QTest::newRow("9600") << 9600 << int(B9600);
        QTest::newRow("57600") << 57600 << int(B57600);
        QTest::newRow("115200") << 115200 << int(B115200);
    }
    void lineSettings()
    {
        QFETCH(int, baud);
        QFETCH(int, speed);
        Pty pty;
        // Start from a line set up the opposite way, so every setting below
        // has to be made by the open.
        {
            termios tio = LineSettings(pty.slavePath());
            tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
            tio.c_iflag |= IXON | IXOFF | IXANY;
            ::cfsetspeed(&tio, B1200);
            const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
            ::tcsetattr(fd, TCSANOW, &tio);
            ::close(fd);
        }
        TComm comm;
        Open(comm, pty.slavePath(), baud);
        QVERIFY(comm.isOpen());
        const termios tio = LineSettings(pty.slavePath());
        QCOMPARE(int(::cfgetospeed(&tio)), speed);
        QCOMPARE(int(::cfgetispeed(&tio)), speed);
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(tio.c_cflag & CSTOPB, tcflag_t(0));
        QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
        QCOMPARE(tio.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
        QCOMPARE(tio.c_iflag & INPCK, tcflag_t(0));
        // Binary: no line editing, no end-of-file character, no translation.
        QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
        QCOMPARE(tio.c_iflag & (ICRNL | INLCR | IGNCR), tcflag_t(0));
        QCOMPARE(int(tio.c_cc[VSTART]), 23);
        QCOMPARE(int(tio.c_cc[VSTOP]), 25);
    }

    void writeArrivesAndReadsCome()
    {
        Pty pty;
        TComm comm;
        QSignalSpy lost(&comm, &TComm::OnLineLost);
        Open(comm, pty.slavePath());
        QVERIFY(comm.WriteCommData(QByteArrayLiteral("FN\r\n")));
        QCOMPARE(pty.read(3000, "FN\r\n"), QByteArrayLiteral("FN\r\n"));

        QByteArray received;
        connect(&comm, &TComm::OnReceiveData, this, [&](const QByteArray &chunk) { received += chunk; });
        const QByteArray answer("FileNum=3\r\nEND\r\n\x00\xff", 18);
        pty.write(answer);
        QVERIFY(WaitUntil([&] { return received.size() >= answer.size(); }));
        QCOMPARE(received, answer);
        QCOMPARE(lost.count(), 0);
    }

    void closedPortWritesNothing()
    {
        Pty pty;
        ErrorRecorder errors;
        TComm comm;
        QVERIFY(!comm.WriteCommData("never opened\r\n"));
        Open(comm, pty.slavePath());
        QVERIFY(!comm.WriteCommData(QByteArray())); // an empty write is refused too
        comm.StopComm();
        QVERIFY(!comm.isOpen());
        QVERIFY(!comm.WriteCommData("FN\r\n"));
        comm.StopComm(); // closing a closed port does nothing
        QCOMPARE(pty.read(200), QByteArray());
        QVERIFY(errors.messages.isEmpty());
    }

    void openFailures()
    {
        Pty pty;
        TComm comm;
        // No such device ("COM1" is looked for as /dev/COM1 on Linux), no name
        // at all, and a second open of an open port.
        for (const QString &name : {QStringLiteral("/nonexistent/ttyS99"), QStringLiteral("COM1"), QString()}) {
            comm.CommName = name;
            QVERIFY_THROWS_EXCEPTION(EAppError, comm.StartComm());
            QVERIFY(!comm.isOpen());
        }
        Open(comm, pty.slavePath());
        QVERIFY_THROWS_EXCEPTION(EAppError, comm.StartComm());
        QVERIFY(comm.isOpen()); // the open port is left as it was
        QVERIFY(comm.WriteCommData("x"));
        QCOMPARE(pty.read(3000, "x"), QByteArrayLiteral("x"));
    }

    void reopens()
    {
        Pty pty;
        TComm comm;
        Open(comm, pty.slavePath());
        comm.StopComm();
        comm.StartComm();
        QVERIFY(comm.WriteCommData("again"));
        QCOMPARE(pty.read(3000, "again"), QByteArrayLiteral("again"));
    }

    void deviceFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        QTest::newRow("Windows name") << QStringLiteral("COM1") << QStringLiteral("COM1");
        QTest::newRow("bare Linux name") << QStringLiteral("ttyUSB0") << QStringLiteral("ttyUSB0");
        QTest::newRow("path") << QStringLiteral("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("pts path") << QStringLiteral("/dev/pts/7") << QStringLiteral("/dev/pts/7");
        QTest::newRow("relative path") << QStringLiteral("dev/x")
                                       << QDir::current().absoluteFilePath(QStringLiteral("dev/x"));
    }
    void deviceFor()
    {
        QFETCH(QString, name);
        QFETCH(QString, device);
        QCOMPARE(TComm::deviceFor(name), device);
    }

    void farEndGoneLeavesProgramIdle()
    {
        Pty pty;
        TComm comm;
        QSignalSpy lost(&comm, &TComm::OnLineLost);
        Open(comm, pty.slavePath());
        QVERIFY(comm.WriteCommData("FN\r\n"));
        QCOMPARE(pty.read(3000, "FN\r\n"), QByteArrayLiteral("FN\r\n"));

        pty.closeMaster();
        QVERIFY(WaitUntil([&] { return lost.count() > 0; }));
        QVERIFY(!comm.isOpen());
        QVERIFY(!comm.WriteCommData("FN\r\n"));

        // A second of event processing must cost next to nothing; a port left
        // open on a dead line spins a whole core.
        const qint64 cpuBefore = ProcessCpuMs();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop; // sleeps while nothing happens
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 cpu = ProcessCpuMs() - cpuBefore;
        qInfo("CPU time over %lld ms after the far end closed: %lld ms", clock.elapsed(), cpu);
        QVERIFY2(cpu < 200, qPrintable(QStringLiteral("%1 ms of CPU in a second").arg(cpu)));
        QCOMPARE(lost.count(), 1);
    }

    void inputBeforeOpenIsDiscarded()
    {
        Pty pty;
        pty.write("stale answer\r\nEND\r\n");
        TComm comm;
        QByteArray received;
        connect(&comm, &TComm::OnReceiveData, this, [&](const QByteArray &chunk) { received += chunk; });
        Open(comm, pty.slavePath());
        pty.write("fresh");
        QVERIFY(WaitUntil([&] { return received.contains("fresh"); }));
        QCOMPARE(received, QByteArrayLiteral("fresh"));
    }
};

QTEST_GUILESS_MAIN(TstComm)
#include "tst_comm.moc"
