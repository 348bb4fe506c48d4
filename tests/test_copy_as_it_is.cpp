// SPDX-License-Identifier: GPL-3.0-or-later
// Files a device plays copied as they are (--copy-formats): the record
// written into their own tags (core/media/CopiedFormats), the copy proved to
// hold the input's audio (core/encoding/CopyAsItIs), and the program
// placing, finding again and mirroring such copies.
#include "core/files/PathHelpers.h"
#include "core/media/CopiedFormats.h"
#include "core/media/TagRegions.h"
#include "support/CommandLineProgram.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "support/TestTags.h"

#include <QProcess>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Starts the program and waits at most 60 seconds. It gives true only when the program finished in
// time, exited normally and returned 0, so a program that fails to start, hangs or crashes counts
// as failure.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A tone of `seconds`, its pitch telling files apart, in the format the
// name's ending says: MP3 by Debian's ffmpeg (with ID3v2 of `id3Version`, or
// none for 0), anything else by sox.
bool writeTrack(const QString &path, int pitch, int id3Version = 4, double seconds = 1)
{
    // Makes the file's folder first so that the tool can write a path such as
    // lib("Album/song.mp3") before Album exists.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The ending is matched without regard to case, so "LOUD.MP3" goes to ffmpeg. sox takes its
    // format from the ending, and for those files id3Version plays no part.
    if (!path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        return run(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                           QString::number(seconds), "sine", QString::number(pitch)});
    // The title holds non-ASCII letters, so tag comparisons later also cover text that is not
    // plain ASCII.
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          QStringLiteral("sine=frequency=%1:duration=%2").arg(pitch).arg(seconds), "-ac", "2",
                          "-c:a", "libmp3lame", "-f", "mp3", "-metadata", "title=Ünïcode title"};
    // For example, id3Version 3 asks for ID3v2.3, which recordWrittenInPlace checks before and
    // after the record is written.
    if (id3Version == 0)
        arguments << "-write_id3v2" << "0";
    else
        arguments << "-id3v2_version" << QString::number(id3Version);
    // "-y" lets ffmpeg overwrite a file already at the path. The output path must come last.
    return run(QStringLiteral("/usr/bin/ffmpeg"), arguments << "-y" << path);
}

// Every tag TagLib reads of a file but the record.
QStringList tagsOf(const QString &path)
{
    // When TagLib cannot read the file the list stays empty, so two unreadable files compare as
    // equal.
    TagLib::FileRef file(QFile::encodeName(path).constData());
    QStringList tags;
    if (file.isNull())
        return tags;
    // The record's own key is skipped so that a copy holding the record still matches its input.
    // Each tag becomes "KEY=value", with several values joined by " / ".
    for (const auto &[key, values] : file.file()->properties())
        if (key != "TUNEMILL_SOURCE")
            tags << QString::fromStdString(key.to8Bit(true)) + QLatin1Char('=')
                        + QString::fromStdString(values.toString(" / ").to8Bit(true));
    // Sorting lets two lists compare by their content alone.
    tags.sort();
    return tags;
}

// Compares two files through SameUntaggedBytes on read-only descriptors. A file that fails to open
// makes the answer false.
bool sameAudio(const QString &first, const QString &second)
{
    const int a = ::open(QFile::encodeName(first).constData(), O_RDONLY | O_CLOEXEC);
    const int b = ::open(QFile::encodeName(second).constData(), O_RDONLY | O_CLOEXEC);
    // Short-circuiting means SameUntaggedBytes is only reached when both descriptors are valid.
    const bool same = a >= 0 && b >= 0 && SameUntaggedBytes(a, b);
    ::close(a);
    ::close(b);
    return same;
}

