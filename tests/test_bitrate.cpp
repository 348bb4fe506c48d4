// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/media/BitRate.h"

#include <QtTest>

#include <limits>

// Rates are read from user text in kbps and from probed text in bit/s; the rows pin down rounding,
// accepted spellings and which inputs throw a Failure.
class TestBitRate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("128 k") << "128 k" << 128.0;
        QTest::newRow("abc") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // Spaces, tabs and line feeds are skipped even between digits, so " 1 2 8x" reads as 128;
        // the first other character ends the number.
        QTest::newRow("blanks inside") << " 1 2 8x" << 128.0;
        QTest::newRow("tab and line feed") << "\t1\n2" << 12.0;
        // A carriage return is not skipped: it ends the number at 1.
        QTest::newRow("carriage return ends it") << "1\r2" << 1.0;
        QTest::newRow("-5") << "-5" << -5.0;
        QTest::newRow("+7") << "+7" << 7.0;
        // A blank after the sign is skipped, but a second sign yields 0.
        QTest::newRow("blank after sign") << "- 5" << -5.0;
        QTest::newRow("two signs") << "--5" << 0.0;
        QTest::newRow("second point ends it") << "1.5.3" << 1.5;
        QTest::newRow(".5") << ".5" << 0.5;
        QTest::newRow("point alone") << "." << 0.0;
        QTest::newRow("1e3") << "1e3" << 1000.0;
        QTest::newRow("2E-1") << "2E-1" << 0.2;
        // An 'e' with no digits after it ends the number before it, so "5e" is 5; with no mantissa
        // nothing is read.
        QTest::newRow("exponent without digits") << "5e" << 5.0;
        QTest::newRow("exponent without mantissa") << "e5" << 0.0;
        // Out-of-range exponents give infinity or 0 rather than failing.
        QTest::newRow("huge") << "1e999" << std::numeric_limits<double>::infinity();
        QTest::newRow("tiny") << "1e-999" << 0.0;
        // Only '.' is a decimal point and only ASCII digits count, so full-width digits give 0.
        QTest::newRow("decimal comma ends it") << "1,5" << 1.0;
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << 0.0;
    }

    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(LeadingNumber(text), expected);
    }

    // Every entry of the list is a rate the parser reads, highest first.
    void listedChoices()
    {
        // Starting at INT_MAX lets the first entry pass; each later one must be strictly below the
        // one before, which proves highest-first order with no repeats.
        int previous = std::numeric_limits<int>::max();
        for (const char *choice : BitRateChoices) {
            // getBitRate must read every entry as a positive rate; an entry it cannot parse gives
            // 0 and fails the check.
            const int kbps = getBitRate(QString::fromLatin1(choice));
            QVERIFY2(kbps > 0 && kbps < previous, choice);
            previous = kbps;
        }
    }

    // Typed as people type a rate, a rate of the list names its entry; any
    // other text names none, however near it comes.
    void bitRateChoiceNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("choice"); // empty: none
        QTest::newRow("entry") << "192 kbps" << "192 kbps";
        QTest::newRow("number") << "192" << "192 kbps";
        // Case and blanks around the number and unit do not matter, nor whether the unit is k,
        // kbps, kb/s or kbit/s.
        QTest::newRow("k") << "192k" << "192 kbps";
        QTest::newRow("K and blanks") << " 192 K " << "192 kbps";
        QTest::newRow("blanks around kbps") << " 192 kbps" << "192 kbps";
        QTest::newRow("KBPS joined") << "192KBPS" << "192 kbps";
        QTest::newRow("kb/s") << "320 kb/s" << "320 kbps";
        QTest::newRow("kbit/s") << "8 kbit/s" << "8 kbps";
        QTest::newRow("tab") << "\t64\t" << "64 kbps";
        QTest::newRow("best") << "best" << "";
        // Only rates on the list name an entry: 500 and 150 parse as numbers but are not listed,
        // so no choice is named.
        QTest::newRow("500") << "500" << "";
        QTest::newRow("500 kbps") << "500 kbps" << "";
        QTest::newRow("between entries") << "150 kbps" << "";
        QTest::newRow("zero") << "0" << "";
        QTest::newRow("negative") << "-128" << "";
        // Unlike LeadingNumber, a fraction, blanks between digits, a second number or trailing
        // words make the text name nothing.
        QTest::newRow("fraction") << "192.0" << "";
        QTest::newRow("blank inside") << "1 92" << "";
        QTest::newRow("other unit") << "192 mbps" << "";
        QTest::newRow("two rates") << "128 192" << "";
        QTest::newRow("trailing text") << "128 kbps please" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF19\uFF12") << "";
        QTest::newRow("huge") << "99999999999999999999" << "";
        // A line feed counts as a blank here, so it may sit between the number and its unit.
        QTest::newRow("line feed inside") << "128\nkbps" << "128 kbps";
    }

    void bitRateChoiceNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, choice);
        // An empty expected choice stands for no value, since value_or turns an empty optional
        // into an empty string.
        QCOMPARE(BitRateChoiceNamed(text).value_or(QString()), choice);
    }

    // What messages list: the rates a user may type, lowest first.
    void choicesText()
    {
        QCOMPARE(BitRateChoicesText(),
                 QStringLiteral("8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320"));
    }

    void bitRate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("128 kbps") << "128 kbps" << 128 << false;
        QTest::newRow("8 kbps") << "8 kbps" << 8 << false;
        QTest::newRow("320 KBPS") << "320 KBPS" << 320 << false;
        QTest::newRow("blanks around") << "  96 Kbps  " << 96 << false;
        QTest::newRow("abc") << "abc" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        // Halves round to even: 127.5 and 128.5 both give 128.
        QTest::newRow("127.5 to even") << "127.5 kbps" << 128 << false;
        QTest::newRow("128.5 to even") << "128.5 kbps" << 128 << false;
        // The result must fit 16 bits signed: 32767 and -32768 are the limits, and anything
        // rounding past them, such as 32767.5 to 32768, throws Overflow.
        QTest::newRow("32767") << "32767 kbps" << 32767 << false;
        QTest::newRow("-32768") << "-32768" << -32768 << false;
        QTest::newRow("40000 kbps") << "40000 kbps" << 0 << true;
        QTest::newRow("32767.5 rounds out") << "32767.5" << 0 << true;
        QTest::newRow("-32769") << "-32769" << 0 << true;
        QTest::newRow("huge") << "1e999 kbps" << 0 << true;
    }

    void bitRate()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(bool, overflows);
        // A row passes when the call returns the expected value for a row not marked to overflow,
        // or throws a Failure numbered Overflow for one that is.
        try {
            QCOMPARE(int(getBitRate(text)), expected);
            QVERIFY(!overflows);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::Overflow));
            QVERIFY(overflows);
        }
    }

    void audioBitRateText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("error"); // 0 when none
        const int none = 0, mismatch = ErrorNumber::TypeMismatch, overflow = ErrorNumber::Overflow;
        // The raw text is bit/s; the result is kbit/s rounded half to even with a k appended:
        // 1411200 gives 1411k, 705600 gives 706k, 2500 gives 2k and 3500 gives 4k.
        QTest::newRow("1411200") << "1411200" << 128 << "1411k" << none;
        QTest::newRow("705600") << "705600" << 128 << "706k" << none;
        QTest::newRow("2500 to even") << "2500" << 128 << "2k" << none;
        QTest::newRow("3500 to even") << "3500" << 128 << "4k" << none;
        QTest::newRow("999") << "999" << 128 << "1k" << none;
        QTest::newRow("499") << "499" << 128 << "0k" << none;
        QTest::newRow("128000") << "128000" << 128 << "128k" << none;
        QTest::newRow("blanks around") << " 1411200 " << 128 << "1411k" << none;
        QTest::newRow("1411200.0") << "1411200.0" << 128 << "1411k" << none;
        // Rounded to whole bit/s first: 2500.5 -> 2500 -> 2.5 -> 2.
        QTest::newRow("2500.5") << "2500.5" << 128 << "2k" << none;
        QTest::newRow("3499.5") << "3499.5" << 128 << "4k" << none;
        // Empty, zero, non-numeric and negative text all mean an unknown rate and give the
        // fallback in kbps with k added.
        QTest::newRow("empty") << "" << 128 << "128k" << none;
        QTest::newRow("0") << "0" << 128 << "128k" << none;
        QTest::newRow("abc") << "abc" << 128 << "128k" << none;
        QTest::newRow("negative") << "-5000" << 128 << "128k" << none;
        QTest::newRow("other fallback") << "" << 320 << "320k" << none;
        // Text that starts as a number but is not wholly a plain decimal, whether it has letters,
        // a unit, inner blanks, an exponent or a second value, throws TypeMismatch instead.
        QTest::newRow("12ab") << "12ab" << 128 << "" << mismatch;
        QTest::newRow("with unit") << "1411200 kb/s" << 128 << "" << mismatch;
        QTest::newRow("blank inside") << "1411 200" << 128 << "" << mismatch;
        QTest::newRow("exponent") << "1e6" << 128 << "" << mismatch;
        QTest::newRow("two values") << "1411200 / 1411200" << 128 << "" << mismatch;
        QTest::newRow("32766500") << "32766500" << 128 << "32766k" << none;
        // 32767500 is 32767.5 kbps, which rounds to 32768 and overflows 16 bits; 32766500 rounds
        // down to the even 32766.
        QTest::newRow("32767500 rounds out") << "32767500" << 128 << "" << overflow;
        QTest::newRow("past 32 bits") << "2147483648" << 128 << "" << overflow;
    }

    void audioBitRateText()
    {
        QFETCH(QString, raw);
        QFETCH(int, fallback);
        QFETCH(QString, expected);
        QFETCH(int, error);
        // A row passes when the text matches and no error was expected, or when the thrown Failure
        // carries the expected number; a missing throw fails the check that error is 0.
        try {
            QCOMPARE(AudioBitRateText(raw, qint16(fallback)), expected);
            QCOMPARE(error, 0);
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), error);
        }
    }

    // The input's own rate as MediaInfo reports it for WAV inputs
    // (test_media_info reads these from WavWriter's files), and never more
    // than the encoder makes use of. A fallback that cannot be computed
    // does no harm while the input's rate is known.
    void audioBitRateOrFallback_data()
    {
        QTest::addColumn<QString>("probed");
        QTest::addColumn<QString>("expected");
        // Probed rates above 320 kbps give 320k, while 64000 bit/s stays at 64k.
        QTest::newRow("16-bit stereo 44.1 kHz") << "1411200" << "320k";
        QTest::newRow("16-bit mono 22.05 kHz") << "352800" << "320k";
        QTest::newRow("8-bit mono 8 kHz") << "64000" << "64k";
        QTest::newRow("24-bit stereo 96 kHz") << "4608000" << "320k";
    }

    void audioBitRateOrFallback()
    {
        QFETCH(QString, probed);
        QFETCH(QString, expected);
        // The fallback throws if called, so these rows show that a known rate produces its text
        // with no Failure reaching the test.
        QCOMPARE(AudioBitRateOrFallback(probed, []() -> qint16 { throw Failure(ErrorNumber::Overflow); }), expected);
    }

    // A rate that is not known (what the probe gives for a file that is not
    // audio, or for none) asks for the fallback.
    void unknownRateTakesFallback()
    {
        QCOMPARE(AudioBitRateOrFallback(QString(), [] { return qint16(128); }), QStringLiteral("128k"));
    }
};

QTEST_GUILESS_MAIN(TestBitRate)
#include "test_bitrate.moc"
