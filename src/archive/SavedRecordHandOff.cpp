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
    const qint64 noteId = m_writer->Noted(fileName, folder);
    if (m_last && m_last->fileName == fileName && m_last->folder == folder)
        m_writer->Dropped(m_last->noteId); // the whole copy replaces it
    else
        Flush();
    m_last = TSaved{fileBytes, fileName, folder, noteId};
}

void TSavedRecordHandOff::Flush()
{
    if (m_last && m_writer)
        m_writer->Submit(m_last->fileBytes, m_last->fileName, m_last->folder, m_last->noteId);
    m_last.reset();
}
