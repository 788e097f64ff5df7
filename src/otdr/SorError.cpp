#include "SorError.h"

namespace {

QString Message(const QString &fileName, const QByteArray &block, qint64 offset, const QString &what)
{
    const QString where = block.isEmpty()
        ? QStringLiteral("at byte %1").arg(offset)
        : QStringLiteral("block %1 at byte %2").arg(QString::fromLatin1(block)).arg(offset);
    return QStringLiteral("Cannot read OTDR trace \"%1\": %2: %3").arg(fileName, where, what);
}

} // namespace

ESorError::ESorError(const QString &fileName, const QByteArray &block, qint64 offset, const QString &what)
    : EAppError(Message(fileName, block, offset, what))
    , m_block(block)
    , m_offset(offset)
    , m_what(what)
{
}
