// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Failure.h"
#include "core/files/FileChecks.h"
#include "core/files/FileNameBytes.h"
#include "core/files/PathHelpers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The class holds the tests of the path helpers. QtTest runs each slot once for every row that its
// "_data" slot of the same name adds.
class TestPathHelpers : public QObject {
    Q_OBJECT

    // Windows examples are written with "\" and also checked with "/" by
    // translating every backslash.
    static QString slashed(QString s) { return s.replace(QLatin1Char('\\'), QLatin1Char('/')); }

private Q_SLOTS:
    // Each row names a rule, an input and the expected result, all written with "\". textRules
    // runs the rule once with that text and once with every backslash turned to "/". The row label
    // joins rule and input, for example "StripExtension(a.b.c)".
    void textRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *rule, const char *in, const char *out) {
            QTest::addRow("%s(%s)", rule, in) << QString::fromLatin1(rule) << QString::fromLatin1(in)
                                              << QString::fromLatin1(out);
        };
        // FolderOfPath keeps the trailing separator. "D:\In\song.wav" gives "D:\In\", a bare name
        // gives empty text, and a root such as "D:\" comes back whole.
        row("FolderOfPath", R"(D:\In\song.wav)", R"(D:\In\)");
        row("FolderOfPath", "song.wav", "");
        row("FolderOfPath", R"(D:\)", R"(D:\)");
        // FileNameOfPath takes the text after the last separator, so a path ending in a separator
        // has an empty file name.
        row("FileNameOfPath", R"(D:\In\song.wav)", "song.wav");
        row("FileNameOfPath", R"(D:\In\)", "");
        row("FileNameOfPath", "song.wav", "song.wav");
        // StripExtension cuts at the last dot only: "a.b.c" gives "a.b". A name whose only dot is
        // its first character keeps it, and "x." loses just the dot.
        row("StripExtension", "my.song.wav", "my.song");
        row("StripExtension", "a.b.c", "a.b");
        row("StripExtension", ".wav", ".wav");
        row("StripExtension", ".hidden", ".hidden");
        row("StripExtension", "README", "README");
        row("StripExtension", "x.", "x");
        row("StripExtension", "", "");
        // Inside a path each pair of separators becomes one and an odd one left over stays. A run
        // of two gives one and a run of three gives two, so "\a\\b\\\c" becomes "\a\b\\c".
        row("Collapse", R"(C:\a\\b\\\c)", R"(C:\a\b\\c)");
        row("Collapse", R"(D:\Out\\song.m4a)", R"(D:\Out\song.m4a)");
        row("Collapse", "", "");
        // A run of four is two pairs, so it gives two.
        row("Collapse", R"(a\\\\b)", R"(a\\b)");
    }

    // Passing the separator as an argument lets one row test both spellings. A rule that only
    // knows one separator fails in one of the two passes.
    void textRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/')}) {
            const QString in = sep == QLatin1Char('/') ? slashed(input) : input;
            const QString want = sep == QLatin1Char('/') ? slashed(expected) : expected;
            QString got;
            // Any rule name not matched here falls through to CollapseBackslashes.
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
        // With "\" as the separator a slash is an ordinary character. "a/b\c.wav" splits at its
        // one backslash, while "a\b/c.wav" keeps "b/c.wav" whole and "a//b" is not collapsed.
        QCOMPARE(FileNameOfPath(QStringLiteral("a/b\\c.wav"), QLatin1Char('\\')), QStringLiteral("c.wav"));
        QCOMPARE(FileNameOfPath(QStringLiteral("a\\b/c.wav"), QLatin1Char('\\')), QStringLiteral("b/c.wav"));
        QCOMPARE(CollapseBackslashes(QStringLiteral("a//b"), QLatin1Char('\\')), QStringLiteral("a//b"));
    }

    // Network paths keep two leading backslashes; "/" paths keep one.
    void leadingSeparators_data()
    {
        // Each input is written with "\". The second column is its result with "\" as the
        // separator, and the third is the result for the slashed input with "/".
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("backslashResult");
        QTest::addColumn<QString>("slashResult");
        QTest::newRow("share") << R"(\\srv\\share\\f)" << R"(\\srv\share\f)" << "/srv/share/f";
        QTest::newRow("three") << R"(\\\srv\x)" << R"(\\srv\x)" << "/srv/x";
        // The leading run differs by separator. With "\" it always ends as two backslashes, so a
        // single one grows to two. With "/" it ends as one slash.
        QTest::newRow("one") << R"(\x)" << R"(\\x)" << "/x";
        QTest::newRow("only") << R"(\\)" << R"(\\)" << "/";
        // After the leading run, inner runs still follow the pair rule: two become one and three
        // become two.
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

    // Called without a separator, both rules treat "/" as the separator here. The leading "//"
    // shrinks to one slash, as in the "/" rows above.
    void platformDefault()
    {
        QCOMPARE(CollapseBackslashes(QStringLiteral("//home//ann/x.m4a")), QStringLiteral("/home/ann/x.m4a"));
        QCOMPARE(FolderOfPath(QStringLiteral("/home/ann/x.wav")), QStringLiteral("/home/ann/"));
    }

    // Names as GNU ls (shell-escape, the default on a terminal) prints
    // them in a UTF-8 locale; each expected text is what ls printed.
    void shellQuoted_data()
    {
        // Each row gives a name, the text ls shows for it, and whether HasUnprintableChars must
        // report it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("unprintable");
        auto row = [](const char *label, const QString &name, const char *expected, bool unprintable = false) {
            QTest::newRow(label) << name << QString::fromUtf8(expected) << unprintable;
        };
        auto utf8 = [](const char *text) { return QString::fromUtf8(text); };
        row("plain", "song.wav", "song.wav");
        // None of these characters makes the name need quotes.
        row("safe punctuation", "a%b+c,d-e.f/g:h]i_j@k", "a%b+c,d-e.f/g:h]i_j@k");
        row("leading dash", "-x", "-x");
        row("accented", utf8("é"), "é");
        row("euro and soft hyphen", utf8("a€\u00ad\u200eb"), "a€\u00ad\u200eb");
        row("no-break space", utf8("\u00a0"), "\u00a0");
        // An empty name shows as two single quotes, so it still reads as one word.
        row("empty", "", "''");
        row("space", "a b", "'a b'");
        row("only a space", " ", "' '");
        // Every one of these characters inside a name puts the whole name in single quotes: "a$b"
        // shows as 'a$b'.
        for (const char *special : {"!", "\"", "$", "&", "(", ")", "*", ";", "<", "=", ">", "?", "[", "\\", "^", "`", "|"})
            QTest::addRow("shell character %s", special)
                << QStringLiteral("a%1b").arg(QLatin1String(special))
                << QStringLiteral("'a%1b'").arg(QLatin1String(special)) << false;
        // "#" and "~" cause quoting only as the first character. A lone brace is quoted, but "{}"
        // and "{a" are not.
        row("hash in front", "#x", "'#x'");
        row("hash later", "x#", "x#");
        row("tilde in front", "~x", "'~x'");
        row("tilde later", "x~", "x~");
        row("brace alone", "{", "'{'");
        row("closing brace alone", "}", "'}'");
        row("braces", "{}", "{}");
        row("brace with more", "{a", "{a");
        // A single quote with nothing else needing quotes puts the name in double quotes.
        row("single quote", "it's", "\"it's\"");
        row("only a single quote", "'", "\"'\"");
        row("two single quotes", "''", "\"''\"");
        row("single quote and space", "it's z", "\"it's z\"");
        row("single quote, non-ASCII", utf8("it'séz"), "\"it'séz\"");
        row("single quote, hash in front", "#'", "\"#'\"");
        // These names get the other form: single quotes, with each ' written as '\''.
        row("single quote, hash later", "it's#z", "'it'\\''s#z'");
        row("single quote, tilde later", "it's~z", "'it'\\''s~z'");
        row("single quote, brace", "{'", "'{'\\'''");
        row("single quote and dollar", "it's$z", "'it'\\''s$z'");
        row("single quote and double quote", "it's\"z", "'it'\\''s\"z'");
        row("double quote", "x\"y", "'x\"y'");
        // A control character leaves the quotes and is written in $'...' with its C escape. For
        // example "a\nb" shows as 'a'$'\n''b'. A run of them shares one $'...', and a name
        // starting with one begins with ''.
        row("newline inside", "a\nb", "'a'$'\\n''b'", true);
        row("newline in front", "\nb", "''$'\\n''b'", true);
        row("newline at the end", "b\n", "'b'$'\\n'", true);
        row("only a newline", "\n", "''$'\\n'", true);
        row("two newlines", "a\n\nb", "'a'$'\\n\\n''b'", true);
        row("letter escapes", "\a\b\f\v", "''$'\\a\\b\\f\\v'", true);
        row("tab", "a\tb", "'a'$'\\t''b'", true);
        // A character with no letter escape shows as three octal digits, so ESC is \033 and DEL is
        // \177.
        row("escape sequence", "\x1b[31mred", "''$'\\033''[31mred'", true);
        row("carriage return and control", "a\rb\x01" "c", "'a'$'\\r''b'$'\\001''c'", true);
        row("delete", "a\x7f" "b", "'a'$'\\177''b'", true);
        row("control, then single quote", "a\x01'", "'a'$'\\001'\\'''", true);
        row("single quote, then newline", "'\n", "''\\'''$'\\n'", true);
        row("single quote, then tab", "it's\tz", "'it'\\''s'$'\\t''z'", true);
        // A non-ASCII character that cannot be shown is written as the octal of its UTF-8 bytes.
        // U+009B is the bytes C2 9B, shown as \302\233.
        row("C1 control", utf8("a\u009bb"), "'a'$'\\302\\233''b'", true);
        row("next line", utf8("a\u0085b"), "'a'$'\\302\\205''b'", true);
        row("line separator", utf8("a\u2028b"), "'a'$'\\342\\200\\250''b'", true);
        row("paragraph separator", utf8("a\u2029b"), "'a'$'\\342\\200\\251''b'", true);
        row("no character", utf8("a\u0378"), "'a'$'\\315\\270'", true);
        // Private-use and tag characters count as printable and pass through without quotes.
        row("private use", utf8("a\U0010fffd"), "a\U0010fffd");
        row("tag character", utf8("a\U000e0001"), "a\U000e0001");
        // A name whose bytes are not UTF-8 shows those bytes, as ls shows them.
        row("bytes not UTF-8", NameFromBytes("\xff b\xfe"), "''$'\\377'' b'$'\\376'", true);
    }

    // QuotedIfUnprintable returns the ls form only for names that HasUnprintableChars reports. Any
    // other name comes back as it is, even with spaces or shell characters in it.
    void shellQuoted()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(bool, unprintable);
        QCOMPARE(ShellQuoted(name), expected);
        QCOMPARE(HasUnprintableChars(name), unprintable);
        // Spaces and shell characters are ordinary text in a window's row.
        QCOMPARE(QuotedIfUnprintable(name), unprintable ? expected : name);
    }

    // What a shell makes of the quoted text is the name again.
    void shellReadsItBack_data()
    {
        QTest::addColumn<QString>("name");
        // These names are read as UTF-8 and cover spaces, quotes, control bytes and an escape
        // sequence.
        for (const char *name : {"a b", "it's", "it's$z", "a\nb", "\x1b[2J", "'\n'", "x\"y\\z", "a\x01'", "#'"})
            QTest::newRow(name) << QString::fromUtf8(name);
        QTest::newRow("C1 control") << QString::fromUtf8("a\u009bb\u2028");
    }

    // bash runs "printf %s" with the quoted text as its argument, and the output must equal the
    // name. The quoting must therefore survive a real shell, and bash must be on the path.
    void shellReadsItBack()
    {
        QFETCH(QString, name);
        QProcess bash;
        bash.start(QStringLiteral("bash"), {"-c", QStringLiteral("printf %s ") + ShellQuoted(name)});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), name);
    }

    // FileExists is true for a file and for a folder. It is false for a missing path and for an
    // empty one.
    void fileTests()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.wav"));
        QFile f(file);
        // Opening for writing and closing makes an empty file.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(FileExists(file));
        QVERIFY(FileExists(dir.path()));
        QVERIFY(!FileExists(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!FileExists(QString()));

        // IsFolder answers true or false only for a path that exists. A missing or empty path
        // gives no value, which never compares equal to true.
        QCOMPARE(IsFolder(dir.path()), std::optional<bool>(true));
        QCOMPARE(IsFolder(file), std::optional<bool>(false));
        QVERIFY(!IsFolder(dir.filePath(QStringLiteral("missing"))).has_value());
        QVERIFY(!IsFolder(QString()).has_value());
        QVERIFY(IsFolder(QString()) != std::optional<bool>(true));
    }

    // A path's real place: links resolved as far as the path exists, and
    // for folders that are gone, the nearest existing one's real path with
    // the rest as given, so a result's record of a file in a folder renamed
    // since still names where it was. RealPaths gives the same for each
    // spelling of a path, of a file or of a folder.
    void realPlaces()
    {
        QTemporaryDir dir;
        // The temporary folder is compared through its canonical path, because the keys resolve
        // links in every part that exists.
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("music/album"))));
        // "link" points at "music", so "link/album" resolves to ".../music/album".
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("music")), dir.filePath(QStringLiteral("link"))));
        QCOMPARE(RealFolderKey(dir.filePath(QStringLiteral("link/album"))), real + QStringLiteral("/music/album"));
        // "gone" does not exist. The key is the real path of the nearest existing folder, "music"
        // reached through the link, with "gone/deeper" added as given.
        QCOMPARE(RealFolderKey(dir.filePath(QStringLiteral("link/gone/deeper"))), real + QStringLiteral("/music/gone/deeper"));
        QCOMPARE(RealPathKey(dir.filePath(QStringLiteral("link/gone/song.flac"))),
                 real + QStringLiteral("/music/gone/song.flac"));
        QCOMPARE(RealFolderKey(QStringLiteral("/")), QStringLiteral("/"));
        // No part below the root exists, so the path comes back unchanged.
        QCOMPARE(RealFolderKey(QStringLiteral("/no-such-folder-here/x")), QStringLiteral("/no-such-folder-here/x"));

        RealPaths paths;
        const QString working = QDir::currentPath();
        // The relative spelling "link/album/a.wav" needs the temporary folder as the working
        // folder. It is set back afterwards so later tests see the old one.
        QVERIFY(QDir::setCurrent(dir.path()));
        for (const QString &path :
             {dir.filePath(QStringLiteral("link/album/a.wav")), dir.filePath(QStringLiteral("link/./album/../album/a.wav")),
              dir.filePath(QStringLiteral("link//album/a.wav")), QStringLiteral("link/album/a.wav"),
              dir.filePath(QStringLiteral("music/album/")), dir.filePath(QStringLiteral("link/gone/b.wav")),
              QStringLiteral("/"), dir.filePath(QStringLiteral("link/album/..")), dir.filePath(QStringLiteral("link/."))}) {
            // For every spelling, including ".", "..", doubled slashes, a trailing slash and a
            // relative path, RealPaths must give the same keys as the free functions.
            QCOMPARE(paths.key(path), RealPathKey(path));
            QCOMPARE(paths.folderKey(path), RealFolderKey(path));
        }
        QVERIFY(QDir::setCurrent(working));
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
        // The program folder is "usr/bin" and "usr/share/tunemill" exists, so that folder is the
        // answer.
        QTest::newRow("installed") << "usr/bin" << QStringList{"usr/bin", "usr/share/tunemill/Samples"}
                                   << "usr/share/tunemill";
        // A trailing slash on the program folder still finds "share/tunemill" beside its parent.
        QTest::newRow("installed, a link to bin") << "usr/local/bin/" << QStringList{"usr/local/bin", "usr/local/share/tunemill"}
                                                  << "usr/local/share/tunemill";
        // The program folder is not a "bin", so the program's own folder is the answer even though
        // a "share/tunemill" exists beside it.
        QTest::newRow("build folder") << "build" << QStringList{"build/Samples", "share/tunemill"} << "build";
        QTest::newRow("bin without its files") << "usr/bin" << QStringList{"usr/bin", "usr/share"} << "usr/bin";
        // "share/tunemill" is a file, so the program folder is kept.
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
            // mid(5) drops the "file:" prefix. Opening for writing makes an empty file, which is
            // closed when QFile leaves scope.
            if (path.startsWith(QLatin1String("file:"))) {
                QFile file(root.filePath(path.mid(5)));
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(root.filePath(path)));
            }
        }
        // Both sides pass through cleanPath, so a trailing slash in the row does not matter.
        QCOMPARE(QDir::cleanPath(ProgramDataFolder(root.filePath(program))), QDir::cleanPath(root.filePath(expected)));
    }
};

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "test_path_helpers.moc"
