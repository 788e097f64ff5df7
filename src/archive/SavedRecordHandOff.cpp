/*
 * Holds one saved record back at a time and submits it when another file is saved, the writer
 * changes or the caller flushes.
 */
#include "SavedRecordHandOff.h"

#include "ArchiveWriter.h"

void TSavedRecordHandOff::SetWriter(TArchiveWriter *writer)
{
    Flush();
    m_writer = writer;
}

void TSavedRecordHandOff::Saved(const QByteArray &fileBytes, const QByteArray &fileName, const QString &folder)
{
    if (!m_writer)
        return;
    const bool wholeCopy = m_last && m_last->fileName == fileName && m_last->folder == folder;
    // The whole copy replaces the partial one, keeping its placement.
    const qint64 noteId = m_writer->Noted(fileBytes, fileName, folder, wholeCopy ? m_last->noteId : 0);
    // Flush empties m_last, so it runs only after wholeCopy and the old note id have been read
    // from it.
    if (!wholeCopy)
        Flush();
    m_last = TSaved{fileBytes, fileName, folder, noteId};
}

void TSavedRecordHandOff::Flush()
{
    if (m_last && m_writer)
        m_writer->Submit(m_last->fileBytes, m_last->fileName, m_last->folder, m_last->noteId);
    m_last.reset();
}
