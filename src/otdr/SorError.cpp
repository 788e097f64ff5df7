#include "SorError.h"

namespace {

QString Message(const QString &fileName, const QByteArray &block, qint64 offset, const QString &what)
{
    // One arg() for all: a file name holding "%1" stays as it is.
    return QStringLiteral("Cannot read OTDR trace \"%1\": block %2 at byte %3: %4")
        .arg(fileName, QString::fromLatin1(block), QString::number(offset), what);
}

} // namespace

ESorError::ESorError(const QString &fileName, const QByteArray &block, qint64 offset, const QString &what)
    : EAppError(Message(fileName, block, offset, what))
    , m_block(block)
    , m_offset(offset)
    , m_what(what)
{
}
