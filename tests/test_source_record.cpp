// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/HostileFiles.h"
#include "support/TestFiles.h"
#include "support/TestTags.h"

// The record a result keeps of its input: its fields, and what counts as the
// same input. Reading it from real results is tested with the tags
// (test_tags) and the runs that skip them (test_console_run).
class TestSourceRecord : public QObject {
    Q_OBJECT

    static SourceRecord record(const QString &name, qint64 size, qint64 modified, const QString &place = QStringLiteral("p1"))
    {
        SourceRecord r;
        r.name = name;
        r.place = place;
        r.size = size;
        r.modifiedNs = modified;
        r.rate = QStringLiteral("same");
        return r;
    }

private Q_SLOTS:
    void fieldsRoundTrip()
    {
        SourceRecord r = record(QStringLiteral("a = b, c.wav"), 1234, 1700000000123456789);
        r.samples = 441000;
        r.rate = QStringLiteral("192");
        r.content = QStringLiteral("0a1b");
        r.changedNs = 1700000000987654321;
        const QStringList fields = SourceRecordFields(r);
        QCOMPARE(fields.first(), QStringLiteral("name=a = b, c.wav"));
        QCOMPARE(SourceRecordFromFields(fields), std::optional<SourceRecord>(r));
        r.samples = 0; // unknown: not written
        r.content.clear();
        r.changedNs = 0;
        QVERIFY(!SourceRecordFields(r).join(QLatin1Char('|')).contains(QLatin1String("samples=")));
        QCOMPARE(SourceRecordFromFields(SourceRecordFields(r)), std::optional<SourceRecord>(r));
    }

