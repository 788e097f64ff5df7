#pragma once
// Reads for the as-built windows on one worker thread that keeps its
// connection to the archive from one read to the next: opening one (a
// server's log-in, the schema check) costs more than reading a closure.
// The window keeps painting while a read runs; a note says what it waits
// for once that takes more than a moment. A kept connection that has gone
// (the server restarted, the network dropped) is opened afresh and the read
// made once more; any other failure is thrown to the caller, for Guarded to
// show, and the next read opens a connection of its own.
#include "ArchiveSettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class QWidget;
class TArchive;
class TWindowArchiveWorker;

class TWindowArchiveReader
{
public:
    TWindowArchiveReader();
    // A worker still waiting on the archive is let go; it ends once the
    // archive answers or its bounds run out.
    ~TWindowArchiveReader();
    TWindowArchiveReader(const TWindowArchiveReader &) = delete;
    TWindowArchiveReader &operator=(const TWindowArchiveReader &) = delete;

    // The archive of the next read; the connection kept is closed.
    void SetSettings(const TArchiveSettings &settings);
    // Closes the connection kept (nothing is shown that needs it).
    void Close();

    // Runs `read` on the worker's connection and waits for it, the window's
    // events going on meanwhile. Throws what the read threw, or EAppError
    // when the archive cannot be opened.
    void Read(QWidget *window, const QString &note, const std::function<void(TArchive &)> &read);

private:
    TArchiveSettings m_settings;
    QThread *m_thread = nullptr;
    TWindowArchiveWorker *m_worker = nullptr;
};

// The worker's side: the connection lives and dies on its thread.
class TWindowArchiveWorker : public QObject
{
    Q_OBJECT
public:
    TWindowArchiveWorker();
    ~TWindowArchiveWorker() override;
    void Read(const TArchiveSettings &settings, const std::function<void(TArchive &)> &read);
    void Close();

private:
    std::unique_ptr<TArchive> m_archive;
};
