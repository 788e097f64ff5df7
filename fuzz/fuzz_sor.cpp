// libFuzzer target: the SOR reader on arbitrary bytes, seeded with the
// instruments' own files. Aborts as soon as something that must always
// hold does not:
//  - a file is either read or refused with an ESorError (naming the file and
//    a block, at an offset inside the file), never anything else, and never
//    with a read past the end or an allocation its size does not justify
//    (the sanitizers and libFuzzer's memory limit watch those);
//  - a file that is read writes back, reads again with the same values, a
//    checksum that matches, and writes back to the same bytes.
#include "OtdrReport.h"
#include "SorError.h"
#include "SorReader.h"
#include "SorWriter.h"

#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const char *what)
{
    std::fprintf(stderr, "fuzz_sor: %s\n", what);
    std::abort();
}

// Everything read but the checksum, which writing corrects.
QByteArray Values(TSorTrace trace)
{
    trace.checksum = TSorChecksum{};
    return QJsonDocument(TraceJson(trace)).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = QStringLiteral("fuzz.sor");
    TSorTrace trace;
    try {
        trace = ReadSor(bytes, name);
    } catch (const ESorError &error) {
        if (error.offset() < 0 || error.offset() > bytes.size() || error.block().isEmpty()
            || !error.message().contains(name))
            Broken("an error that does not name file, block and offset");
        return 0;
    }
    const QByteArray written = WriteSor(trace);
    const TSorTrace reread = ReadSor(written, name);
    if (!reread.checksum.Ok())
        Broken("a written file's checksum does not match");
    if (Values(reread) != Values(trace))
        Broken("a written file reads with other values");
    if (WriteSor(reread) != written)
        Broken("a written file writes back to other bytes");
    return 0;
}
