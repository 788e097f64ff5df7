#pragma once
// What a SOR file (an OTDR trace) that cannot be read throws: one message
// naming the file, the block and the byte offset where reading stopped, so
// the operator can tell a cut download from an instrument's odd file.
#include "AppError.h"

#include <QByteArray>
#include <QString>

class ESorError : public EAppError
{
public:
    // block is the map ("Map") for faults in the file's layout.
    ESorError(const QString &fileName, const QByteArray &block, qint64 offset, const QString &what);
    QByteArray block() const { return m_block; }
    qint64 offset() const { return m_offset; }
    // The reason alone, without the file, block and offset.
    QString reason() const { return m_what; }

private:
    QByteArray m_block;
    qint64 m_offset;
    QString m_what;
};
