/*
 * Surrounds the program under test with things a test controls: private settings folders, a
 * pseudo-terminal or a simulator process as the device, made-up records, and helpers that click
 * and answer dialogs. A list of SpliceRecord serves two ends: SimulatorScript turns it into the
 * simulator's answers, and RecordFileBytes turns each record into file text. WaitUntil, and
 * Pty::read likewise, process events while they wait, so window code in the same thread keeps
 * running.
 */
#include "TestSupport.h"

#include "AppError.h"
#include "CdtInfo.h"
#include "UAddrDef.h"
#include "UMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The old values are read in the initializers, before the body overwrites them. The globals are
// reset because they outlive a test and would carry its state into the next.
IsolatedHome::IsolatedHome() : m_oldXdg(qgetenv("XDG_CONFIG_HOME")), m_oldXdgData(qgetenv("XDG_DATA_HOME"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    // The user's data folder (the archive file, records of an installed
    // program) lies in the fixture too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    CommDev.clear();
    CommBaud = 0;
    CommParity.clear();
    CommStep = FileCount = FileIndex = 0;
    RecFileName.clear();
    RecDir.clear();
    CdtInfo = TCdtInfo{};
}

IsolatedHome::~IsolatedHome()
{
    for (const auto &[name, old] : {std::pair{"XDG_CONFIG_HOME", m_oldXdg}, std::pair{"XDG_DATA_HOME", m_oldXdgData}}) {
        // Null means the variable was not set before, which differs from set but empty.
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
}

QString IsolatedHome::iniPath() const
{
    return SettingsFilePath();
}

void IsolatedHome::writeIni(const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(iniPath()).absolutePath());
    QFile file(iniPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(iniPath()));
}

QByteArray IsolatedHome::readIni() const
{
    QFile file(iniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ErrorRecorder::ErrorRecorder()
{
    SetErrorDisplay([this](const QString &message) { messages.append(message); });
}

ErrorRecorder::~ErrorRecorder()
{
    // The installed function holds this object's address, so it must go before the object does. It
    // is replaced by an empty function, not by an earlier one, so recorders should not overlap.
    SetErrorDisplay({});
}

Pty::Pty()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    // Raw mode turns off echo, line buffering and CR/LF translation, so bytes cross unchanged. The
    // master is non-blocking, which is why write() has to handle EAGAIN.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

// Collects bytes until `until` appears or the time is up; with an empty `until` it takes the full
// time. Whatever arrived is returned either way, possibly with bytes past the marker, so the
// caller has to check it.
QByteArray Pty::read(int timeoutMs, const QByteArray &until)
{
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    while (m_master >= 0 && !deadline.hasExpired()) {
        if (!until.isEmpty() && got.contains(until))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, n);
    }
    return got;
}

// The kernel may accept only part of the bytes, so the loop moves on by what it took. No events
// run while it waits on a full buffer, so a reader in this same thread could not empty it.
void Pty::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_master, data, static_cast<size_t>(left));
        if (n < 0 && errno == EAGAIN) {
            QThread::msleep(1);
            continue;
        }
        if (n < 0)
            qFatal("pty write failed: %s", strerror(errno));
        data += n;
        left -= n;
    }
}

void Pty::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // With -1 a second call does nothing, as when the destructor follows, and the loop in read()
    // ends.
    m_master = -1;
}

Simulator::Simulator(const QStringList &arguments, const QByteArray &script)
{
    QStringList all{QStringLiteral("--log"), logPath()};
    if (!script.isEmpty()) {
        // [REQUEST] headers, then one answer line per line, sent as they are.
        const QString path = m_dir.path() + QStringLiteral("/script.txt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            qFatal("cannot write the script");
        all << QStringLiteral("--script") << path;
    }
    m_process.setProgram(QStringLiteral(SPLICERSIM_PATH));
    m_process.setArguments(all + arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        qFatal("cannot start the simulator");
    QElapsedTimer clock;
    clock.start();
    QByteArray out;
    // The line may arrive in pieces, so output is gathered until a newline or for about 5 seconds.
    // "DEVICE /dev/pts/5" then leaves "/dev/pts/5" after the 7 characters of the prefix.
    while (!out.contains('\n') && clock.elapsed() < 5000) {
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("DEVICE "))
        qFatal("the simulator did not name its device: %s", line.constData());
    m_device = QString::fromLocal8Bit(line.mid(7));
}

Simulator::~Simulator()
{
    stop();
}

void Simulator::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(3000);
}

QList<QPair<qint64, QByteArray>> Simulator::requests() const
{
    QList<QPair<qint64, QByteArray>> result;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Only the first space splits: "1520 FN" gives {1520, "FN"}. Lines without a space, or
    // starting with one, are skipped.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            result.append({line.left(space).toLongLong(), line.mid(space + 1)});
    }
    return result;
}

