/*
 * Runs file-writing jobs on a private thread pool: Start queues one, a job's exception is kept
 * with its entry, and Finish waits, then rethrows the earliest-started failure or reports the
 * files.
 */
#include "PackageParts.h"

#include "PackageStaging.h"

#include <QThread>

TPackageParts::TPackageParts(const std::atomic<bool> *cancel) : m_cancel(cancel)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TPackageParts::~TPackageParts()
{
    // Set before clear, so a job the pool hands out meanwhile returns without writing.
    m_stop = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void TPackageParts::Start(const QString &relative, std::function<void()> write)
{
    m_parts.push_back(std::make_unique<TPart>(TPart{relative, {}}));
    TPart *part = m_parts.back().get();
    m_pool.start([this, part, write = std::move(write)] {
        if (m_stop || (m_cancel && m_cancel->load())) {
            part->failure = std::make_exception_ptr(EPackageCancelled());
            return;
        }
        try {
            write();
        } catch (...) {
            part->failure = std::current_exception();
        }
    });
}

void TPackageParts::Finish(const std::function<void(const QString &relative)> &done)
{
    m_pool.waitForDone();
    // All failures are looked at before the first done, so a failed batch reports no file.
    for (const auto &part : m_parts)
        if (part->failure)
            std::rethrow_exception(part->failure);
    for (const auto &part : m_parts)
        done(part->relative);
    m_parts.clear();
}
