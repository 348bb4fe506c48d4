// SPDX-License-Identifier: GPL-3.0-or-later
// Playlists that still play once their files are converted: the rules of
// one playlist, and the real program writing them beside the results.
#include "core/run/Playlists.h"
#include "support/CommandLineProgram.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// A file that cannot be opened reads as empty bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A written playlist without its third line, which says where it came from.
QByteArray playlistText(const QString &path)
{
    // Splitting on "\n" keeps the empty piece after the final newline, so join restores it. Only a
    // third line with the source marker is dropped.
    QList<QByteArray> lines = readAll(path).split('\n');
    if (lines.size() > 2 && lines[2].startsWith("# tunemill source place="))
        lines.removeAt(2);
    return lines.join('\n');
}

// sox writes a one-second stereo 16-bit sine at 44100 Hz, after the parent folders are made. The
// call fails if sox exits nonzero or runs past 60 seconds.
bool writeWav(const QString &path, int pitch)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine", QString::number(pitch)});
    return sox.waitForFinished(60000) && sox.exitCode() == 0;
}

// Every written playlist starts with this; each test then adds the source playlist's file name and
// a newline.
const QByteArray header = "#EXTM3U\n# made by tunemill from ";
}

class TestPlaylists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each entry as players name files, and what the written one names.
    void entries_data()
    {
        // Each row holds the source playlist, the body expected after the header, and the entries
        // reported as left out. "@" stands for the music folder in the source, and for the
        // temporary folder with a slash in the expected text.
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("relative") << QByteArray("a.flac\nsub/b.wav\n") << QByteArray("A/a.m4a\nA/sub/b.m4a\n")
                                  << QStringList{};
        QTest::newRow("absolute") << QByteArray("@/a.flac\n") << QByteArray("@out/A/a.m4a\n") << QStringList{};
        QTest::newRow("climbing out and back") << QByteArray("../music/./sub/b.wav\n") << QByteArray("A/sub/b.m4a\n")
                                               << QStringList{};
        // The BOM is dropped, CRLF becomes LF, and backslashes act as separators.
        QTest::newRow("Windows separators, CRLF, a BOM")
            << QByteArray("\xef\xbb\xbfsub\\b.wav\r\na.flac\r\n") << QByteArray("A/sub/b.m4a\nA/a.m4a\n")
            << QStringList{};
        // The written file has its own header, so the source's "#EXTM3U" is dropped. An entry with
        // no result loses its #EXTINF line with it, while a plain remark stays before the next
        // entry.
        QTest::newRow("information goes with its entry")
            << QByteArray("#EXTM3U\n#EXTINF:1,Gone\nmissing.wav\n# a remark\n#EXTINF:1,A\na.flac\n")
            << QByteArray("# a remark\n#EXTINF:1,A\nA/a.m4a\n") << QStringList{"missing.wav"};
        // A link is copied as it stands.
        QTest::newRow("links stay") << QByteArray("http://radio.example/stream\na.flac\n")
                                    << QByteArray("http://radio.example/stream\nA/a.m4a\n") << QStringList{};
        // A file with two results is replaced by both of them, and its #EXTINF line is dropped.
        QTest::newRow("an album image names its tracks")
            << QByteArray("#EXTINF:2700,The whole album\nalbum.flac\n#EXTINF:1,A\na.flac\n")
            << QByteArray("A/album - 01.m4a\nA/album - 02.m4a\n#EXTINF:1,A\nA/a.m4a\n") << QStringList{};
        // Not UTF-8: Latin-1, as players read an .m3u.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9.wav\n") << QByteArray("A/caf\xc3\xa9.m4a\n") << QStringList{};
    }
    void entries()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, leftOut);
        QTemporaryDir temp;
        const QString music = temp.filePath("music");
        // The trailing slash lets results be written as out + "A/a.m4a".
        const QString out = temp.filePath("out/");
        playlist.replace("@", music.toUtf8());
        expected.replace("@", (temp.path() + "/").toUtf8());
        // The map stands in for the conversion: each source path maps to its result paths. value()
        // gives an empty list for any other path, which leaves that entry out.
        const QHash<QString, QStringList> results{
            {music + "/a.flac", {out + "A/a.m4a"}},
            {music + "/sub/b.wav", {out + "A/sub/b.m4a"}},
            {music + QString::fromUtf8("/caf\xc3\xa9.wav"), {out + QString::fromUtf8("A/caf\xc3\xa9.m4a")}},
            {music + "/album.flac", {out + "A/album - 01.m4a", out + "A/album - 02.m4a"}}};
        WriteTestFile(music + "/list.m3u", playlist);
        QDir().mkpath(out);
        const WrittenPlaylist written
            = WritePlaylist(music + "/list.m3u", out + "list.m3u8", [&](const QString &input) { return results.value(input); });
        QVERIFY2(written.written, qPrintable(written.error));
        QCOMPARE(written.leftOut, leftOut);
        // Entries are written relative to the target's folder, so out/A/a.m4a appears as
        // "A/a.m4a".
        QCOMPARE(playlistText(out + "list.m3u8"), header + "list.m3u\n" + expected);
    }

    // Another program's file of that name stays as it is; this program's
    // is replaced in one step, and not touched when it says the same.
    void standingTarget()
    {
        QTemporaryDir temp;
        WriteTestFile(temp.filePath("in/list.m3u"), "a.flac\n");
        const auto resultOf = [&](const QString &) { return QStringList{temp.filePath("out/a.m4a")}; };
        // This target lacks this program's header, so it is refused and kept byte for byte.
        WriteTestFile(temp.filePath("out/list.m3u8"), "#EXTM3U\nmine.mp3\n");
        WrittenPlaylist written = WritePlaylist(temp.filePath("in/list.m3u"), temp.filePath("out/list.m3u8"), resultOf);
        QVERIFY(!written.written);
        QVERIFY2(written.error.contains("is not a playlist this program made"), qPrintable(written.error));
        QCOMPARE(readAll(temp.filePath("out/list.m3u8")), QByteArray("#EXTM3U\nmine.mp3\n"));

        // A link is never written through.
        QVERIFY(QFile::remove(temp.filePath("out/list.m3u8")));
        WriteTestFile(temp.filePath("elsewhere.txt"), "keep");
        // The link's own file must still hold its text after the refusal.
        QVERIFY(QFile::link(temp.filePath("elsewhere.txt"), temp.filePath("out/list.m3u8")));
        written = WritePlaylist(temp.filePath("in/list.m3u"), temp.filePath("out/list.m3u8"), resultOf);
        QVERIFY(!written.written);
        QCOMPARE(readAll(temp.filePath("elsewhere.txt")), QByteArray("keep"));

        QVERIFY(QFile::remove(temp.filePath("out/list.m3u8")));
        QVERIFY(WritePlaylist(temp.filePath("in/list.m3u"), temp.filePath("out/list.m3u8"), resultOf).written);
        struct stat first{};
        QCOMPARE(::stat(QFile::encodeName(temp.filePath("out/list.m3u8")).constData(), &first), 0);
        QVERIFY(WritePlaylist(temp.filePath("in/list.m3u"), temp.filePath("out/list.m3u8"), resultOf).written);
        struct stat again{};
        QCOMPARE(::stat(QFile::encodeName(temp.filePath("out/list.m3u8")).constData(), &again), 0);
        // The same inode after a second identical write shows the file was left untouched. Entries
        // then confirms no other file remains beside it.
        QCOMPARE(again.st_ino, first.st_ino);
        QCOMPARE(Entries(temp.filePath("out")), QStringList{"list.m3u8"});
    }

    // Two playlists of one folder whose copies would share a name: the
    // first in name order is written, the other said and left out, never
    // written over it.
    void twoPlaylistsOneName()
    {
        QTemporaryDir temp;
        const QString music = temp.filePath("Music");
        QVERIFY(writeWav(music + "/a.wav", 440));
        QVERIFY(writeWav(music + "/b.wav", 550));
        WriteTestFile(music + "/list.m3u", "a.wav\n");
        WriteTestFile(music + "/list.m3u8", "b.wav\n");
        const QString out = temp.filePath("out");
        QVERIFY(QDir().mkpath(out));
        // Both list.m3u and list.m3u8 map to list.m3u8 in the output. list.m3u comes first by name
        // and is written, with a.m4a. The run still exits with 0.
        const Outcome outcome
            = tunemill({"--convert", "--keep-folders", "--playlists", "--out", out, music}, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("list.m3u8 was not written: " + out + "/Music/list.m3u8 is the copy of "
                                      + music + "/list.m3u"),
                 qPrintable(outcome.err));
        QCOMPARE(playlistText(out + "/Music/list.m3u8"), header + "list.m3u\na.m4a\n");
    }

    // The program writes a folder's playlist where its results go, names
    // made from tags or for any disk included, and a mirror keeps it in
    // step as files are renamed.
    void throughTheProgram()
    {
        QTemporaryDir temp;
        const QString music = temp.filePath("Music");
        QVERIFY(writeWav(music + "/Album/01 One.wav", 440));
        QVERIFY(writeWav(music + "/Album/02: Two.wav", 550));
        WriteTestFile(music + "/Album/list.m3u", "#EXTINF:1,One\n01 One.wav\n02: Two.wav\nnot there.wav\n");
        const QString out = temp.filePath("out");
        QVERIFY(QDir().mkpath(out));
        // The same arguments are reused on every run. --portable-names turns "02: Two" into "02_
        // Two".
        const QStringList run{"--convert", "--mirror", "--playlists", "--portable-names", "--out", out, music};
        Outcome outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("'not there.wav' names no converted file and is left out"), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("playlist: "), qPrintable(outcome.err));
        QCOMPARE(playlistText(out + "/Music/Album/list.m3u8"),
                 header + "list.m3u\n#EXTINF:1,One\n01 One.m4a\n02_ Two.m4a\n");

        // The source is renamed and its playlist rewritten. The next run moves the one result and
        // rewrites the copy to match.
        QVERIFY(QFile::rename(music + "/Album/02: Two.wav", music + "/Album/02 Two.wav"));
        WriteTestFile(music + "/Album/list.m3u", "01 One.wav\n02 Two.wav\n");
        outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains("1 moved"), qPrintable(outcome.err));
        QCOMPARE(playlistText(out + "/Music/Album/list.m3u8"), header + "list.m3u\n01 One.m4a\n02 Two.m4a\n");
        QCOMPARE(EntriesBelow(out), (QStringList{"Music/Album/01 One.m4a", "Music/Album/02 Two.m4a",
                                                 "Music/Album/list.m3u8"}));

        // Its source gone, its copy goes; another program's playlist stays,
        // and so does every copy while the folder seems unmounted.
        WriteTestFile(out + "/Music/Album/theirs.m3u8", "#EXTM3U\n01 One.m4a\n");
        // An empty folder now stands at the source's place. The run reports no audio and keeps
        // every copy, including the playlist.
        QVERIFY(QFile::rename(music, temp.filePath("away")));
        QVERIFY(QDir().mkpath(music));
        outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.err.contains("holds no audio file"), qPrintable(outcome.err));
        QVERIFY(QFile::exists(out + "/Music/Album/list.m3u8"));
        QVERIFY(QDir().rmdir(music));
        QVERIFY(QFile::rename(temp.filePath("away"), music));
        // With the folder back but its playlist removed, the copy is removed, while the playlist
        // without this program's header stays.
        QVERIFY(QFile::remove(music + "/Album/list.m3u"));
        outcome = tunemill(run, temp.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains("removed: '" + out + "/Music/Album/list.m3u8'"),
                 qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(out), (QStringList{"Music/Album/01 One.m4a", "Music/Album/02 Two.m4a",
                                                 "Music/Album/theirs.m3u8"}));
    }
};

QTEST_GUILESS_MAIN(TestPlaylists)
#include "test_playlists.moc"
