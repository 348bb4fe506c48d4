// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/Scramble.h"

#include <QtTest>

// Checks ScrambleText against hand-worked values, and that only the same key undoes it.
class TestScramble : public QObject {
    Q_OBJECT

    static QString key() { return QStringLiteral("marigold"); }
    // Default-constructed and passed to every scramble and unscramble call.
    EventPump noEvents_;

private Q_SLOTS:
    void knownValues()
    {
        // 'a' + 'm' = 97 + 109; 'z' + 'a' wraps: 122 + 97 - 255.
        QCOMPARE(ScrambleText(QStringLiteral("aa"), key(), noEvents_), QString(QChar(206)) + QChar(194));
        QCOMPARE(ScrambleText(QStringLiteral("az"), key(), noEvents_).at(1), QChar(122 + 97)); // 'a' is the key's second letter
        // Each byte is added to its key letter, with 255 taken off when the sum passes 255: C3
        // (195) + 'm' (109) = 304, less 255 gives 49, '1'; BF (191) + 'a' (97) = 288, less 255
        // gives 33, '!'.
        QCOMPARE(ScrambleText(QStringLiteral("\u00ff"), key(), noEvents_), QStringLiteral("1!")); // UTF-8 C3 BF, both wrap
        QCOMPARE(ScrambleText(QString(), key(), noEvents_), QString());
    }

    void roundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QString everyCode;
        // Code 0 is left out; every other one-byte code is covered.
        for (int code = 1; code < 256; ++code)
            everyCode.append(QChar(code));
        QTest::newRow("codes 1 to 255") << everyCode;
        QTest::newRow("sample list") << QStringLiteral("/opt/tunemill/Samples/a.wav|/opt/tunemill/Samples/b.wav");
        QTest::newRow("any name") << QStringLiteral("/home/анна/音楽/🎵 song.wav|/x/ÿ~.wav");
        QTest::newRow("long") << QString(5000, QLatin1Char('z'));
    }

    void roundTrips()
    {
        QFETCH(QString, text);
        const QString scrambled = ScrambleText(text, key(), noEvents_);
        // Whatever the input, emoji included, each scrambled character stays within 1 to 255.
        for (const QChar c : scrambled) {
            QVERIFY(c.unicode() >= 1);
            QVERIFY(c.unicode() <= 255);
        }
        QCOMPARE(UnscrambleText(scrambled, key(), noEvents_), text);
        // A different key of the same length must not give the text back.
        QVERIFY(UnscrambleText(scrambled, QStringLiteral("lavender"), noEvents_) != text);
    }
};

QTEST_GUILESS_MAIN(TestScramble)
#include "test_scramble.moc"