    // Another program's field, or one damaged by hand, is no record.
    void fieldsRefused_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("valid");
        const QString name = QStringLiteral("name=a.wav"), size = QStringLiteral("size=10"),
                      modified = QStringLiteral("modified=5");
        QTest::newRow("complete") << QStringList{name, size, modified} << true;
        QTest::newRow("unknown fields and lines are passed over")
            << QStringList{name, QStringLiteral("colour=blue"), QStringLiteral("no equals sign"), size, modified} << true;
        QTest::newRow("no name") << QStringList{size, modified} << false;
        QTest::newRow("no size") << QStringList{name, modified} << false;
        QTest::newRow("no time") << QStringList{name, size} << false;
        QTest::newRow("size not a number") << QStringList{name, QStringLiteral("size=ten"), modified} << false;
        QTest::newRow("negative size") << QStringList{name, QStringLiteral("size=-1"), modified} << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }

    void fieldsRefused()
    {
        QFETCH(QStringList, fields);
        QTEST(SourceRecordFromFields(fields).has_value(), "valid");
    }

    void sameInput_data()
    {
        QTest::addColumn<SourceRecord>("recorded");
        QTest::addColumn<SourceRecord>("input");
        QTest::addColumn<bool>("sameContent");
        QTest::addColumn<bool>("sameInput");
        QTest::addColumn<bool>("needsContent");
        const SourceRecord a = record(QStringLiteral("a.wav"), 10, 5);
        QTest::newRow("unchanged") << a << a << true << true << false;
        QTest::newRow("moved to another folder") << a << record(QStringLiteral("a.wav"), 10, 5, QStringLiteral("p2")) << true << true << false;
        QTest::newRow("edited where it is") << a << record(QStringLiteral("a.wav"), 11, 6) << false << true << false;
        QTest::newRow("moved and edited") << a << record(QStringLiteral("a.wav"), 11, 6, QStringLiteral("p2")) << false << false << false;
        QTest::newRow("renamed elsewhere") << a << record(QStringLiteral("b.wav"), 10, 5, QStringLiteral("p2")) << false << false << false;
        QTest::newRow("touched elsewhere") << a << record(QStringLiteral("a.wav"), 10, 6, QStringLiteral("p2")) << false << false << false;
        // A record without its place cannot be found by it.
        QTest::newRow("no place recorded") << record(QStringLiteral("a.wav"), 10, 5, QString())
                                           << record(QStringLiteral("a.wav"), 11, 6, QString()) << false << false << false;
        // A record with the digest of its input's bytes and its change time.
        auto digested = [](SourceRecord r, const char *content, qint64 changed) {
            r.content = QString::fromLatin1(content);
            r.changedNs = changed;
            return r;
        };
        const SourceRecord kept = digested(a, "c1", 7);
        const SourceRecord elsewhere = record(QStringLiteral("a.wav"), 10, 5, QStringLiteral("p2"));
        QTest::newRow("at its place, untouched since") << kept << digested(a, "", 7) << true << true << false;
        QTest::newRow("at its place, touched since, not read") << kept << digested(a, "", 8) << false << true << true;
        QTest::newRow("at its place, touched since, same bytes") << kept << digested(a, "c1", 8) << true << true << false;
        QTest::newRow("elsewhere, not read") << kept << digested(elsewhere, "", 7) << false << false << true;
        QTest::newRow("elsewhere, same bytes") << kept << digested(elsewhere, "c1", 9) << true << true << false;
        QTest::newRow("elsewhere, other bytes of the same name, size and time")
            << kept << digested(elsewhere, "c2", 9) << false << false << false;
        QTest::newRow("elsewhere and edited: no read helps")
            << kept << digested(record(QStringLiteral("a.wav"), 11, 6, QStringLiteral("p2")), "", 9) << false << false << false;
        // A result made before digests were kept is judged as it was.
        QTest::newRow("no digest recorded, the input read") << a << digested(elsewhere, "c2", 9) << true << true << false;
        QTest::newRow("the input cannot be examined") << a << SourceRecord{} << false << false << false;
    }

    void sameInput()
    {
        QFETCH(SourceRecord, recorded);
        QFETCH(SourceRecord, input);
        QTEST(SameContent(recorded, input), "sameContent");
        QTEST(SameInput(recorded, input), "sameInput");
        QTEST(NeedsContent(recorded, input), "needsContent");
    }

    // The digest is of the bytes alone: a copy has the same, one byte
    // changed gives another; reading it leaves the file's offset as it was.
    void contentDigest()
    {
        QTemporaryDir dir;
        QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
        for (qsizetype i = 0; i < bytes.size(); i += 4093)
            bytes[i] = char(i);
        const QString a = dir.filePath(QStringLiteral("a.wav")), copy = dir.filePath(QStringLiteral("copy.wav")),
                      other = dir.filePath(QStringLiteral("other.wav")), empty = dir.filePath(QStringLiteral("empty.wav"));
        WriteTestFile(a, bytes);
        WriteTestFile(copy, bytes);
        bytes[bytes.size() - 1] = 'y'; // in the last, short block
        WriteTestFile(other, bytes);
        WriteTestFile(empty, {});
        const QString digest = ContentDigestOf(a).content;
        QCOMPARE(digest.size(), 64);
        QCOMPARE(ContentDigestOf(copy).content, digest);
        QVERIFY(ContentDigestOf(other).content != digest);
        QVERIFY(!ContentDigestOf(empty).content.isEmpty() && ContentDigestOf(empty).content != digest);
        QVERIFY(ContentDigestOf(dir.filePath(QStringLiteral("gone.wav"))).content.isEmpty());
        QVERIFY(ContentDigestOf(dir.path()).content.isEmpty()); // a folder has no bytes to digest

        QFile file(a);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(100));
        QCOMPARE(ContentDigest(file.handle()).content, digest);
        QCOMPARE(file.pos(), 100);
        const std::atomic<bool> stop{true};
        QVERIFY(ContentDigest(file.handle(), &stop).content.isEmpty());
    }

    // The digest of an input's audio follows the audio, not its tags: a
    // tagger's edit around it (ID3v2 grown, ID3v1 and APE added, FLAC
    // comments) keeps it, and so does a FLAC file's own MD5 of its
    // samples; any edit of the audio, and tags inside a container (RIFF),
    // change it. The digest of the bytes changes every time.
    void audioDigest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("sameAudio");
        QTest::addColumn<QString>("kind");
        QTest::newRow("MP3, ID3v2 grown") << "a.mp3" << "retag" << true << "b2:";
        QTest::newRow("MP3, ID3v1 and APE added") << "a.mp3" << "end tags" << true << "b2:";
        QTest::newRow("MP3, a frame changed") << "a.mp3" << "audio" << false << "b2:";
        QTest::newRow("FLAC with its MD5") << "a.flac" << "retag" << true << "md5:";
        QTest::newRow("FLAC with its MD5, samples changed") << "a.flac" << "audio" << false << "md5:";
        QTest::newRow("FLAC without an MD5") << "a.flac" << "no md5, retag" << true << "b2:";
        QTest::newRow("FLAC without an MD5, a frame changed") << "a.flac" << "no md5, audio" << false << "b2:";
        QTest::newRow("WAV, tags in its chunks") << "a.wav" << "retag" << false << "b2:";
    }
    void audioDigest()
    {
        QFETCH(QString, name);
        QFETCH(QString, edit);
        QFETCH(bool, sameAudio);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QStringList tone{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                               "-metadata", "title=Before", "-y", path};
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"), tone), 0);
        const auto bytes = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto write = [&](const QByteArray &content) { WriteTestFile(path, content); };
        // Where a FLAC file's frames begin: after its last metadata block.
        const auto flacFrames = [&](const QByteArray &file) {
            qsizetype at = 4;
            for (bool last = false; !last && at + 4 <= file.size();) {
                last = uchar(file[at]) & 0x80;
                at += 4 + ((qsizetype(uchar(file[at + 1])) << 16) | (uchar(file[at + 2]) << 8) | uchar(file[at + 3]));
            }
            return at;
        };
        if (edit.startsWith(QLatin1String("no md5"))) {
            QByteArray file = bytes();
            QVERIFY(file.startsWith("fLaC"));
            file.replace(8 + 18, 16, QByteArray(16, '\0'));
            write(file);
        }
        const Digests before = ContentDigestOf(path);
        QVERIFY2(before.audio.startsWith(kind), qPrintable(before.audio));
        if (edit.endsWith(QLatin1String("retag"))) {
            QVERIFY(SetTestTag(path, "TITLE", QString(5000, QLatin1Char('x'))));
        } else if (edit == QLatin1String("end tags")) {
            QByteArray file = bytes();
            QByteArray ape = QByteArray("APETAGEX") + QByteArray::fromHex("d0070000") + QByteArray::fromHex("20000000")
                           + QByteArray(4, '\0') + QByteArray(4, '\0') + QByteArray(8, '\0');
            QByteArray id3v1 = QByteArray("TAG") + QByteArray(125, ' ');
            write(file + ape + id3v1);
        } else {
            // One byte well inside the audio.
            QByteArray file = bytes();
            const qsizetype at = name.endsWith(QLatin1String(".flac")) ? flacFrames(file) + 2000 : file.size() / 2;
            file[at] = char(file[at] ^ 0x5a);
            if (name.endsWith(QLatin1String(".flac")) && !edit.startsWith(QLatin1String("no md5")))
                QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/ffmpeg"),
                                           {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "sine=frequency=445:duration=2", "-y", path}),
                         0);
            else
                write(file);
        }
        const Digests after = ContentDigestOf(path);
        QVERIFY(after.content != before.content);
        QCOMPARE(after.audio == before.audio, sameAudio);
    }

    // The record of an input is taken from the file as it is now; its place
    // is the same by any name that leads to it, and says nothing of its folder.
    void recordOfInput()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("music/song.wav"));
        WriteTestFile(input, QByteArray(1000, 'x'));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("music")), dir.filePath(QStringLiteral("link"))));
        const SourceRecord direct = RecordOfInput(input, QStringLiteral("same"));
        QVERIFY(direct.isValid());
        QCOMPARE(direct.name, QStringLiteral("song.wav"));
        QCOMPARE(direct.size, 1000);
        QCOMPARE(direct.rate, QStringLiteral("same"));
        QVERIFY(!direct.place.contains(QLatin1String("music")));
        QVERIFY(direct.changedNs > 0);
        QVERIFY(direct.content.isEmpty()); // read only when asked for
        QCOMPARE(RecordOfInput(dir.filePath(QStringLiteral("link/song.wav")), QStringLiteral("same")).place, direct.place);
        QVERIFY(!RecordOfInput(dir.filePath(QStringLiteral("music/gone.wav")), QStringLiteral("same")).isValid());
    }

    // A result whose user data nests a few boxes deep is read as ever; one
    // nesting them hundreds of thousands deep (a crafted file in a walked
    // folder, or at a result's name) is refused at a bounded depth, never
    // by the stack: it is no result of this program.
    void nestedBoxes_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("read");
        QTest::newRow("none") << 0 << true;
        QTest::newRow("a few") << 3 << true;
        QTest::newRow("200,000") << 200000 << false;
    }

    void nestedBoxes()
    {
        QFETCH(int, depth);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain.m4a"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                                         "sine=duration=1", "-c:a", "aac", "-y", plain});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        const SourceRecord recorded = record(QStringLiteral("a.wav"), 10, 5);
        QVERIFY(WriteSourceRecord(plain, recorded));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray nested = WithNestedUserData(file.readAll(), depth);
        QVERIFY(!nested.isEmpty());
        const QString result = dir.filePath(QStringLiteral("result.m4a"));
        WriteTestFile(result, nested);
        const std::optional<SourceRecord> expected = read ? std::optional<SourceRecord>(recorded) : std::nullopt;
        QCOMPARE(ReadSourceRecord(result), expected);
        const StandingFile standing = ExamineStandingFile(result);
        QVERIFY(standing.exists && standing.regular);
        QCOMPARE(standing.record, expected);
        QCOMPARE(standing.complete, read);
    }
};

QTEST_GUILESS_MAIN(TestSourceRecord)
#include "test_source_record.moc"