QByteArray Simulator::requestTexts() const
{
    QList<QByteArray> texts;
    for (const auto &request : requests())
        texts.append(request.second);
    return texts.join(' ');
}

SpliceRecord SpliceRecordOf(const QByteArray &name, const QByteArray &dateTime, const QList<QByteArray> &params)
{
    return {{"Name=" + name, "DateTime=" + dateTime, "END"}, params + QList<QByteArray>{"END"}, {}};
}

QList<SpliceRecord> ThreeRecords()
{
    // The second record holds a CR inside a value, an empty line and a NUL byte. Its length of 20
    // is 15 for "EstimationLoss=", 3 for "0.0", the NUL and the "5"; without it the text would end
    // at the NUL. The literal is split because \05 would read as one octal escape.
    QList<SpliceRecord> recs{
        SpliceRecordOf("7", "2014/03/07 10:22:31",
                       {"FiberType=SM", "EstimationLoss=0.02", "LeftFiberCleaveAngle=0.3", "RightFiberCleaveAngle=0.4",
                        "CoreOffset=0.1", "Arc1Strength=20", "Arc2Time=2000", "ArcCompensationMode=AUTO"}),
        SpliceRecordOf("A1", "2014/03/07 11:05:02",
                       {"FiberType=S\rM", "", QByteArray("EstimationLoss=0.0\0" "5", 20), "CladOffset=0.4",
                        "ArcCompensationValue=-3", "StretchTest=ON"}),
        SpliceRecordOf("Splice-03", "2014/03/09 08:47:15",
                       {"FiberType=MM", "EstimationLoss=0.01", "PushNum=12", "StretchFus=OFF", "FiberPreFusTime=180"}),
    };
    recs[0].fileName = "7_2014-03-07 10-22-31.txt";
    recs[1].fileName = "A1_2014-03-07 11-05-02.txt";
    recs[2].fileName = "Splice-03_2014-03-09 08-47-15.txt";
    return recs;
}

// Record 3 is R3 of 2015/06/03 with loss 0.03. From 10 on the loss gets a third decimal (0.010),
// and above 30 the days no longer exist in June.
QList<SpliceRecord> SimpleRecords(int count)
{
    QList<SpliceRecord> recs;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray day = n.rightJustified(2, '0');
        recs.append({{"Name=R" + n, "DateTime=2015/06/" + day + " 10:00:00", "END"},
                     {"FiberType=SM", "EstimationLoss=0.0" + n, "END"},
                     "R" + n + "_2015-06-" + day + " 10-00-00.txt"});
    }
    return recs;
}

QByteArray PacingSettings(int gapMs, int pauseMs, int timeoutS, bool skip)
{
    return "[Transfer]\nRequestGapMs=" + QByteArray::number(gapMs) + "\nOpenPauseMs=" + QByteArray::number(pauseMs)
        + "\nAnswerTimeoutS=" + QByteArray::number(timeoutS) + "\nSkipSaved=" + (skip ? "1" : "0") + "\n";
}

void WriteBytes(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray RecordFileBytes(const SpliceRecord &record)
{
    QByteArray bytes;
    // CRs inside a line are removed before the CR LF is added, so the value "S\rM" becomes "SM";
    // NUL bytes and empty lines stay.
    for (const QByteArray &line : record.info + record.data)
        bytes += QByteArray(line).replace('\r', QByteArray()) + "\r\n";
    return bytes;
}

// Records are numbered from 1: FI answers with info, FD with data, stray CR and NUL bytes
// included. A given countAnswer replaces the FN answer, so the announced number can differ from
// the records that follow.
QByteArray SimulatorScript(const QList<SpliceRecord> &records, const QList<QByteArray> &countAnswer)
{
    const QList<QByteArray> count =
        countAnswer.isEmpty() ? QList<QByteArray>{"FileNum=" + QByteArray::number(records.size()), "END"} : countAnswer;
    QByteArray script = "[FN]\n" + count.join('\n') + '\n';
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        script += "[FI," + n + "]\n" + records[i].info.join('\n') + '\n';
        script += "[FD," + n + "]\n" + records[i].data.join('\n') + '\n';
    }
    return script;
}

