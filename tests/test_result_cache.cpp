// SPDX-License-Identifier: GPL-3.0-or-later
// What a mirror keeps of the results it read (core/media/ResultCache): a
// result unchanged since is not opened again, in this run or the next; one
// changed in any way is; and a damaged or foreign store costs only a read.
#include "core/media/ResultCache.h"
#include "core/media/Tags.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Whether a file was opened since the last call, as inotify saw it.
class Opens {
public:
    explicit Opens(const QString &path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~Opens() { ::close(fd_); }
    Opens(const Opens &) = delete;
    Opens &operator=(const Opens &) = delete;

    bool seen()
    {
        char events[4096];
        bool any = false;
        while (::read(fd_, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int fd_;
};

SourceRecord recordNamed(const QString &name)
{
    SourceRecord record;
    record.name = name;
    record.place = QStringLiteral("0123456789abcdef0123456789abcdef");
    record.size = 1000;
    record.modifiedNs = 1700000000000000000;
    record.rate = QStringLiteral("same");
    record.audio = QStringLiteral("md5:00112233445566778899aabbccddeeff");
    return record;
}
}

class TestResultCache : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString copy() const { return dir_.filePath(QStringLiteral("copy/Music")); }
    QString store() const { return dir_.filePath(QStringLiteral("store")); }
    QString result() const { return copy() + QStringLiteral("/album/a.m4a"); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(QDir(dir_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(copy() + QStringLiteral("/album")));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                                   {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=1", "-c:a", "aac", "-y", result()}),
                 0);
        QVERIFY(WriteSourceRecord(result(), recordNamed(QStringLiteral("a.flac"))));
    }

    // Read once: the same run and the next one take what was read, and
    // the store is the user's alone.
    void unchangedNotReadAgain()
    {
        Opens opens(result());
        {
            ResultCache first(store());
            first.load(copy());
            const StandingFile read = first.examine(result());
            QVERIFY(read.record && read.complete);
            QCOMPARE(read.record->name, QStringLiteral("a.flac"));
            QVERIFY(opens.seen());
            QCOMPARE(first.examine(result()).record, read.record);
            QVERIFY(!opens.seen());
            first.save();
        }
        struct stat folder{};
        QCOMPARE(::stat(QFile::encodeName(store()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
        const QStringList files = QDir(store()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(store() + QLatin1Char('/') + files.first()).permissions() & 0x0077, 0);

        ResultCache next(store());
        next.load(copy());
        const StandingFile again = next.examine(result());
        QVERIFY(!opens.seen());
        QVERIFY(again.record && again.complete);
        QCOMPARE(again.record->name, QStringLiteral("a.flac"));
        QCOMPARE(again.record->audio, QStringLiteral("md5:00112233445566778899aabbccddeeff"));
    }

    // The place of a source's real path, worked out once and kept with the
    // results whose records hold it, is the same after the store is read
    // again: each path's own, never another's, whichever results went. So
    // is the source a result's record was found of, until the result changes.
    void placesAndSourcesKept()
    {
        const FoundSource source{{true, 7, 70}, 1700000000123456789};
        const QString second = copy() + QStringLiteral("/album/b.m4a");
        const QString music = QStringLiteral("/music/album/");
        QVERIFY(QFile::copy(result(), second));
        for (const auto &[path, name] : {std::pair{result(), QStringLiteral("a.flac")}, std::pair{second, QStringLiteral("b.flac")}}) {
            SourceRecord record = recordNamed(name);
            record.place = PlaceOfRealPath(music + name);
            QVERIFY(WriteSourceRecord(path, record));
        }
        {
            ResultCache first(store());
            first.load(copy());
            for (const QString &path : {result(), second})
                QVERIFY(first.examine(path).record);
            for (const char *name : {"a.flac", "b.flac", "elsewhere.flac"})
                QCOMPARE(first.placeOf(music + QLatin1String(name)), PlaceOfRealPath(music + QLatin1String(name)));
            for (const QString &path : {result(), second})
                first.sourceFound(path, source);
            first.save();
        }
        for (const bool secondGone : {false, true}) {
            if (secondGone)
                QVERIFY(QFile::remove(second));
            ResultCache next(store());
            next.load(copy());
            QVERIFY(next.examine(result()).record);
            QCOMPARE(next.examine(result()).foundSource, source);
            if (!secondGone)
                QCOMPARE(next.examine(second).foundSource, source);
            for (const char *name : {"b.flac", "a.flac", "elsewhere.flac"})
                QCOMPARE(next.placeOf(music + QLatin1String(name)), PlaceOfRealPath(music + QLatin1String(name)));
            next.save();
        }
        // Written over, it is found of no source until a run finds it again.
        SourceRecord record = recordNamed(QStringLiteral("a.flac"));
        record.size = 2000;
        QVERIFY(WriteSourceRecord(result(), record));
        ResultCache changed(store());
        changed.load(copy());
        QCOMPARE(changed.examine(result()).foundSource, FoundSource());
    }

    // Any change to the result (retagged in place, replaced, renamed onto)
    // is read again, even within the same run.
    void changedReadAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("retagged in place") << "retag";
        QTest::newRow("retagged, its time set back") << "retag, time back";
        QTest::newRow("replaced by another file") << "replace";
        QTest::newRow("gone") << "remove";
    }
    void changedReadAgain()
    {
        QFETCH(QString, change);
        ResultCache cache(store());
        cache.load(copy());
        QVERIFY(cache.examine(result()).record);
        cache.save();
        ResultCache next(store());
        next.load(copy());
        if (change.startsWith(QLatin1String("retag"))) {
            struct stat before{};
            QCOMPARE(::stat(QFile::encodeName(result()).constData(), &before), 0);
            QVERIFY(WriteSourceRecord(result(), recordNamed(QStringLiteral("b.flac"))));
            // The same size, and the time it had: only the change time tells.
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            if (change.endsWith(QLatin1String("back")))
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(result()).constData(), times, 0), 0);
            struct stat after{};
            QCOMPARE(::stat(QFile::encodeName(result()).constData(), &after), 0);
            QCOMPARE(after.st_size, before.st_size);
        } else if (change == QLatin1String("replace")) {
            const QString other = result() + QStringLiteral(".new");
            QVERIFY(QFile::copy(result(), other));
            QVERIFY(WriteSourceRecord(other, recordNamed(QStringLiteral("b.flac"))));
            QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(result()).constData()), 0);
        } else {
            QVERIFY(QFile::remove(result()));
            QVERIFY(!next.examine(result()).exists);
            return;
        }
        QCOMPARE(next.examine(result()).record->name, QStringLiteral("b.flac"));
        QCOMPARE(cache.examine(result()).record->name, QStringLiteral("b.flac"));
    }

    // A store cut short, filled with noise, or kept for another folder
    // is no store: every result is read, and read right.
    void damagedStoreRead_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("noise") << "noise";
        QTest::newRow("another folder's") << "foreign";
    }
    void damagedStoreRead()
    {
        QFETCH(QString, damage);
        {
            ResultCache cache(store());
            cache.load(copy());
            QVERIFY(cache.examine(result()).record);
            cache.save();
        }
        const QString file = store() + QLatin1Char('/') + QDir(store()).entryList(QDir::Files).first();
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QByteArray bytes = stored.readAll();
        stored.close();
        if (damage == QLatin1String("cut"))
            bytes.truncate(bytes.size() - 7);
        else if (damage == QLatin1String("noise"))
            for (qsizetype i = 40; i < bytes.size(); i += 3)
                bytes[i] = char(bytes[i] * 7 + 13);
        WriteTestFile(file, bytes);
        const QString other = dir_.filePath(QStringLiteral("other/Music"));
        if (damage == QLatin1String("foreign")) {
            // The other folder's store, with this folder's entries in it.
            QVERIFY(QDir().mkpath(other));
            QVERIFY(QFile::copy(result(), other + QStringLiteral("/x.m4a")));
            ResultCache probe(store());
            probe.load(other);
            QVERIFY(probe.examine(other + QStringLiteral("/x.m4a")).record);
            probe.save();
            const QString otherFile = [&] {
                for (const QString &name : QDir(store()).entryList(QDir::Files))
                    if (store() + QLatin1Char('/') + name != file)
                        return store() + QLatin1Char('/') + name;
                return QString();
            }();
            QVERIFY(!otherFile.isEmpty());
            QVERIFY(QFile::remove(otherFile));
            QVERIFY(QFile::copy(file, otherFile));
        }
        Opens opens(result());
        ResultCache next(store());
        next.load(damage == QLatin1String("foreign") ? other : copy());
        const StandingFile read = next.examine(result());
        QVERIFY(read.record && read.complete);
        QCOMPARE(read.record->name, QStringLiteral("a.flac"));
        QVERIFY(opens.seen());
    }
};

QTEST_GUILESS_MAIN(TestResultCache)
#include "test_result_cache.moc"