// Gives the whole file, or an empty array when the file cannot be opened, so a missing file reads
// as empty.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field is filled with a non-default value, so a round trip through the copy's tag tests
// each field and not just the name.
SourceRecord someRecord(const QString &name)
{
    // A name may hold what a separator would break: "=", a newline.
    return {.name = name, .place = QStringLiteral("0123456789abcdef0123456789abcdef"), .size = 1234,
            .modifiedNs = 1700000000123456789, .rate = QString::fromLatin1(CopiedRate),
            .content = QStringLiteral("ab"), .changedNs = 1700000000123456789, .audio = QStringLiteral("b2:cd"),
            .within = QStringLiteral("Artist/Album")};
}
}

// Each test builds its inputs under Music in dir_ and reads the program's results under dest. init
// empties dir_ before every test function, and temp_ lasts for the whole run.
class TestCopyAsItIs : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the program's TEMP
    QTemporaryDir dir_;

    QString at(const QString &name) const { return dir_.filePath(name); }
    QString lib(const QString &name = {}) const { return at(QStringLiteral("Music/") + name); }
    // Results land below dest/Music/, the input folder's name kept under --out, as the listing in
    // copiedByTheProgram shows.
    QString copy(const QString &name = {}) const { return at(QStringLiteral("dest/Music/") + name); }

    Outcome convert(const QStringList &options)
    {
        // The library folder goes last, after the options. lib() with no name yields the Music
        // folder itself.
        return tunemill(QStringList{"--convert", "--out", at("dest")} + options + QStringList{lib()}, temp_.path());
    }

