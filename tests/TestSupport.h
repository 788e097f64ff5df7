#pragma once
// Shared test fixtures: an isolated home for the settings file and the
// program's folder, a recorder for the error display, a pseudo-terminal, and
// the splicer simulator.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Points the settings file (XDG_CONFIG_HOME) and the program's folder
// (ExeDirOverride) at fresh temporary folders, and resets the program-wide
// variables, for the fixture's lifetime.
class IsolatedHome
{
public:
    IsolatedHome();
    ~IsolatedHome();
    QString configDir() const { return m_config.path(); }
    QString exeDir() const { return m_exe.path() + QLatin1Char('/'); }
    QString recDir() const { return exeDir() + QStringLiteral("Rec/"); }
    QString iniPath() const;
    void writeIni(const QByteArray &content) const;
    QByteArray readIni() const;

private:
    QTemporaryDir m_config;
    QTemporaryDir m_exe;
    QByteArray m_oldXdg;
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

// The simulator's script for the records; the answer to "FN" is
// "FileNum=<count>" and "END" unless another is given.
QByteArray SimulatorScript(const QList<SpliceRecord> &records, const QList<QByteArray> &countAnswer = {});

// Processes events until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// The process's user plus system CPU time in milliseconds.
qint64 ProcessCpuMs();
