// SPDX-License-Identifier: GPL-3.0-or-later
// Results named from their sources' tags ("--name"): the pattern's rules,
// and the real program naming, finding again and mirroring by them.
#include "core/run/NamePattern.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"
#include "support/TestTags.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Parses a spec such as "TRACKNUMBER=3/12;TITLE=Song" into tags. Empty pairs are skipped, so ""
// gives no tags. The key is the text before the first '=' and the value is everything after it, so
// a value may hold '=', '/' or a line break.
NameTags tagsOf(const QString &spec)
{
    NameTags tags;
    for (const QString &pair : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        tags.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return tags;
}

// A second of a tone by sox, its pitch telling files apart, with tags.
bool writeTrack(const QString &path, int pitch, const NameTags &tags)
{
    // The parent folder is made first so that nested paths such as in/sub/b.flac can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    // sox takes no input (-n) and synthesizes one second of a sine at the given pitch: stereo,
    // 16-bit, 44.1 kHz. The file type follows the path's extension.
    sox.start(QStringLiteral("sox"),
              {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", QString::number(pitch)});
    // A run still going after 60 seconds, or any nonzero exit, counts as failure, and then no tag
    // is written.
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return false;
    // Tags go onto the finished file one at a time, with keys passed as Latin-1. The first tag
    // that fails stops the loop and returns false.
    for (auto tag = tags.cbegin(); tag != tags.cend(); ++tag)
        if (!SetTestTag(path, tag.key().toLatin1().constData(), tag.value()))
            return false;
    return true;
}
}

// Each data-driven slot runs once per row of its _data slot. The command-line tests run the real
// program on sox-made files in a temporary folder.
class TestNamePattern : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a pattern, a tag spec for tagsOf, an input path and the expected name without
    // extension. In "every field", DATE 1999-05-01 yields year 1999, DISCNUMBER 2/2 yields disc 2,
    // and TRACKNUMBER 3/12 padded to width 02 yields "03".
    void render_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString full = "ARTIST=Artist;ALBUMARTIST=Various;ALBUM=Album;TITLE=Song;TRACKNUMBER=3/12;"
                             "DISCNUMBER=2/2;DATE=1999-05-01;GENRE=Rock;COMPOSER=Bach";
        QTest::newRow("every field") << "{albumartist}/{album} ({year})/{disc}-{track:02} {artist} - {title} "
                                        "[{genre}, {composer}]"
                                     << full << "/m/in/x.flac" << "Various/Album (1999)/2-03 Artist - Song [Rock, Bach]";
        // With no tags, the album artist and album take "Unknown …" and the title takes the
        // input's base name. The empty track leaves no leading space before "Take 1".
        QTest::newRow("fallbacks") << "{albumartist}/{album}/{track:02} {title}" << "" << "/m/in/Take 1.wav"
                                   << "Unknown Artist/Unknown Album/Take 1";
        QTest::newRow("album artist falls back to the artist")
            << "{albumartist}" << "ARTIST=Solo" << "/m/a.wav" << "Solo";
        QTest::newRow("a stated fallback") << "{album|Singles}/{title}" << "TITLE=T" << "/m/a.wav" << "Singles/T";
        QTest::newRow("a slash in a tag makes no folder") << "{artist}/{title}" << "ARTIST=AC/DC;TITLE=a/b"
                                                          << "/m/a.wav" << "AC_DC/a_b";
        // Slashes become '_' and a leading dot becomes '_', so no tag can name a parent folder.
        // For example, "../../etc/passwd" becomes ".._.._etc_passwd", which then becomes
        // "_._.._etc_passwd".
        QTest::newRow("a tag never climbs") << "{album}/{title}" << "ALBUM=..;TITLE=../../etc/passwd" << "/m/a.wav"
                                            << "_./_._.._etc_passwd";
        QTest::newRow("hidden and backup names") << "{album}/{title}" << "ALBUM=.hidden;TITLE=~draft" << "/m/a.wav"
                                                 << "_hidden/_draft";
        QTest::newRow("a line break in a tag") << "{title}" << "TITLE=two\nlines" << "/m/a.wav" << "two_lines";
        // The empty {year} would make an empty folder name; that level is dropped rather than kept
        // as "/T".
        QTest::newRow("an empty folder name goes") << "{year}/{title}" << "TITLE=T" << "/m/a.wav" << "T";
        QTest::newRow("nothing left but the input's name") << "{year}" << "" << "/m/Take 2.wav" << "Take 2";
        QTest::newRow("name and folder") << "{folder}/{name}" << full << "/m/Live Set/04 x.flac" << "Live Set/04 x";
        // "{{" and "}}" stand for literal braces around the {title} field.
        QTest::newRow("braces") << "{{{title}}}" << "TITLE=T" << "/m/a.wav" << "{T}";
        // A track that holds no number renders as nothing, so only the '-' and the title remain.
        QTest::newRow("no number in a number tag") << "{track:02}-{title}" << "TRACKNUMBER=A1;TITLE=T" << "/m/a.wav"
                                                   << "-T";
        // The width is a minimum: 123 is longer than 02 and is not cut.
        QTest::newRow("a wide number stays whole") << "{track:02}" << "TRACKNUMBER=123" << "/m/a.wav" << "123";
        // 234 bytes: room for ".flac" and " (99)".
        QTest::newRow("a long title is cut") << "{title}" << "TITLE=" + QString(300, QChar(0x00e9)) << "/m/a.wav"
                                             << QString(117, QChar(0x00e9));
    }
    // QVERIFY2 returns from the slot on failure, so a refused pattern reports its error and is
    // never dereferenced.
    void render()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, tags);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const NamePattern::Parsed parsed = NamePattern::parse(pattern);
        QVERIFY2(parsed.pattern, qPrintable(parsed.error));
        QCOMPARE(parsed.pattern->render(tagsOf(tags), input), expected);
    }

    // Each row gives a pattern that parse must refuse and the start of its error message. Field
    // names are case-sensitive, so {Artist} is unknown.
    void refused_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown field") << "{artist}/{tilte}" << "unknown field '{tilte}'";
        QTest::newRow("field in other case") << "{Artist}" << "unknown field '{Artist}'";
        QTest::newRow("unclosed") << "{artist" << "a '{' without its '}'";
        QTest::newRow("unopened") << "artist}" << "a '}' without its '{'";
        QTest::newRow("width of a text") << "{title:02}" << "'{title:02}' is no number to pad";
        // A width must be two digits from 01 to 09; a single digit such as 2 is refused.
        QTest::newRow("bad width") << "{track:2}" << "'{track:2}' has a width other than 01 to 09";
        QTest::newRow("empty") << "" << "the pattern is empty";
    }
    void refused()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, error);
        const NamePattern::Parsed parsed = NamePattern::parse(pattern);
        QVERIFY(!parsed.pattern);
        // Only the start of the message is compared, so the message may carry more detail after
        // it.
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error));
    }

    // The command line refuses a wrong pattern before anything is done,
    // naming the field.
    void refusedOnTheCommandLine()
    {
        // A real input exists, so the refusal can only come from the misspelled field in the
        // pattern.
        QTemporaryDir temp;
        QVERIFY(writeTrack(temp.filePath("in/a.wav"), 440, {}));
        QVERIFY(QDir().mkpath(temp.filePath("out")));
        const Outcome outcome
            = tunemill({"--convert", "--out", temp.filePath("out"), "--name", "{artist}/{titel}", temp.filePath("in")},
                       temp.path());
        // Exit code 2 is the expected code for a refused pattern.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains("unknown field '{titel}'"), qPrintable(outcome.err));
        // The output folder must stay empty: nothing was converted before the refusal.
        QCOMPARE(Entries(temp.filePath("out")), QStringList{});
    }

    // Results take their names from tags, in folders made for them; two
    // sources of one name get "(2)", and a later run finds each source's
    // own result again whatever the order: the record says whose it is.
    void namedFromTags()
    {
        QTemporaryDir temp;
        // Both sources share these tags and so render to one name. "AC/DC" becomes "AC_DC", and
        // {albumartist} falls back to ARTIST.
        const NameTags same{{"ARTIST", "AC/DC"}, {"ALBUM", "Live"}, {"TITLE", "Song"}, {"TRACKNUMBER", "1"}};
        QVERIFY(writeTrack(temp.filePath("in/a.flac"), 440, same));
        QVERIFY(writeTrack(temp.filePath("in/sub/b.flac"), 550, same));
        // c.wav has no tags, so it falls to "Unknown Artist/Unknown Album" and its own base name
        // "c".
        QVERIFY(writeTrack(temp.filePath("in/c.wav"), 660, {}));
        const QString out = temp.filePath("out");
        QVERIFY(QDir().mkpath(out));
        const QStringList run{"--convert", "--skip-existing", "--out", out, "--name",
                              "{albumartist}/{album}/{track:02} {title}"};
        Outcome outcome = tunemill(run + QStringList{temp.filePath("in")}, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        // One of a and b gets the plain name and the other gets " (2)". The test does not assume
        // which one, so it reads a's result from the log.
        QCOMPARE(EntriesBelow(out), (QStringList{"AC_DC/Live/01 Song (2).m4a", "AC_DC/Live/01 Song.m4a",
                                                 "Unknown Artist/Unknown Album/c.m4a"}));
        // Takes the text after "in/a.flac -> " up to the end of that line: the result path
        // reported for a.
        const QString firstOfA = outcome.err.section("in/a.flac -> ", 1).section('\n', 0, 0);
        QVERIFY(!firstOfA.isEmpty());

        // The files named the other way round: each still finds its own.
        outcome = tunemill(run + QStringList{temp.filePath("in/sub/b.flac"), temp.filePath("in/a.flac"),
                                             temp.filePath("in/c.wav")},
                           temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        // With --skip-existing, all three sources are found as done from the first run.
        QVERIFY2(outcome.err.contains("(3 of them earlier)"), qPrintable(outcome.err));
        // b is named first this time, yet a is still mapped to its own earlier result rather than
        // to the plain name.
        QVERIFY2(outcome.err.contains("in/a.flac -> " + firstOfA), qPrintable(outcome.err));
        // No third result, copy or renamed file appears.
        QCOMPARE(EntriesBelow(out).size(), 3);
    }

    // A mirror named from tags: a changed title moves the result to its
    // new name without an encoder, a gone source's result goes, and
    // nothing else is touched.
    void mirrorNamedFromTags()
    {
        QTemporaryDir temp;
        // The results appear under out/Music/…, so the mirror keeps the input folder's name above
        // the pattern's folders.
        const QString music = temp.filePath("Music");
        QVERIFY(writeTrack(music + "/x/a.flac", 440, {{"ARTIST", "A"}, {"ALBUM", "One"}, {"TITLE", "First"}}));
        QVERIFY(writeTrack(music + "/y/b.flac", 550, {{"ARTIST", "B"}, {"ALBUM", "Two"}, {"TITLE", "Second"}}));
        const QString out = temp.filePath("out");
        QVERIFY(QDir().mkpath(out));
        // This file is not a result of any source and must survive every mirror run.
        WriteTestFile(out + "/Music/A/notes.txt");
        const QStringList run{"--convert", "--mirror", "--out", out, "--name", "{artist}/{album}/{title}", music};
        Outcome outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(out), (QStringList{"Music/A/One/First.m4a", "Music/A/notes.txt",
                                                 "Music/B/Two/Second.m4a"}));

        // Only the title tag changes and the audio stays the same, so the result is expected to be
        // moved rather than encoded again.
        QVERIFY(SetTestTag(music + "/x/a.flac", "TITLE", "Renamed"));
        QVERIFY(QFile::remove(music + "/y/b.flac"));
        outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("moved: '" + out + "/Music/A/One/First.m4a' -> '" + out
                                      + "/Music/A/One/Renamed.m4a'"),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("removed: '" + out + "/Music/B/Two/Second.m4a'"), qPrintable(outcome.err));
        // "0 converted" confirms the rename ran no encoder.
        QVERIFY2(outcome.err.contains("0 converted"), qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(out), (QStringList{"Music/A/One/Renamed.m4a", "Music/A/notes.txt"}));

        // In step: nothing to do.
        outcome = tunemill(run, temp.path());
        // The single remaining result counts as converted earlier, with nothing moved or removed.
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains("1 converted earlier"), qPrintable(outcome.err));

        // New audio and a new title: encoded again under its new name, and
        // its old result goes once the new one stands.
        QVERIFY(writeTrack(music + "/x/a.flac", 660, {{"ARTIST", "A"}, {"ALBUM", "One"}, {"TITLE", "Remastered"}}));
        // The dry run only reports that the old result would go, and why; the files stay as they
        // are.
        outcome = tunemill(run + QStringList{"--dry-run"}, temp.path());
        QVERIFY2(outcome.err.contains("would remove: '" + out + "/Music/A/One/Renamed.m4a': its source's result is '"
                                      + out + "/Music/A/One/Remastered.m4a' now"),
                 qPrintable(outcome.err));
        outcome = tunemill(run, temp.path());
        // The comma keeps "1 converted," from matching "1 converted earlier".
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains("1 converted,") && outcome.err.contains("1 removed"),
                 qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(out), (QStringList{"Music/A/One/Remastered.m4a", "Music/A/notes.txt"}));
    }
};

// Runs the tests with a core application and no widgets.
QTEST_GUILESS_MAIN(TestNamePattern)
#include "test_name_pattern.moc"