private Q_SLOTS:
    void init()
    {
        // Removes dir_ together with everything in it. The mkpath below then creates dir_ and an
        // empty dest again, so no test sees another test's files.
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir_.path()}), 0);
        QVERIFY(QDir().mkpath(at("dest")));
    }

    // A format comes only from a real ending on the file's own name: capitals count, while a bare
    // ".mp3" name or an ending on the folder does not.
    void formatsByName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("format"); // empty: none
        QTest::newRow("mp3") << "/m/song.mp3" << "mp3";
        QTest::newRow("ending in capitals") << "/m/SONG.MP3" << "mp3";
        QTest::newRow("flac") << "/m/a.b.flac" << "flac";
        QTest::newRow("ogg: its comments lie in its audio") << "/m/song.ogg" << "";
        QTest::newRow("only an ending") << "/m/.mp3" << "";
        QTest::newRow("an ending in the folder's name") << "/m.mp3/song" << "";
    }

    void formatsByName()
    {
        QFETCH(QString, path);
        QFETCH(QString, format);
        const std::optional<CopiedFormat> found = CopiedFormatOfName(path);
        // A name with no format gives an empty optional, which is compared here as an empty
        // string.
        QCOMPARE(found ? NameOfCopiedFormat(*found) : QString(), format);
    }

    // The record goes into the copy's own tag and comes back whole; its
    // other tags, their version and its audio's bytes stay as they were.
    void recordWrittenInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("id3Version");
        QTest::addColumn<bool>("id3v1");
        QTest::newRow("MP3, ID3v2.4") << "a.mp3" << 4 << false;
        QTest::newRow("MP3, ID3v2.3 stays 2.3") << "a.mp3" << 3 << false;
        QTest::newRow("MP3 without tags") << "a.mp3" << 0 << false;
        QTest::newRow("MP3 with ID3v1 at its end") << "a.mp3" << 4 << true;
        QTest::newRow("FLAC") << "a.flac" << 0 << false;
    }

    void recordWrittenInPlace()
    {
        QFETCH(QString, name);
        QFETCH(int, id3Version);
        QFETCH(bool, id3v1);
        const QString source = at(name);
        // FLAC comes from sox and carries no tags, so the title is set by hand below. That gives
        // both formats a tag for tagsOf to compare.
        QVERIFY(writeTrack(source, 440, id3Version));
        if (name.endsWith(QLatin1String(".flac")))
            QVERIFY(SetTestTag(source, "TITLE", QStringLiteral("Ünïcode title")));
        if (id3v1) {
            // Saves only an ID3v1 tag at the file's end. StripNone keeps the ID3v2 tag that ffmpeg
            // wrote.
            TagLib::MPEG::File file(QFile::encodeName(source).constData());
            file.ID3v1Tag(true)->setArtist("Old Artist");
            QVERIFY(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate));
            QVERIFY(file.hasID3v1Tag());
        }
        // The record goes only into this copy, so source stays a record-free reference for the
        // tag, audio and version checks.
        const QString made = at(QStringLiteral("copy-") + name);
        QVERIFY(QFile::copy(source, made));
        // The version is checked on the input before writing. The same check on the copy
        // afterwards then shows that writing the record kept it.
        if (name.endsWith(QLatin1String(".mp3")) && id3Version != 0) {
            TagLib::MPEG::File file(QFile::encodeName(source).constData());
            QCOMPARE(int(file.ID3v2Tag()->header()->majorVersion()), id3Version);
        }
        const SourceRecord record = someRecord(QStringLiteral("x=y\nz.mp3"));

        // Both reading functions must give back every field, including the "=" and newline in the
        // name.
        QVERIFY(WriteCopyRecord(made, *CopiedFormatOfName(made), record));
        QCOMPARE(ReadCopyRecord(made, *CopiedFormatOfName(made)), record);
        QCOMPARE(RecordOfCopy(made, *CopiedFormatOfName(made)), record);
        // An input that never had a record written yields nothing, not an empty record.
        QVERIFY(!RecordOfCopy(source, *CopiedFormatOfName(source)));
        QCOMPARE(tagsOf(made), tagsOf(source));
        QVERIFY(sameAudio(made, source));
        if (name.endsWith(QLatin1String(".mp3")) && id3Version != 0) {
            TagLib::MPEG::File file(QFile::encodeName(made).constData());
            QCOMPARE(int(file.ID3v2Tag()->header()->majorVersion()), id3Version);
        }
        // Written again, the record is replaced, not added.
        SourceRecord again = record;
        // Only the size changes, so reading back exactly `again` shows the old record was replaced
        // rather than a second one added.
        again.size = 99;
        QVERIFY(WriteCopyRecord(made, *CopiedFormatOfName(made), again));
        QCOMPARE(ReadCopyRecord(made, *CopiedFormatOfName(made)), again);
        QVERIFY(sameAudio(made, source));
    }

    // A changed byte of the audio, or a cut, is no longer the same audio.
    void audioBytesCompared()
    {
        QVERIFY(writeTrack(at("a.mp3"), 440));
        QByteArray bytes = bytesOf(at("a.mp3"));
        WriteTestFile(at("same.mp3"), bytes);
        // XOR with 1 flips the lowest bit of the byte 100 from the end. The length stays the same,
        // so only the content differs.
        bytes[bytes.size() - 100] = char(bytes[bytes.size() - 100] ^ 1);
        WriteTestFile(at("changed.mp3"), bytes);
        // Drops the last byte of the changed bytes, so this file differs from a.mp3 in length as
        // well.
        WriteTestFile(at("cut.mp3"), bytes.chopped(1));
        QVERIFY(sameAudio(at("a.mp3"), at("same.mp3")));
        QVERIFY(!sameAudio(at("a.mp3"), at("changed.mp3")));
        QVERIFY(!sameAudio(at("a.mp3"), at("cut.mp3")));
    }

    // MP3 and FLAC inputs go as they are, under their own endings, "(2)"
    // beside a stranger's file; a WAV named ".mp3" is encoded; a later run
    // finds the copies as it finds results.
    void copiedByTheProgram()
    {
        QVERIFY(writeTrack(lib("Album/song.mp3"), 440));
        QVERIFY(SetTestTag(lib("Album/song.mp3"), "ALBUM", QStringLiteral("First")));
        // ID3v2.3 under a capitalised ending, to check that both the ending's case and the tag
        // version survive copying.
        QVERIFY(writeTrack(lib("Album/LOUD.MP3"), 500, 3));
        QVERIFY(writeTrack(lib("Album/lossless.flac"), 550));
        QVERIFY(writeTrack(lib("Album/tone.wav"), 600));
        // WAV bytes under an ".mp3" name. The expected listing shows the program encodes this one
        // instead of copying it.
        QVERIFY(QFile::copy(lib("Album/tone.wav"), lib("Album/wave.mp3")));
        // Somebody's own file at a copy's name.
        WriteTestFile(copy("Album/lossless.flac"), "not ours");

        // The formats are given in mixed case. The listing expects the stranger's lossless.flac
        // kept, the copy moved to "lossless (2).flac", and both WAV inputs encoded to .m4a.
        const Outcome first = convert({"--keep-folders", "--copy-formats", "MP3,flac"});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QCOMPARE(EntriesBelow(at("dest")),
                 QStringList({"Music/Album/LOUD.MP3", "Music/Album/lossless (2).flac", "Music/Album/lossless.flac",
                              "Music/Album/song.mp3", "Music/Album/tone.m4a", "Music/Album/wave.m4a"}));
        QCOMPARE(bytesOf(copy("Album/lossless.flac")), QByteArray("not ours"));
        // Each copied pair must hold the input's audio and tags, and the log must name both paths
        // shell-quoted.
        for (const auto &[input, output] : {std::pair{"Album/song.mp3", "Album/song.mp3"},
                                           {"Album/LOUD.MP3", "Album/LOUD.MP3"},
                                           {"Album/lossless.flac", "Album/lossless (2).flac"}}) {
            QVERIFY2(sameAudio(lib(input), copy(output)), output);
            QCOMPARE(tagsOf(copy(output)), tagsOf(lib(input)));
            QVERIFY2(first.err.contains(QStringLiteral("copied: %1 -> %2").arg(ShellQuoted(lib(input)), ShellQuoted(copy(output)))),
                     qPrintable(first.err));
        }
        QVERIFY(first.err.contains(QStringLiteral("converted: %1").arg(lib("Album/wave.mp3"))));

        // The formats are now in lower case. The 5 outputs found earlier are the three copies and
        // the two .m4a results.
        const Outcome again = convert({"--keep-folders", "--skip-existing", "--copy-formats", "mp3,flac"});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY2(again.err.contains(QLatin1String("(5 of them earlier)")), qPrintable(again.err));

        // A copy whose input changed since is copied again, in its place.
        QVERIFY(SetTestTag(lib("Album/song.mp3"), "ALBUM", QStringLiteral("Second")));
        // The input's tags changed, so the copy is made again under its old name, and no "(2)"
        // file appears.
        const Outcome retagged = convert({"--keep-folders", "--skip-existing", "--copy-formats", "mp3,flac"});
        QVERIFY2(retagged.exitCode == 0, qPrintable(retagged.err));
        QVERIFY2(retagged.err.contains(QStringLiteral("copied: %1 -> %2").arg(lib("Album/song.mp3"),
                                                                                   copy("Album/song.mp3"))),
                 qPrintable(retagged.err));
        QCOMPARE(tagsOf(copy("Album/song.mp3")), tagsOf(lib("Album/song.mp3")));
        QVERIFY(!QFile::exists(copy("Album/song (2).mp3")));
    }

    // Kept in step by a mirror: encoded results give way to copies and
    // back, a renamed source's copy is made anew and the old one goes, a
    // gone source's copy goes, and a stranger's MP3 stays.
    void mirrorKeepsCopies()
    {
        QVERIFY(writeTrack(lib("a.mp3"), 440));
        QVERIFY(writeTrack(lib("b.mp3"), 500));
        QVERIFY(writeTrack(lib("c.wav"), 600));
        const auto mirror = [this](const QStringList &more) {
            return convert(QStringList{"--mirror"} + more);
        };
        // Without --copy-formats every input is encoded, MP3s included.
        Outcome step = mirror({});
        QVERIFY2(step.exitCode == 0, qPrintable(step.err));
        QCOMPARE(EntriesBelow(copy()), QStringList({"a.m4a", "b.m4a", "c.m4a"}));
        // This file carries no record, so the mirror must treat it as someone else's and leave it.
        QVERIFY(writeTrack(copy("stranger.mp3"), 700));

        // a and b are now copied, their two .m4a results are removed, and c.m4a counts as
        // converted earlier.
        step = mirror({"--copy-formats", "mp3"});
        QVERIFY2(step.exitCode == 0, qPrintable(step.err));
        QVERIFY2(step.err.contains(QLatin1String("0 converted, 2 copied, 0 moved, 0 retagged, 2 removed, 1 converted "
                                                 "earlier, 0 failed")),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(copy()), QStringList({"a.mp3", "b.mp3", "c.m4a", "stranger.mp3"}));

        QVERIFY(QFile::rename(lib("a.mp3"), lib("renamed.mp3")));
        QVERIFY(QFile::remove(lib("b.mp3")));
        // The dry run plans one copy (renamed.mp3) and two removals (the old copies of a and b)
        // for the two inputs left, and the unchanged listing below shows it wrote nothing.
        const Outcome dry = mirror({"--copy-formats", "mp3", "--dry-run"});
        QVERIFY2(dry.err.contains(QLatin1String("Would convert 0, copy 1, move 0, retag 0 and remove 2 of 2 files")),
                 qPrintable(dry.err));
        QCOMPARE(EntriesBelow(copy()), QStringList({"a.mp3", "b.mp3", "c.m4a", "stranger.mp3"}));
        step = mirror({"--copy-formats", "mp3"});
        QVERIFY2(step.exitCode == 0, qPrintable(step.err));
        QCOMPARE(EntriesBelow(copy()), QStringList({"c.m4a", "renamed.mp3", "stranger.mp3"}));
        QVERIFY(sameAudio(lib("renamed.mp3"), copy("renamed.mp3")));

        // Dropping --copy-formats turns the copy back into an encoded result, and the log gives
        // the reason for removing the copy.
        step = mirror({});
        QVERIFY2(step.exitCode == 0, qPrintable(step.err));
        QVERIFY2(step.err.contains(QStringLiteral("removed: '%1': its source's result is '%2' now")
                                       .arg(copy("renamed.mp3"), copy("renamed.m4a"))),
                 qPrintable(step.err));
        QCOMPARE(EntriesBelow(copy()), QStringList({"c.m4a", "renamed.m4a", "stranger.mp3"}));
    }

    // A copy that does not fit fails its row and leaves nothing behind.
    void fullDisk()
    {
        // A 400 KB filesystem, too small for the FLAC below. Mounting it needs root, so otherwise
        // the test is skipped.
        SmallDisk disk(QStringLiteral("400k"));
        if (!disk.isValid())
            QSKIP("mounting a small disk needs root");
        // Noise: about 1 MB even as FLAC.
        QVERIFY(QDir().mkpath(lib()));
        // White noise compresses poorly, so ten seconds of it stays at about 1 MB even as FLAC.
        QVERIFY(run(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", lib("long.flac"), "synth", "10",
                                            "whitenoise"}));
        const Outcome outcome = tunemill({"--convert", "--copy-formats", "flac", "--out", disk.path(), lib()},
                                         temp_.path());
        // A failed file makes the exit code 1. The listing includes hidden and system entries, so
        // even a partly written file would be caught.
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QLatin1String("the file could not be copied: ")), qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(disk.path(), QDir::AllEntries | QDir::Hidden | QDir::System), QStringList());
    }
};

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCopyAsItIs)
#include "test_copy_as_it_is.moc"
