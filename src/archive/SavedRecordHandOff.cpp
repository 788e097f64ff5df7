#include "SavedRecordHandOff.h"

#include "ArchiveWriter.h"

void TSavedRecordHandOff::SetWriter(TArchiveWriter *writer)
{
    Flush();
    m_writer = writer;
}

void TSavedRecordHandOff::Saved(const QByteArray &fileBytes, const QByteArray &fileName, const QString &folder)
{
    if (m_last && (m_last->fileName != fileName || m_last->folder != folder))
        Flush();
    m_last = TSaved{fileBytes, fileName, folder};
}

void TSavedRecordHandOff::Flush()
{
    if (m_last && m_writer)
        m_writer->Submit(m_last->fileBytes, m_last->fileName, m_last->folder);
    m_last.reset();
}
