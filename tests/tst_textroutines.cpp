// The text routines that take protocol lines and record file names apart,
// and the whole-number conversion.
#include "AppError.h"
#include "UAddrDef.h"

#include <QtTest>

// Qt Test runs each private slot once for every row its partner with the _data suffix adds, so the
// two names must stay paired. A QFETCH must repeat the name and type of an addColumn, and a row
// must stream its values in column order. The slots share no state, so rows can be added or moved
// freely.
class TstTextRoutines : public QObject
{
    Q_OBJECT
private slots:
    void trim_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The space after \x01 ends the hex escape and is itself one of the blanks to trim.
        QTest::newRow("only blanks and controls") << QByteArray(" \t\r\n\x01 ") << QByteArray();
        QTest::newRow("both ends") << QByteArray("\t a b \r\n") << QByteArray("a b");
        QTest::newRow("code 32 and below only") << QByteArray("\x20\x1f" "x\x21") << QByteArray("x\x21");
        // These bytes are negative where char is signed, so a plain signed comparison with 32
        // would strip them. The row requires them to count as 160, 178 and 226.
        QTest::newRow("high bytes kept") << QByteArray("\xa0\xb2\xe2 ") << QByteArray("\xa0\xb2\xe2");
        // The length 3 is needed because QByteArray built from a bare pointer stops at the first
        // NUL and would hold nothing here.
        QTest::newRow("NUL trimmed") << QByteArray("\0a\0", 3) << QByteArray("a");
    }
    void trim()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(Trim(text), expected);
    }

    // Fields count from 1. A number past the last field gives an empty result, the same as a field
    // that is present but empty, so the result alone cannot tell the two apart.
    void getSubField_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("separator");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray u("_");
        QTest::newRow("a_b_c 1") << QByteArray("a_b_c") << u << 1 << QByteArray("a");
        QTest::newRow("a_b_c 2") << QByteArray("a_b_c") << u << 2 << QByteArray("b");
        QTest::newRow("a_b_c 3") << QByteArray("a_b_c") << u << 3 << QByteArray("c");
        QTest::newRow("a_b_c 4") << QByteArray("a_b_c") << u << 4 << QByteArray();
        QTest::newRow("abc 1") << QByteArray("abc") << u << 1 << QByteArray("abc");
        QTest::newRow("abc 2") << QByteArray("abc") << u << 2 << QByteArray();
        // Blanks before a separator stay, blanks after one go.
        QTest::newRow("blanks 1") << QByteArray("  a _ b _ c  ") << u << 1 << QByteArray("a ");
        // Behind the first separator stands " b _ c  ". Its leading blank goes, and the field then
        // runs up to the next separator, which leaves "b " with its trailing blank.
        QTest::newRow("blanks 2") << QByteArray("  a _ b _ c  ") << u << 2 << QByteArray("b ");
        // The last field has no separator behind it, and here the trailing blanks go as well.
        QTest::newRow("blanks 3") << QByteArray("  a _ b _ c  ") << u << 3 << QByteArray("c");
        QTest::newRow("empty field") << QByteArray("a__c") << u << 2 << QByteArray();
        // Adjacent separators are not merged: the empty field between them takes number 2, so c is
        // number 3.
        QTest::newRow("after empty field") << QByteArray("a__c") << u << 3 << QByteArray("c");
        QTest::newRow("trailing separator") << QByteArray("a_") << u << 2 << QByteArray();
        QTest::newRow("leading separator") << QByteArray("_a") << u << 1 << QByteArray();
        QTest::newRow("empty text") << QByteArray() << u << 1 << QByteArray();
        QTest::newRow("other separator") << QByteArray("k=v=w") << QByteArray("=") << 2 << QByteArray("v");
        // A longer separator still skips a single byte after its start.
        QTest::newRow("two-byte separator") << QByteArray("a::b") << QByteArray("::") << 2 << QByteArray(":b");
        // Only the underscore divides the name, so the blank and the dashes stay and the extension
        // remains part of field 2.
        QTest::newRow("record name") << QByteArray("0001_2024-01-02 03-04-05.txt") << u << 2
                                     << QByteArray("2024-01-02 03-04-05.txt");
    }
    void getSubField()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, separator);
        QFETCH(int, n);
        QFETCH(QByteArray, expected);
        QCOMPARE(GetSubField(text, separator, n), expected);
        // GetUnderlineField takes no separator, so it can only be held to the rows that split at
        // an underscore; the "=" and "::" rows skip it.
        if (separator == "_")
            QCOMPARE(GetUnderlineField(text, n), expected);
    }

    // The value is what follows the first equals sign, trimmed at both ends. A line without the
    // sign and a key with nothing after it both give an empty value.
    void getKeyValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("trimmed") << QByteArray("FiberType= SM ") << QByteArray("SM");
        QTest::newRow("no equals") << QByteArray("NoEquals") << QByteArray();
        // GetSubField with "=" and field 2 would stop at the second sign and give only b, so it
        // cannot stand in for GetKeyValue when a value may hold an equals sign.
        QTest::newRow("later equals kept") << QByteArray("a=b=c") << QByteArray("b=c");
        QTest::newRow("empty value") << QByteArray("Key=") << QByteArray();
        QTest::newRow("only equals") << QByteArray("=") << QByteArray();
        QTest::newRow("CR LF dropped") << QByteArray("Name=0001\r\n") << QByteArray("0001");
        QTest::newRow("inner blanks kept") << QByteArray("DateTime=2024/01/02 03:04:05")
                                           << QByteArray("2024/01/02 03:04:05");
        QTest::newRow("key with blanks") << QByteArray(" Loss = 0.02dB") << QByteArray("0.02dB");
    }
    void getKeyValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(GetKeyValue(line), expected);
    }

    // In the row formed by replacement, aab becomes ab and then b, where a single pass would stop
    // at ab. In the longer one, each step moves the a past one b and adds another: babbbb,
    // bbbabbb, bbbbbabb, bbbbbbbab, bbbbbbbbba. It ends because no b is left after the a.
    void replaceAllStr_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("find");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("slashes") << QByteArray("2024/01/02") << QByteArray("/") << QByteArray("-")
                                 << QByteArray("2024-01-02");
        QTest::newRow("colons") << QByteArray("03:04:05") << QByteArray(":") << QByteArray("-")
                                << QByteArray("03-04-05");
        // Dashes are replaced wherever they stand, so the time must be passed without its date:
        // 2024-01-02 would turn into 2024:01:02.
        QTest::newRow("dashes back") << QByteArray("03-04-05") << QByteArray("-") << QByteArray(":")
                                     << QByteArray("03:04:05");
        QTest::newRow("none") << QByteArray("abc") << QByteArray("/") << QByteArray("-") << QByteArray("abc");
        QTest::newRow("all of it") << QByteArray("///") << QByteArray("/") << QByteArray("-")
                                   << QByteArray("---");
        QTest::newRow("empty text") << QByteArray() << QByteArray("/") << QByteArray("-") << QByteArray();
        QTest::newRow("delete") << QByteArray("a-b-c") << QByteArray("-") << QByteArray() << QByteArray("abc");
        // Every search starts again at the beginning, so an occurrence the
        // replacement completes with the text before it is replaced too.
        QTest::newRow("formed by replacement") << QByteArray("aab") << QByteArray("ab") << QByteArray("b")
                                               << QByteArray("b");
        // A longer replacement forms new occurrences further on: each is
        // found by the next search from the start.
        QTest::newRow("longer replacement forms more") << QByteArray("babbbb") << QByteArray("ab")
                                                       << QByteArray("bba") << QByteArray("bbbbbbbbba");
        // A replacement holding the searched text must still end.
        QTest::newRow("replacement holds find") << QByteArray("a-b") << QByteArray("-") << QByteArray("--")
                                                << QByteArray("a--b");
    }
    void replaceAllStr()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, find);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, expected);
        QCOMPARE(ReplaceAllStr(text, find, replacement), expected);
    }

    void strToInt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("baud") << QByteArray("57600") << 57600;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        QTest::newRow("leading blanks") << QByteArray("   9600") << 9600;
        QTest::newRow("plus") << QByteArray("+12") << 12;
        QTest::newRow("minus") << QByteArray("-12") << -12;
        QTest::newRow("blanks then sign") << QByteArray("  -5") << -5;
        QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
        // The literal 2147483648 does not fit a 32-bit int, so writing the minimum directly would
        // give a wider type than the int column accepts. The subtraction stays within int.
        QTest::newRow("min") << QByteArray("-2147483648") << int(-2147483647 - 1);
        // The dollar sign marks hexadecimal: 1 * 16 + 10 = 26.
        QTest::newRow("dollar") << QByteArray("$1A") << 26;
        QTest::newRow("x") << QByteArray("x1f") << 31;
        QTest::newRow("X") << QByteArray("X1F") << 31;
        QTest::newRow("0x") << QByteArray("0x10") << 16;
        QTest::newRow("0X") << QByteArray("0Xff") << 255;
        // The sign comes before the prefix and applies to the converted value, 16.
        QTest::newRow("negative hex") << QByteArray("-$10") << -16;
        QTest::newRow("hex max positive") << QByteArray("$7FFFFFFF") << 2147483647;
        // Hexadecimal may fill all 32 bits.
        QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << -1;
        // The bit pattern is taken as a signed int, so the top bit alone gives the minimum. The
        // same amount in decimal, 2147483648, must fail in strToIntErrors.
        QTest::newRow("hex top bit") << QByteArray("0x80000000") << int(-2147483647 - 1);
    }
    void strToInt()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(StrToInt(text), expected);
        // fromLatin1 turns each byte into one character, so both overloads get the same text and
        // must agree.
        QCOMPARE(StrToInt(QString::fromLatin1(text)), expected);
    }

    // Blanks are accepted in front but not behind, so a value still carrying its line end must be
    // trimmed before conversion, as GetKeyValue does.
    void strToIntErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blanks only") << QByteArray("   ");
        QTest::newRow("trailing blank") << QByteArray("57600 ");
        QTest::newRow("trailing CR") << QByteArray("57600\r");
        QTest::newRow("inner blank") << QByteArray("576 00");
        QTest::newRow("blank after sign") << QByteArray("- 5");
        QTest::newRow("letters") << QByteArray("12x");
        QTest::newRow("word") << QByteArray("fast");
        QTest::newRow("decimal point") << QByteArray("1.5");
        QTest::newRow("sign only") << QByteArray("-");
        QTest::newRow("two signs") << QByteArray("+-1");
        QTest::newRow("prefix only $") << QByteArray("$");
        QTest::newRow("prefix only 0x") << QByteArray("0x");
        // Without a prefix the digits are read as decimal, so F is an error here although x1F
        // converts to 31.
        QTest::newRow("hex digit in decimal") << QByteArray("1F");
        QTest::newRow("bad hex digit") << QByteArray("$1G");
        QTest::newRow("above max") << QByteArray("2147483648");
        QTest::newRow("below min") << QByteArray("-2147483649");
        // This exceeds even 64 bits, so a range check made only after adding up all digits in a
        // 64-bit integer would come too late.
        QTest::newRow("far above") << QByteArray("99999999999999999999");
        QTest::newRow("hex above 32 bits") << QByteArray("$100000000");
        // Only blanks are skipped in front; a tab is not, although Trim removes it.
        QTest::newRow("leading tab") << QByteArray("\t1");
    }
    void strToIntErrors()
    {
        QFETCH(QByteArray, text);
        try {
            const int value = StrToInt(text);
            // Reached only when no exception was thrown; it fails the row and names the number
            // that came back.
            QFAIL(qPrintable(QStringLiteral("converted to %1").arg(value)));
        } catch (const EConvertError &e) {
            // The message must quote the input unchanged between single quotes, so a trailing
            // blank shows as '57600 ' and empty input as ''.
            QVERIFY2(e.message().contains(QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'')),
                     qPrintable(e.message()));
        }
    }

    // What the window shows for bytes from the splicer or the disk.
    void showText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("A1_12-31") << QStringLiteral("A1_12-31");
        // Three bytes per character. The same six bytes also form three valid GBK pairs, so UTF-8
        // has to take precedence when both readings are possible.
        QTest::newRow("UTF-8") << QByteArray("\xe5\x85\x89\xe7\xba\xa4") << QStringLiteral("光纤");
        // Two bytes per character. 0xB9 cannot start a UTF-8 sequence, which rules that reading
        // out.
        QTest::newRow("GBK") << QByteArray("\xb9\xe2\xcf\xcb") << QStringLiteral("光纤");
        QTest::newRow("GBK beside ASCII") << QByteArray("SM\xb5\xa5\xc4\xa3") << QStringLiteral("SM单模");
        // 0xFF is valid in neither encoding, so each byte becomes the character with the same code
        // and three bytes give three characters.
        QTest::newRow("neither: byte by byte") << QByteArray("a\xff\xff") << QStringLiteral("a\u00ff\u00ff");
    }
    void showText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(ShowText(bytes), shown);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc include
// below is needed because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TstTextRoutines)
#include "tst_textroutines.moc"
