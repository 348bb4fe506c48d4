// SPDX-License-Identifier: GPL-3.0-or-later
// "tunemill --convert --mirror" keeping a converted copy of a library in
// step with it (core/run/Mirror and the batch around it), as a user runs it:
// the real program on files made here, changed as a tagger, a file manager
// or an unmounted disk changes them.
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "support/CommandLineProgram.h"
#include "support/OrdinaryUser.h"
#include "support/TestFiles.h"
#include "support/TestTags.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A second of a tone, its pitch telling files apart, with an album tag; by
// sox (or Debian's ffmpeg for MP3), in the format its extension names.
bool writeTrack(const QString &path, int pitch, const QString &album = QStringLiteral("First"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess maker;
    if (path.endsWith(QLatin1String(".mp3")))
        maker.start(QStringLiteral("/usr/bin/ffmpeg"),
                    {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:duration=1").arg(pitch), "-ac", "2", "-y", path});
    else
        maker.start(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1", "sine",
                                            QString::number(pitch)});
    if (!maker.waitForFinished(60000) || maker.exitCode() != 0)
        return false;
    return SetTestTag(path, "ALBUM", album);
}

QString albumOf(const QString &result)
{
    TagLib::MP4::File file(QFile::encodeName(result).constData());
    const TagLib::StringList albums = file.isValid() ? file.properties()["ALBUM"] : TagLib::StringList();
    return albums.isEmpty() ? QString() : QString::fromStdString(albums.front().to8Bit(true));
}

// Every file and folder below a folder, with what tells a change: size,
// modification time and inode.
QStringList stateOf(const QString &folder)
{
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info{};
        ::lstat(QFile::encodeName(path).constData(), &info);
        state << QStringLiteral("%1 %2 %3.%4 %5")
                     .arg(QDir(folder).relativeFilePath(path))
                     .arg(info.st_size)
                     .arg(info.st_mtim.tv_sec)
                     .arg(info.st_mtim.tv_nsec)
                     .arg(info.st_ino);
    }
    state.sort();
    return state;
}

// Whether any of some files was read since it was made, as inotify saw it.
class Reads {
public:
    explicit Reads(const QStringList &paths)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString &path : paths)
            ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_ACCESS);
    }
    ~Reads() { ::close(fd_); }
    Reads(const Reads &) = delete;
    Reads &operator=(const Reads &) = delete;

    bool seen()
    {
        char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

// The audio a result holds: its bytes without the item list, as the
// encoder wrote them.
QByteArray audioOf(const QString &result)
{
    QFile file(result);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const qsizetype mdat = bytes.indexOf("mdat");
    return mdat < 4 ? QByteArray() : bytes.mid(mdat, 2048);
}
}

class TestMirror : public QObject {
    Q_OBJECT

    QTemporaryDir temp_; // the encoders' TEMP
    QTemporaryDir dir_;

    QString at(const QString &name) const { return dir_.filePath(name); }
    QString lib(const QString &name = {}) const { return at(QStringLiteral("Music/") + name); }
    QString copy(const QString &name = {}) const { return at(QStringLiteral("dest/Music/") + name); }

    Outcome mirror(const QStringList &more = {})
    {
        return tunemill(QStringList{"--convert", "--mirror", "--jobs", "2", "--out", at("dest")} + more
                            + QStringList{lib()},
                        temp_.path());
    }

