#pragma once
// Shared test fixtures: an isolated home for the settings file and the
// program's folder, a recorder for the error display, a pseudo-terminal, and
// the splicer simulator.
#include "RecordFolder.h"

#include <QByteArray>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

class TFrmMain;

// Points the settings file (XDG_CONFIG_HOME) and the user's data folder
// (XDG_DATA_HOME) at fresh temporary folders, gives a fresh temporary folder
// for the program's folder (folders(), handed to the window), and resets the
// program-wide variables, for the fixture's lifetime.
class IsolatedHome
{
public:
    IsolatedHome();
    ~IsolatedHome();
    QString configDir() const { return m_config.path(); }
    QString exeDir() const { return m_exe.path() + QLatin1Char('/'); }
    QString dataDir() const { return m_data.path() + QLatin1Char('/'); }
    QString recDir() const { return exeDir() + QStringLiteral("Rec/"); }
    TProgramFolders folders() const { return {m_exe.path(), m_data.path()}; }
    QString iniPath() const;
    void writeIni(const QByteArray &content) const;
    QByteArray readIni() const;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_exe;
    QTemporaryDir m_data;
    QByteArray m_oldXdg;
    QByteArray m_oldXdgData;
};

// Collects what would have been shown in error message boxes.
class ErrorRecorder
{
public:
    ErrorRecorder();
    ~ErrorRecorder();
    QStringList messages;
};

// A pseudo-terminal; the program opens slavePath(), the test plays the far end.
class Pty
{
public:
    Pty();
    ~Pty();
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    // Reads what arrives within the time limit, up to (not waiting past) the
    // first time `until` bytes are there.
    QByteArray read(int timeoutMs, const QByteArray &until = {});
    void write(const QByteArray &bytes);
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the far end does not see a hang-up
    QString m_slavePath;
};

// The splicer simulator, started on a pseudo-terminal of its own.
class Simulator
{
public:
    // With a script, the simulator answers from it (see WriteScript) instead
    // of its built-in records.
    explicit Simulator(const QStringList &arguments = {}, const QByteArray &script = {});
    ~Simulator();
    QString device() const { return m_device; }
    QString logPath() const { return m_dir.path() + QStringLiteral("/requests.log"); }
    // Requests received so far as (milliseconds, text).
    QList<QPair<qint64, QByteArray>> requests() const;
    QByteArray requestTexts() const; // "FN FI,1 FD,1 ..."
    QProcess &process() { return m_process; }
    void stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_device;
};

// One record as the splicer holds it: the lines of its info answer and of
// its data answer, "END" lines included where the answer brings them, and
// the name of the file it is saved as, where a test needs it.
struct SpliceRecord
{
    QList<QByteArray> info;
    QList<QByteArray> data;
    QByteArray fileName;
};

// A record file's bytes: every line of both answers followed by CR LF, less
// the CR bytes the splicer put inside lines.
QByteArray RecordFileBytes(const SpliceRecord &record);

// A record from its name, date-time and data lines ("END" is added to both
// answers); fileName is left empty.
SpliceRecord SpliceRecordOf(const QByteArray &name, const QByteArray &dateTime, const QList<QByteArray> &params);
// Three realistic records, saved as "7_2014-03-07 10-22-31.txt",
// "A1_2014-03-07 11-05-02.txt" and "Splice-03_2014-03-09 08-47-15.txt"; the
// second brings an empty line, a NUL inside a value and a stray CR inside a
// line, which the saved file keeps, keeps and drops.
QList<SpliceRecord> ThreeRecords();
// Simple records R1, R2, ... (EstimationLoss 0.0<n>), saved as
// "R<n>_2015-06-<dd> 10-00-00.txt" with dd the two-digit n.
QList<SpliceRecord> SimpleRecords(int count);
// The "Transfer" section of the settings file with these values.
QByteArray PacingSettings(int gapMs, int pauseMs, int timeoutS, bool skip = false);
// Writes a file whole, or stops the test program saying which.
void WriteBytes(const QString &path, const QByteArray &content);

// The simulator's script for the records; the answer to "FN" is
// "FileNum=<count>" and "END" unless another is given.
QByteArray SimulatorScript(const QList<SpliceRecord> &records, const QList<QByteArray> &countAnswer = {});

// Processes events until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Lets events run for a while, to show that something does NOT happen.
void Settle(int ms);

// A file's bytes, or "<missing>" when it cannot be read.
QByteArray ReadFile(const QString &path);
// Everything in the folder, hidden and temporary files included, by name.
QStringList FolderEntries(const QString &dir);

// The isolated folders, the error recorder, and the settings naming the
// device the window opens; the window is made by the test once the device
// exists.
struct WindowFixture
{
    IsolatedHome home;
    ErrorRecorder errors;

    // Writes the settings file: the port section naming the device, then
    // whatever else is given (another section, say).
    void UseDevice(const QString &device, const QByteArray &moreSettings = {}) const;
    TProgramFolders folders() const { return home.folders(); }
    QString RecPath(const QByteArray &fileName) const { return home.recDir() + QString::fromLocal8Bit(fileName); }
    QString RecPath(const SpliceRecord &record) const { return RecPath(record.fileName); }
};

// Settings that take the waiting out of a transfer: requests follow answers
// at once, "FN" follows the open at once.
extern const QByteArray kNoPacing;

// The status box, a line each.
QStringList StatusLines(const TFrmMain &window);
// The status box holds "Get data complete" (somewhere).
bool StatusSaysComplete(const TFrmMain &window);
// The status box's last line is "Get data complete".
bool StatusEndsComplete(const TFrmMain &window);
// "Get data", then waits for the status box to say the transfer completed.
bool FetchAll(TFrmMain &window, int timeoutMs = 15000);

// Answers the next modal window the code opens (a message box, a question,
// the folder chooser) as soon as it shows: by default it presses the message
// box's first button; noted is what a message box showed.
class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QWidget *modal)> answer = {});
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;

private:
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
};

// Runs this test program again as an unprivileged user (nobody, 65534) when
// the test runs as root, so that file permissions hold (root ignores them);
// as another user it runs as that user. Returns the exit status (-1 when it
// could not run) with standard output in `output`.
int RunUnprivileged(const QStringList &arguments, QByteArray *output = nullptr);
// Hands a file or folder to the user RunUnprivileged runs as (when root).
void GiveToUnprivileged(const QString &path);

// The process's user plus system CPU time in milliseconds.
qint64 ProcessCpuMs();
