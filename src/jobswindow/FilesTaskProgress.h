#pragma once
// Work on files (importing traces, adding photos) run off the window's
// thread while a modal progress dialog counts the files and can cancel
// between them.
#include <QtGlobal>

#include <atomic>
#include <functional>

class QProgressDialog;

// After every file: the files done and the files in all.
using TFilesProgress = std::function<void(qint64 done, qint64 total)>;

// Runs `work` on a thread of its own, with a cancel flag `progress`'s Cancel
// sets and a progress call that moves `progress`; keeps the window's events
// going until it ends, and rethrows what it threw.
void RunFilesTask(QProgressDialog &progress,
                  const std::function<void(const std::atomic<bool> &cancel, const TFilesProgress &report)> &work);
