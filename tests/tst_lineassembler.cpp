// Line assembly: the same bytes, cut into chunks in any way, give the same
// lines; CR is dropped wherever it stands, LF ends a line, NUL is kept, and an
// unfinished line waits for the next chunk.
#include "LineAssembler.h"

#include <QtTest>

#include <stdexcept>

namespace {

using Lines = QList<QByteArray>;

// Feeds the chunks in order and collects the lines they complete.
Lines Assemble(LineAssembler &assembler, const QList<QByteArray> &chunks)
{
    Lines lines;
    for (const QByteArray &chunk : chunks)
        assembler.Feed(chunk, [&](const QByteArray &line) { lines.append(line); });
    return lines;
}

// The bytes cut at the given positions.
QList<QByteArray> CutAt(const QByteArray &bytes, const QList<int> &cuts)
{
    QList<QByteArray> chunks;
    int start = 0;
    for (int cut : cuts) {
        chunks.append(bytes.mid(start, cut - start));
        start = cut;
    }
    chunks.append(bytes.mid(start));
    return chunks;
}

} // namespace

class TstLineAssembler : public QObject
{
    Q_OBJECT
private slots:
    void everyChunkingGivesTheSameLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("pending");

        QTest::newRow("one line") << QByteArray("FileNum=3\r\n") << Lines{"FileNum=3"} << QByteArray();
        QTest::newRow("answer") << QByteArray("Name=A1\r\nDateTime=2014/03/07 11:05:02\r\nEND\r\n")
                                << Lines{"Name=A1", "DateTime=2014/03/07 11:05:02", "END"} << QByteArray();
        QTest::newRow("bare LF ends a line") << QByteArray("a\nb\n") << Lines{"a", "b"} << QByteArray();
        QTest::newRow("CR inside a line is dropped")
            << QByteArray("Fiber\rType=SM\r\r\n") << Lines{"FiberType=SM"} << QByteArray();
        QTest::newRow("lone CR ends nothing") << QByteArray("a\rb\r") << Lines{} << QByteArray("ab");
        QTest::newRow("only CR LF is one empty line") << QByteArray("\r\n") << Lines{""} << QByteArray();
        QTest::newRow("empty lines kept") << QByteArray("\n\r\nx\n\n") << Lines{"", "", "x", ""} << QByteArray();
        QTest::newRow("NUL kept") << QByteArray("Name=A\0B\r\n\0\r\n", 13)
                                  << Lines{QByteArray("Name=A\0B", 8), QByteArray(1, '\0')} << QByteArray();
        QTest::newRow("high bytes kept") << QByteArray("Name=\xb9\xe2\xcf\xcb\r\n")
                                         << Lines{"Name=\xb9\xe2\xcf\xcb"} << QByteArray();
        QTest::newRow("unfinished line waits") << QByteArray("END\r\nFileN") << Lines{"END"} << QByteArray("FileN");
        QTest::newRow("nothing") << QByteArray() << Lines{} << QByteArray();
    }

    // Whole, one byte at a time, every single cut and every pair of cuts
    // (empty chunks included): all give the same lines and leave the same
    // unfinished line.
    void everyChunkingGivesTheSameLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        QFETCH(QByteArray, pending);
        const int n = static_cast<int>(bytes.size());

        QList<QList<int>> chunkings;
        chunkings.append(QList<int>());
        QList<int> everyByte;
        for (int i = 1; i < n; ++i)
            everyByte.append(i);
        chunkings.append(everyByte);
        for (int a = 0; a <= n; ++a)
            for (int b = a; b <= n; ++b)
                chunkings.append(QList<int>{a, b});

        for (const QList<int> &cuts : chunkings) {
            LineAssembler assembler;
            const QList<QByteArray> chunks = CutAt(bytes, cuts);
            const Lines got = Assemble(assembler, chunks);
            QVERIFY2(got == lines && assembler.Pending() == pending,
                     qPrintable(QStringLiteral("chunks %1").arg(QString::fromLatin1(chunks.join('|').toPercentEncoding("|")))));
        }
    }

    void emptyChunkChangesNothing()
    {
        LineAssembler assembler;
        int calls = 0;
        assembler.Feed("Name=", [&](const QByteArray &) { ++calls; });
        assembler.Feed(QByteArray(), [&](const QByteArray &) { ++calls; });
        QCOMPARE(calls, 0);
        QCOMPARE(assembler.Pending(), QByteArray("Name="));
    }

    // Lines are handed over one by one, in order: the handler of the first
    // has run before the second is assembled (the transfer logs, then parses).
    void linesInOrder()
    {
        LineAssembler assembler;
        Lines seen;
        assembler.Feed("a\r\nb\r\nc", [&](const QByteArray &line) { seen.append(line); });
        assembler.Feed("\r\n", [&](const QByteArray &line) { seen.append(line); });
        QCOMPARE(seen, (Lines{"a", "b", "c"}));
    }

    // A failing line stops its chunk: the lines after it, and the unfinished
    // tail, are dropped; the error reaches the caller; the next chunk starts
    // a fresh line.
    void handlerErrorStopsTheChunk()
    {
        LineAssembler assembler;
        Lines seen;
        const auto handler = [&](const QByteArray &line) {
            seen.append(line);
            if (line == "FileNum=abc")
                throw std::runtime_error("bad count");
        };
        assembler.Feed("Name=", handler);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, assembler.Feed("x\r\nFileNum=abc\r\nEND\r\ntail", handler));
        QCOMPARE(seen, (Lines{"Name=x", "FileNum=abc"}));
        QCOMPARE(assembler.Pending(), QByteArray());
        assembler.Feed("END\r\n", handler);
        QCOMPARE(seen, (Lines{"Name=x", "FileNum=abc", "END"}));
    }

    void resetForgetsTheUnfinishedLine()
    {
        LineAssembler assembler;
        Lines seen;
        const auto handler = [&](const QByteArray &line) { seen.append(line); };
        assembler.Feed("Name=half", handler);
        assembler.Reset();
        assembler.Feed("FileNum=3\r\n", handler);
        QCOMPARE(seen, (Lines{"FileNum=3"}));
    }
};

QTEST_GUILESS_MAIN(TstLineAssembler)
#include "tst_lineassembler.moc"
