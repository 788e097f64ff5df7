#pragma once
// Parts of an as-built package written while the writer goes on with the
// rest: the closures' PDFs and the workbook are painting and compressing,
// the record files are the disk's, and doing both at once takes about the
// longer of the two instead of their sum. Each part writes its own file;
// the writer adds them to the package when all are done.
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TPackageParts
{
public:
    // `cancel` (may be null) is looked at before each part starts.
    explicit TPackageParts(const std::atomic<bool> *cancel);
    // Parts not started are dropped; those running are waited for, so
    // nothing writes into a package that is going away.
    ~TPackageParts();
    TPackageParts(const TPackageParts &) = delete;
    TPackageParts &operator=(const TPackageParts &) = delete;

    // Runs `write` on a thread of the parts' own; `relative` names the file
    // it writes, for Finish.
    void Start(const QString &relative, std::function<void()> write);
    // Waits for every part. Throws what the first part to fail threw (in
    // the order they were started); else calls `done` with each part's
    // file, in that order.
    void Finish(const std::function<void(const QString &relative)> &done);

private:
    struct TPart
    {
        QString relative;
        std::exception_ptr failure;
    };
    const std::atomic<bool> *m_cancel;
    std::atomic<bool> m_stop{false};
    // Each part writes only its own entry, which stays where it is while
    // the list grows.
    std::vector<std::unique_ptr<TPart>> m_parts;
    QThreadPool m_pool;
};