    // The library of the tests: two albums and a loose track.
    void makeLibrary()
    {
        QVERIFY(writeTrack(lib("Album/01.flac"), 300));
        QVERIFY(writeTrack(lib("Album/02.flac"), 350));
        QVERIFY(writeTrack(lib("Album/03.flac"), 400));
        QVERIFY(writeTrack(lib("Other/01.flac"), 450));
        QVERIFY(writeTrack(lib("loose.mp3"), 500));
        QVERIFY(QDir().mkpath(at("dest")));
        const Outcome first = mirror();
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QVERIFY2(first.err.contains(QLatin1String("5 converted, 0 copied, 0 moved, 0 retagged, 0 removed, 0 converted "
                                                  "earlier, 0 failed.")),
                 qPrintable(first.err));
    }

private Q_SLOTS:
    void init()
    {
        // rm: a name of raw bytes is none that QDir can give.
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir_.path()}), 0);
        QVERIFY(QDir().mkpath(dir_.path()));
    }

    // A deleted source's result goes, and the folder it leaves empty; a
    // file without a record, another folder's result, another program's
    // file and the results of files still there stay.
    void goneSourcesRemoved()
    {
        makeLibrary();
        // Strangers in the copy: a file of another program, a result made
        // from a file outside the library, and notes.
        WriteTestFile(copy("Album/notes.txt"), "mine");
        QVERIFY(QFile::copy(copy("Album/01.m4a"), copy("Album/unrecorded.m4a")));
        TagLib::MP4::File unrecorded(QFile::encodeName(copy("Album/unrecorded.m4a")).constData());
        unrecorded.tag()->removeItem(SourceRecordKey);
        QVERIFY(unrecorded.save());
        QVERIFY(writeTrack(at("elsewhere/stray.flac"), 600));
        const Outcome stray = tunemill({"--convert", "--out", copy("Album"), at("elsewhere/stray.flac")}, temp_.path());
        QCOMPARE(stray.exitCode, 0);
        // The same name below the copy as a source of the library had.
        QVERIFY(writeTrack(at("elsewhere/Other/01.flac"), 650));
        QVERIFY(QFile::remove(copy("Other/01.m4a")));
        QCOMPARE(tunemill({"--convert", "--out", copy("Other"), at("elsewhere/Other/01.flac")}, temp_.path()).exitCode, 0);

        QVERIFY(QFile::remove(lib("Album/02.flac")));
        QVERIFY(QFile::remove(lib("loose.mp3")));
        QVERIFY(QDir(lib("Other")).removeRecursively());
        const Outcome outcome = mirror();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("removed: '%1': its source is gone").arg(copy("Album/02.m4a"))),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("0 converted, 0 copied, 0 moved, 0 retagged, 2 removed, 2 "
                                                    "converted earlier, 0 failed.")),
                 qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(copy()), (QStringList{"Album/01.m4a", "Album/03.m4a", "Album/notes.txt",
                                                  "Album/stray.m4a", "Album/unrecorded.m4a", "Other/01.m4a"}));
        // The rerun finds nothing more to do.
        const Outcome again = mirror();
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.err.contains(QLatin1String(" 0 removed, 2 converted earlier")), qPrintable(again.err));

        // The last source gone takes its folder with it.
        QVERIFY(QFile::remove(lib("Album/01.flac")));
        QVERIFY(QFile::remove(lib("Album/03.flac")));
        QVERIFY(QFile::remove(copy("Album/notes.txt")));
        QVERIFY(QFile::remove(copy("Album/stray.m4a")));
        QVERIFY(QFile::remove(copy("Album/unrecorded.m4a")));
        QVERIFY(writeTrack(lib("New/01.flac"), 700));
        QCOMPARE(mirror().exitCode, 0);
        QCOMPARE(EntriesBelow(copy()), (QStringList{"New/01.m4a", "Other/01.m4a"}));
        QCOMPARE(EntriesBelow(copy(), QDir::Dirs | QDir::Hidden), (QStringList{"New", "Other"}));
    }

    // A folder of the copy replaced by a link to another place leads out of
    // the copy: what lies there is never removed, even a result of a
    // source that is gone.
    void linkInCopyNotFollowed()
    {
        makeLibrary();
        QVERIFY(QDir().mkpath(at("elsewhere")));
        QVERIFY(QDir().rename(copy("Album"), at("elsewhere/Album")));
        QVERIFY(QFile::link(at("elsewhere/Album"), copy("Album")));
        QVERIFY(QFile::remove(lib("Album/02.flac")));
        const Outcome outcome = mirror();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("removed: ")), qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(at("elsewhere/Album")), (QStringList{"01.m4a", "02.m4a", "03.m4a"}));
    }

    // A library that is not all there removes nothing: a folder of it that
    // cannot be read, one emptied as an unmounted disk's mount point is, or
    // one that is gone. The run says why and ends with 1; what it could do,
    // it did.
    void partLibraryRemovesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("a folder named in bytes") << "rename" << "could not be read whole";
        QTest::newRow("a closed folder") << "close" << "could not be read whole";
        QTest::newRow("an empty mount point") << "empty" << "holds no audio file (is its disk mounted?)";
        QTest::newRow("no folder at all") << "gone" << "";
    }
    void partLibraryRemovesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        makeLibrary();
        QVERIFY(QFile::remove(lib("loose.mp3"))); // a deletion that would be followed
        Outcome outcome;
        if (damage == QLatin1String("rename")) {
            QVERIFY(::rename(QFile::encodeName(lib("Album")).constData(),
                             QFile::encodeName(lib("Al")).append("\xff" "bum").constData())
                    == 0);
            outcome = mirror();
        } else if (damage == QLatin1String("close")) {
            QVERIFY(QFile::setPermissions(lib("Album"), {}));
            outcome = tunemillAsOrdinaryUser({"--convert", "--mirror", "--jobs", "2", "--out", at("dest"), lib()},
                                             dir_.path());
            QVERIFY(QFile::setPermissions(lib("Album"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        } else if (damage == QLatin1String("empty")) {
            QVERIFY(QDir(lib()).removeRecursively());
            QVERIFY(QDir().mkpath(lib()));
            outcome = mirror();
        } else {
            QVERIFY(QDir(lib()).removeRecursively());
            outcome = mirror();
        }
        QVERIFY2(outcome.exitCode == 1, qPrintable(outcome.err));
        QVERIFY2(!outcome.err.contains(QLatin1String("removed: ")), qPrintable(outcome.err));
        if (!said.isEmpty())
            QVERIFY2(outcome.err.contains(QStringLiteral("tunemill: nothing was removed from '%1': the folder '%2' %3")
                                              .arg(at("dest/Music"), lib().chopped(1), said)),
                     qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(copy()),
                 (QStringList{"Album/01.m4a", "Album/02.m4a", "Album/03.m4a", "Other/01.m4a", "loose.m4a"}));
    }

    // A source renamed or moved within the library, or its folder renamed,
    // has its result moved: no encoder, the audio as it was, the record and
    // the name new; with new tags too, it is moved and retagged at once.
    void renamesFollowed()
    {
        makeLibrary();
        const QByteArray audio01 = audioOf(copy("Album/01.m4a"));
        const QByteArray audio03 = audioOf(copy("Album/03.m4a"));
        QVERIFY(!audio01.isEmpty());
        QVERIFY(QFile::rename(lib("Album"), lib("Album (2019)")));
        QVERIFY(QFile::rename(lib("Album (2019)/02.flac"), lib("Album (2019)/02 Second.flac")));
        QVERIFY(QDir().mkpath(lib("Moved")));
        QVERIFY(QFile::rename(lib("Album (2019)/03.flac"), lib("Moved/03.flac")));
        QVERIFY(SetTestTag(lib("Moved/03.flac"), "ALBUM", QStringLiteral("Corrected")));
        QVERIFY(QFile::rename(lib("loose.mp3"), lib("Other/loose.mp3")));
        const Outcome outcome = mirror();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("0 converted, 0 copied, 4 moved, 0 retagged, 0 removed, 1 "
                                                    "converted earlier, 0 failed.")),
                 qPrintable(outcome.err));
        for (const auto &[from, to] : {std::pair{"Album/01.m4a", "Album (2019)/01.m4a"},
                                       {"Album/02.m4a", "Album (2019)/02 Second.m4a"},
                                       {"Album/03.m4a", "Moved/03.m4a"}, {"loose.m4a", "Other/loose.m4a"}})
            QVERIFY2(outcome.err.contains(QStringLiteral("moved: '%1' -> '%2'").arg(copy(from), copy(to))),
                     qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(copy()), (QStringList{"Album (2019)/01.m4a", "Album (2019)/02 Second.m4a",
                                                  "Moved/03.m4a", "Other/01.m4a", "Other/loose.m4a"}));
        QCOMPARE(EntriesBelow(copy(), QDir::Dirs | QDir::Hidden), (QStringList{"Album (2019)", "Moved", "Other"}));
        QCOMPARE(audioOf(copy("Album (2019)/01.m4a")), audio01);
        QCOMPARE(audioOf(copy("Moved/03.m4a")), audio03);
        QCOMPARE(albumOf(copy("Moved/03.m4a")), QStringLiteral("Corrected"));
        QCOMPARE(albumOf(copy("Album (2019)/01.m4a")), QStringLiteral("First"));
        const std::optional<SourceRecord> record = ReadSourceRecord(copy("Album (2019)/02 Second.m4a"));
        QVERIFY(record);
        QCOMPARE(record->name, QStringLiteral("02 Second.flac"));
        const Outcome again = mirror();
        QVERIFY2(again.err.contains(QLatin1String("0 moved, 0 retagged, 0 removed, 5 converted earlier")),
                 qPrintable(again.err));
    }

    // A source a run found unchanged and then moved as it was is known by
    // its file: its result is moved without a byte of it read. One whose
    // bytes changed on the way is read.
    void movedUnchangedSourcesUnread()
    {
        makeLibrary();
        const Outcome found = mirror();
        QVERIFY2(found.err.contains(QLatin1String(" 0 removed, 5 converted earlier")), qPrintable(found.err));
        Reads unchanged({lib("Album/01.flac"), lib("Album/03.flac")});
        Reads changed({lib("Album/02.flac")});
        QVERIFY(QFile::rename(lib("Album"), lib("Renamed")));
        QVERIFY(SetTestTag(lib("Renamed/02.flac"), "ALBUM", QStringLiteral("Changed")));
        changed.seen();
        const Outcome outcome = mirror();
        QVERIFY2(outcome.err.contains(QLatin1String("0 converted, 0 copied, 3 moved, 0 retagged, 0 removed, 2 "
                                                    "converted earlier, 0 failed.")),
                 qPrintable(outcome.err));
        QVERIFY(!unchanged.seen());
        QVERIFY(changed.seen());
        QCOMPARE(albumOf(copy("Renamed/02.m4a")), QStringLiteral("Changed"));
        QCOMPARE(ReadSourceRecord(copy("Renamed/01.m4a"))->within, QStringLiteral("Renamed"));
        // And back: the moved results' sources are known as well.
        QVERIFY(QFile::rename(lib("Renamed"), lib("Album")));
        const Outcome back = mirror();
        QVERIFY2(back.err.contains(QLatin1String("0 converted, 0 copied, 3 moved, 0 retagged")), qPrintable(back.err));
        QVERIFY(!unchanged.seen());
        QVERIFY2(mirror().err.contains(QLatin1String(" 0 moved, 0 retagged, 0 removed, 5 converted earlier")),
                 qPrintable(back.err));
    }

    // Tags corrected in the source are written into its result, which keeps
    // its audio; a tag taken out goes from the result too. Audio edited is
    // encoded again.
    void retagsFollowed()
    {
        makeLibrary();
        const QByteArray audio = audioOf(copy("Album/01.m4a"));
        QVERIFY(SetTestTag(lib("Album/01.flac"), "ALBUM", QStringLiteral("Second Edition")));
        QVERIFY(SetTestTag(lib("loose.mp3"), "ALBUM", QString()));
        QVERIFY(SetTestTag(lib("loose.mp3"), "TITLE", QStringLiteral("Loose")));
        // Every tag taken out: nothing left to carry, and the old ones go.
        TagLib::FileRef bare(QFile::encodeName(lib("Album/03.flac")).constData());
        bare.file()->setProperties({});
        QVERIFY(bare.save());
        QVERIFY(writeTrack(lib("Album/02.flac"), 800)); // other audio, the same name
        const Outcome outcome = mirror();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("1 converted, 0 copied, 0 moved, 3 retagged, 0 removed, 1 "
                                                    "converted earlier, 0 failed.")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("tags: '%1'").arg(copy("Album/01.m4a"))), qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("converted: %1 -> %2").arg(lib("Album/02.flac"), copy("Album/02.m4a"))),
                 qPrintable(outcome.err));
        QCOMPARE(albumOf(copy("Album/01.m4a")), QStringLiteral("Second Edition"));
        QCOMPARE(audioOf(copy("Album/01.m4a")), audio);
        QCOMPARE(albumOf(copy("loose.m4a")), QString());
        QCOMPARE(albumOf(copy("Album/03.m4a")), QString());
        TagLib::MP4::File loose(QFile::encodeName(copy("loose.m4a")).constData());
        QCOMPARE(QString::fromStdString(loose.properties()["TITLE"].toString().to8Bit(true)), QStringLiteral("Loose"));
        QCOMPARE(EntriesBelow(copy()),
                 (QStringList{"Album/01.m4a", "Album/02.m4a", "Album/03.m4a", "Other/01.m4a", "loose.m4a"}));
        QVERIFY2(mirror().err.contains(QLatin1String("0 retagged, 0 removed, 5 converted earlier")),
                 qPrintable(outcome.err));
    }

    // A result from before records kept their audio's digest: unchanged,
    // it counts as converted; renamed, its source is converted once more
    // and the old result goes.
    void resultsOfEarlierVersions()
    {
        makeLibrary();
        for (const QString &name : {QStringLiteral("Album/01.m4a"), QStringLiteral("Album/02.m4a")}) {
            std::optional<SourceRecord> record = ReadSourceRecord(copy(name));
            QVERIFY(record);
            record->audio.clear();
            record->content.clear();
            record->changedNs = 0;
            QVERIFY(WriteSourceRecord(copy(name), *record));
        }
        QVERIFY(QFile::rename(lib("Album/02.flac"), lib("Album/02 Renamed.flac")));
        const Outcome outcome = mirror();
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QLatin1String("1 converted, 0 copied, 0 moved, 0 retagged, 1 removed, 4 "
                                                    "converted earlier, 0 failed.")),
                 qPrintable(outcome.err));
        QCOMPARE(EntriesBelow(copy("Album")), (QStringList{"01.m4a", "02 Renamed.m4a", "03.m4a"}));
    }

    // A dry run says what a run would do, with the totals, and writes
    // nothing: no result, no folder, no temporary file, not a byte.
    void dryRunWritesNothing()
    {
        makeLibrary();
        QVERIFY(QFile::remove(lib("Album/02.flac")));
        QVERIFY(QFile::rename(lib("Other"), lib("Others")));
        QVERIFY(SetTestTag(lib("Album/01.flac"), "ALBUM", QStringLiteral("Second Edition")));
        QVERIFY(writeTrack(lib("New/01.flac"), 900));
        const QStringList before = stateOf(at("dest"));
        // Its own state and cache folders stay untouched too.
        QVERIFY(QDir().mkpath(at("state")));
        QProcess process;
        QProcessEnvironment environment = withoutDisplay(temp_.path());
        environment.insert(QStringLiteral("XDG_STATE_HOME"), at("state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), at("state"));
        process.setProcessEnvironment(environment);
        process.start(ProgramUnderTest(), {"--convert", "--mirror", "--dry-run", "--out", at("dest"), lib()});
        const Outcome outcome = finish(process);
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        QCOMPARE(stateOf(at("dest")), before);
        QCOMPARE(stateOf(at("state")), QStringList());
        for (const QString &line :
             {QStringLiteral("would remove: '%1': its source is gone").arg(copy("Album/02.m4a")),
              QStringLiteral("would move: '%1' -> '%2'").arg(copy("Other/01.m4a"), copy("Others/01.m4a")),
              QStringLiteral("would retag: '%1'").arg(copy("Album/01.m4a")),
              QStringLiteral("would convert: %1 -> %2").arg(lib("New/01.flac"), copy("New/01.m4a")),
              QStringLiteral("Would convert 1, copy 0, move 1, retag 1 and remove 1 of 5 files; 2 converted earlier, 0 "
                             "cannot be converted. Nothing was written.")})
            QVERIFY2(outcome.err.contains(line), qPrintable(line + QStringLiteral("\n---\n") + outcome.err));
        // Into a copy not yet begun, on a disk that asks how it takes case.
        QVERIFY(QDir().mkpath(at("fresh")));
        const Outcome fresh = tunemill({"--convert", "--mirror", "--dry-run", "--out", at("fresh"), lib()}, temp_.path());
        QCOMPARE(fresh.exitCode, 0);
        QVERIFY(QDir(at("fresh")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY2(fresh.err.contains(QLatin1String("Would convert 5, copy 0, move 0, retag 0 and remove 0 of 5 files")),
                 qPrintable(fresh.err));
        // And the run itself then does what it said.
        const Outcome done = mirror();
        QVERIFY2(done.err.contains(QLatin1String("1 converted, 0 copied, 1 moved, 1 retagged, 1 removed, 2 converted "
                                                 "earlier, 0 failed.")),
                 qPrintable(done.err));
    }

    // Two mirrors of one library into one copy at the same time lose
    // nothing and fail nothing, and leave no private folder behind.
    void twoAtOnce()
    {
        makeLibrary();
        QVERIFY(QFile::rename(lib("Album"), lib("Renamed")));
        QVERIFY(QFile::remove(lib("loose.mp3")));
        QVERIFY(SetTestTag(lib("Other/01.flac"), "ALBUM", QStringLiteral("Fixed")));
        for (int i = 0; i < 6; ++i)
            QVERIFY(writeTrack(lib(QStringLiteral("New/%1.flac").arg(i)), 200 + 20 * i));
        QProcess first, second;
        for (QProcess *run : {&first, &second}) {
            run->setProcessEnvironment(withoutDisplay(temp_.path()));
            run->start(ProgramUnderTest(), {"--convert", "--mirror", "--jobs", "1", "--out", at("dest"), lib()});
        }
        for (QProcess *run : {&first, &second}) {
            const Outcome outcome = finish(*run);
            QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
            QVERIFY2(!outcome.err.contains(QLatin1String("failed:")) && !outcome.err.contains(QLatin1String("not removed")),
                     qPrintable(outcome.err));
        }
        QCOMPARE(EntriesBelow(copy()), (QStringList{"New/0.m4a", "New/1.m4a", "New/2.m4a", "New/3.m4a", "New/4.m4a",
                                                  "New/5.m4a", "Other/01.m4a", "Renamed/01.m4a", "Renamed/02.m4a",
                                                  "Renamed/03.m4a"}));
        QCOMPARE(albumOf(copy("Other/01.m4a")), QStringLiteral("Fixed"));
        const Outcome after = mirror();
        QVERIFY2(after.err.contains(QLatin1String("0 converted, 0 copied, 0 moved, 0 retagged, 0 removed, 10 converted "
                                                  "earlier, 0 failed.")),
                 qPrintable(after.err));
    }
};

QTEST_GUILESS_MAIN(TestMirror)
#include "test_mirror.moc"