// The condition is tested before the deadline, so a timeout of 0 still checks once. The 1 ms sleep
// keeps the wait from using a whole core.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

qint64 ProcessCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart: 1.7 s user and 0.6 s system give 1000 + 1300 =
    // 2300.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

void Settle(int ms)
{
    // The condition never holds, so events are processed for the whole time.
    WaitUntil([] { return false; }, ms);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one in comparisons.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList FolderEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

const QByteArray kNoPacing = "[Transfer]\nRequestGapMs=0\nOpenPauseMs=0\n";

// moreSettings follows the [Comm] keys directly, so it needs its own section header, as kNoPacing
// has, unless its keys belong to [Comm].
void WindowFixture::UseDevice(const QString &device, const QByteArray &moreSettings) const
{
    home.writeIni("[Comm]\nCommDev=" + QFile::encodeName(device) + "\nBaud=115200\n" + moreSettings);
}

QStringList StatusLines(const TFrmMain &window)
{
    const QString text = window.MemoTmp->toPlainText();
    // Splitting an empty text would give one empty line instead of an empty list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Matches a whole line anywhere in the memo, so one still there from an earlier fetch counts too;
// StatusEndsComplete looks only at the end.
bool StatusSaysComplete(const TFrmMain &window)
{
    return StatusLines(window).contains(QStringLiteral("Get data complete"));
}

bool StatusEndsComplete(const TFrmMain &window)
{
    return window.MemoTmp->toPlainText().endsWith(QLatin1String("Get data complete"));
}

bool FetchAll(TFrmMain &window, int timeoutMs)
{
    window.BitBtnUpload->click();
    return WaitUntil([&] { return StatusSaysComplete(window); }, timeoutMs);
}

// A modal dialog blocks its caller but runs an event loop in which this timer still fires, so
// create the object before the action that opens the dialog. Without an answer function a message
// box gets its first button clicked; other dialogs stay open, so they need one.
ModalAnswer::ModalAnswer(std::function<void(QWidget *modal)> answer) : m_answer(std::move(answer))
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before answering, so an event loop nested in the answer cannot trigger it again;
        // one object answers one dialog.
        m_timer.stop();
        seen = true;
        auto *box = qobject_cast<QMessageBox *>(modal);
        title = modal->windowTitle();
        if (box) {
            text = box->text();
            icon = box->icon();
            for (QAbstractButton *button : box->buttons())
                buttons.append(box->standardButton(button));
        }
        if (m_answer)
            m_answer(modal);
        else if (box)
            box->buttons().first()->click();
    });
    m_timer.start(5);
}

namespace {
// User and group id for both the child process and the files handed to it; they must agree for the
// child to own those files.
constexpr unsigned kUnprivilegedId = 65534;
}

// Runs this same program again and returns its exit code, or -1 if it cannot be copied or started,
// crashes, or takes over 60 seconds. As root it drops user, group and supplementary groups through
// setpriv; otherwise the program runs in place as the current user.
int RunUnprivileged(const QStringList &arguments, QByteArray *output)
{
    QProcess child;
    QString self = QCoreApplication::applicationFilePath();
    // The build folder may lie where the other user cannot reach (a private
    // temporary folder); a copy of the program in a folder open to all can
    // be run from anywhere.
    QTemporaryDir open;
    if (::geteuid() == 0) {
        const QString copy = open.path() + QStringLiteral("/") + QFileInfo(self).fileName();
        if (!QFile::copy(self, copy) || ::chmod(QFile::encodeName(open.path()).constData(), 0755) != 0)
            return -1;
        self = copy;
        child.setProgram(QStringLiteral("setpriv"));
        child.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(kUnprivilegedId),
                                       QStringLiteral("--regid=%1").arg(kUnprivilegedId),
                                       QStringLiteral("--clear-groups"), self}
                           + arguments);
    } else {
        child.setProgram(self);
        child.setArguments(arguments);
    }
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = child.readAllStandardOutput();
    return child.exitCode();
}

void GiveToUnprivileged(const QString &path)
{
    // Changes only the path itself, not a folder's contents. Without root nothing is done, since
    // the child then runs as the same user.
    if (::geteuid() == 0 && ::chown(QFile::encodeName(path).constData(), kUnprivilegedId, kUnprivilegedId) != 0)
        qFatal("chown %s failed: %s", qPrintable(path), strerror(errno));
}
