// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/FileChecks.h"
#include "core/PathHelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPathHelpers : public QObject {
    Q_OBJECT

    // Windows examples are written with "\" and also checked with "/" by
    // translating every backslash.
    static QString slashed(QString s) { return s.replace(QLatin1Char('\\'), QLatin1Char('/')); }

private Q_SLOTS:
    void textRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *rule, const char *in, const char *out) {
            QTest::addRow("%s(%s)", rule, in) << QString::fromLatin1(rule) << QString::fromLatin1(in)
                                              << QString::fromLatin1(out);
        };
        row("FolderOfPath", R"(D:\In\song.wav)", R"(D:\In\)");
        row("FolderOfPath", "song.wav", "");
        row("FolderOfPath", R"(D:\)", R"(D:\)");
        row("FileNameOfPath", R"(D:\In\song.wav)", "song.wav");
        row("FileNameOfPath", R"(D:\In\)", "");
        row("FileNameOfPath", "song.wav", "song.wav");
        row("StripExtension", "my.song.wav", "my.song");
        row("StripExtension", "a.b.c", "a.b");
        row("StripExtension", ".wav", ".wav");
        row("StripExtension", ".hidden", ".hidden");
        row("StripExtension", "README", "README");
        row("StripExtension", "x.", "x");
        row("StripExtension", "", "");
        row("Collapse", R"(C:\a\\b\\\c)", R"(C:\a\b\\c)");
        row("Collapse", R"(D:\Out\\song.m4a)", R"(D:\Out\song.m4a)");
        row("Collapse", "", "");
        row("Collapse", R"(a\\\\b)", R"(a\\b)");
    }

    void textRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/')}) {
            const QString in = sep == QLatin1Char('/') ? slashed(input) : input;
            const QString want = sep == QLatin1Char('/') ? slashed(expected) : expected;
            QString got;
            if (rule == QLatin1String("FolderOfPath")) got = FolderOfPath(in, sep);
            else if (rule == QLatin1String("FileNameOfPath")) got = FileNameOfPath(in, sep);
            else if (rule == QLatin1String("StripExtension")) got = StripExtension(in);
            else got = CollapseBackslashes(in, sep);
            QCOMPARE(got, want);
        }
    }

    // The other separator is an ordinary character to the rules.
    void otherSeparatorIsOrdinary()
    {
        QCOMPARE(FileNameOfPath(QStringLiteral("a/b\\c.wav"), QLatin1Char('\\')), QStringLiteral("c.wav"));
        QCOMPARE(FileNameOfPath(QStringLiteral("a\\b/c.wav"), QLatin1Char('\\')), QStringLiteral("b/c.wav"));
        QCOMPARE(CollapseBackslashes(QStringLiteral("a//b"), QLatin1Char('\\')), QStringLiteral("a//b"));
    }

    // Network paths keep two leading backslashes; "/" paths keep one.
    void leadingSeparators_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("backslashResult");
        QTest::addColumn<QString>("slashResult");
        QTest::newRow("share") << R"(\\srv\\share\\f)" << R"(\\srv\share\f)" << "/srv/share/f";
        QTest::newRow("three") << R"(\\\srv\x)" << R"(\\srv\x)" << "/srv/x";
        QTest::newRow("one") << R"(\x)" << R"(\\x)" << "/x";
        QTest::newRow("only") << R"(\\)" << R"(\\)" << "/";
        QTest::newRow("absolute") << R"(\home\\ann\\\a.wav)" << R"(\\home\ann\\a.wav)" << "/home/ann//a.wav";
    }

    void leadingSeparators()
    {
        QFETCH(QString, input);
        QFETCH(QString, backslashResult);
        QFETCH(QString, slashResult);
        QCOMPARE(CollapseBackslashes(input, QLatin1Char('\\')), backslashResult);
        QCOMPARE(CollapseBackslashes(slashed(input), QLatin1Char('/')), slashResult);
    }

    void platformDefault()
    {
        QCOMPARE(CollapseBackslashes(QStringLiteral("//home//ann/x.m4a")), QStringLiteral("/home/ann/x.m4a"));
        QCOMPARE(FolderOfPath(QStringLiteral("/home/ann/x.wav")), QStringLiteral("/home/ann/"));
    }

    void fileTests()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.wav"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(FileExists(file));
        QVERIFY(FileExists(dir.path()));
        QVERIFY(!FileExists(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!FileExists(QString()));

        QCOMPARE(IsFolder(dir.path()), std::optional<bool>(true));
        QCOMPARE(IsFolder(file), std::optional<bool>(false));
        QVERIFY(!IsFolder(dir.filePath(QStringLiteral("missing"))).has_value());
        QVERIFY(!IsFolder(QString()).has_value());
        QVERIFY(IsFolder(QString()) != std::optional<bool>(true));
    }

    void writeFileIfMissing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tool"));
        WriteFileIfMissing(QByteArray("abc"), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc"));
        f.close();
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                             | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // Never overwritten, longer or shorter.
        WriteFileIfMissing(QByteArray("longer content"), file);
        WriteFileIfMissing(QByteArray("x"), file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("abc"));
    }

    void writeFileIfMissingFailures()
    {
        QTemporaryDir dir;
        try {
            WriteFileIfMissing(QByteArray("x"), dir.filePath(QStringLiteral("no/such/folder/tool")));
            QFAIL("no failure");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(ErrorNumber::PathNotFound));
        }
    }

    // Installed in <prefix>/bin, the program reads its pointers, skin and
    // samples from <prefix>/share/tunemill; in its build folder, from beside
    // itself. A share/tunemill that is no folder, or a program folder that
    // is not a bin/, changes nothing.
    void programDataFolder_data()
    {
        QTest::addColumn<QString>("program");  // relative to a fresh folder
        QTest::addColumn<QStringList>("made"); // folders made there first; "file:" makes a file
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed") << "usr/bin" << QStringList{"usr/bin", "usr/share/tunemill/Samples"}
                                   << "usr/share/tunemill";
        QTest::newRow("installed, a link to bin") << "usr/local/bin/" << QStringList{"usr/local/bin", "usr/local/share/tunemill"}
                                                  << "usr/local/share/tunemill";
        QTest::newRow("build folder") << "build" << QStringList{"build/Samples", "share/tunemill"} << "build";
        QTest::newRow("bin without its files") << "usr/bin" << QStringList{"usr/bin", "usr/share"} << "usr/bin";
        QTest::newRow("a file in their place") << "usr/bin" << QStringList{"usr/bin", "usr/share", "file:usr/share/tunemill"}
                                               << "usr/bin";
    }
    void programDataFolder()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, made);
        QFETCH(QString, expected);
        QTemporaryDir root;
        for (const QString &path : made) {
            if (path.startsWith(QLatin1String("file:"))) {
                QFile file(root.filePath(path.mid(5)));
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(root.filePath(path)));
            }
        }
        QCOMPARE(QDir::cleanPath(ProgramDataFolder(root.filePath(program))), QDir::cleanPath(root.filePath(expected)));
    }
};

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "test_path_helpers.moc"
