// SPDX-License-Identifier: GPL-3.0-or-later
// What goes with the audio into the result: every tag of every input
// format, covers, the gapless note and chapters. Inputs are made with sox and
// Debian's ffmpeg, tagged with TagLib, converted by the program's own
// encoder and read back with TagLib and ffprobe.
#include "core/media/SourceRecord.h"
#include "core/media/Tags.h"
#include "core/encoding/JobVerdict.h"
#include "core/run/ConversionBatch.h"
#include "support/ConvertFixture.h"
#include "support/HostileFiles.h"
#include "support/SmallDisk.h"

#include <QProcess>
#include <QtTest>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <memory>

#include <sys/stat.h>

using namespace TagLib;

namespace {
// Goes through a wide string, so characters such as the "Ü" of the title survive the conversion
// from TagLib's string.
QString qs(const String &s)
{
    return QString::fromStdWString(s.toWString());
}
// The reverse of qs, used to hand Qt strings with non-ASCII text to TagLib.
String ts(const QString &s)
{
    return String(s.toStdWString());
}

// Waits up to two minutes; on exit code 0 it returns the trimmed standard output, otherwise
// "failed: " and the standard error, so a caller comparing with an expected output sees the tool's
// complaint in the failure.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()).trimmed()
                                   : QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
}

// A second of tone in the format its ending names, with no tags of its own.
bool makeAudio(const QString &path, const QStringList &codec, double seconds = 1.0)
{
    // True only when ffmpeg exited with 0 and wrote nothing to standard output. "-map_metadata -1"
    // drops metadata and "+bitexact" keeps ffmpeg from writing its own identification, so the only
    // tags are those the test adds; the extra codec arguments come before the path, whose ending
    // picks the container.
    return run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                     QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                                                     QStringLiteral("-ac"), QStringLiteral("2"),
                                                     QStringLiteral("-map_metadata"), QStringLiteral("-1"),
                                                     QStringLiteral("-fflags"), QStringLiteral("+bitexact")}
                                             + codec + QStringList{path})
               .isEmpty();
}

// Makes a 16x16 picture of one colour with the convert tool, reads its bytes and deletes the file,
// so no picture file stays in the folder beside the inputs.
QByteArray picture(const QString &folder, const QString &kind, const QString &colour)
{
    const QString path = folder + QStringLiteral("/made.") + kind;
    run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("16x16"), QStringLiteral("xc:") + colour, path});
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    file.remove();
    return data;
}

// Copies with an explicit length, so zero bytes inside picture data are kept.
ByteVector bytes(const QByteArray &data)
{
    return ByteVector(data.constData(), uint(data.size()));
}

// One converted file, the result's path; empty when it did not convert.
// note: the converted row's note, as its line shows it.
QString convert(const QString &input, QString *reason = nullptr, QString *note = nullptr)
{
    ConversionBatch batch({});
    QList<BatchSummary> summaries;
    // The summary arrives once the batch finishes; the loop below waits for it.
    QObject::connect(&batch, &ConversionBatch::finished, &batch, [&](const BatchSummary &s) { summaries << s; });
    // Each finished row overwrites the note; with one input path it is that row's note.
    QObject::connect(&batch, &ConversionBatch::rowFinished, &batch, [&](int, const JobOutcome &outcome) {
        if (note)
            *note = outcome.shownNote();
    });
    BatchChoices choices;
    choices.paths = {input};
    // Results go beside the input, which is where the path built at the end looks; the rate is a
    // constant 128 kbps instead of one taken from the input.
    choices.besideInput = true;
    choices.inputsOwnRate = false;
    choices.constantKbps = [] { return std::optional<qint16>(128); };
    batch.start(choices);
    // The batch reports through signals, so the wait must process events; after two minutes with
    // no summary it gives up.
    QDeadlineTimer deadline(120000);
    while (summaries.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Anything but exactly one converted file counts as failure; the reason, when asked for, is
    // the first failure's, and is left untouched when there is none.
    if (summaries.isEmpty() || summaries[0].converted != 1) {
        if (reason && !summaries.isEmpty() && !summaries[0].failures.isEmpty())
            *reason = summaries[0].failures[0].reason;
        return {};
    }
    const QFileInfo info(input);
    // Everything after the input's last dot is replaced: "in/a.flac" gives "in/a.m4a", "big
    // cover.mp3" gives "big cover.m4a".
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".m4a");
}

// An item as a person would read it.
QString shown(const MP4::Item &item, const String &key)
{
    // Number pairs read "1 of 13", tempo as its number and compilation as yes or no; any other
    // item is its string list joined by "|", so two artists read "Artist One|Artist Two".
    if (key == "trkn" || key == "disk")
        return QStringLiteral("%1 of %2").arg(item.toIntPair().first).arg(item.toIntPair().second);
    if (key == "tmpo")
        return QString::number(item.toInt());
    if (key == "cpil")
        return item.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return qs(item.toStringList().toString("|"));
}

using Fields = QList<QPair<QString, QString>>; // atom, as shown

// The fields every tagged input carries, as the result should show them.
Fields expectedFields()
{
    // Free-form values must arrive exactly, including the leading space of " 00000100 00000200";
    // the "----:" prefix and domain are part of the atom name each is looked up under.
    return {{"©nam", "Title Ü"},
            {"©ART", "Artist One|Artist Two"},
            {"©alb", "The Album"},
            {"aART", "Album Artist"},
            {"trkn", "1 of 13"},
            {"disk", "2 of 3"},
            {"©day", "2021-05-04"},
            {"©gen", "Jazz"},
            {"©wrt", "The Composer"},
            {"©cmt", "A comment"},
            {"©lyr", "Some lyrics"},
            {"©grp", "The Grouping"},
            {"tmpo", "128"},
            {"cpil", "yes"},
            {"cprt", "2021 Someone"},
            {"soar", "One, Artist"},
            {"soal", "Album, The"},
            {"sonm", "Title"},
            {"soaa", "Artist, Album"},
            {"soco", "Composer, The"},
            {"----:com.apple.iTunes:ISRC", "USABC2100001"},
            {"----:com.apple.iTunes:LABEL", "The Label"},
            {"----:com.apple.iTunes:MusicBrainz Track Id", "11111111-2222-3333-4444-555555555555"},
            {"----:com.apple.iTunes:MusicBrainz Album Id", "66666666-7777-8888-9999-000000000000"},
            {"----:com.apple.iTunes:replaygain_track_gain", "-6.50 dB"},
            {"----:com.apple.iTunes:replaygain_album_peak", "0.988"},
            {"----:com.apple.iTunes:iTunNORM", " 00000100 00000200"},
            {"----:com.apple.iTunes:MOOD", "Calm"},
            {"----:com.apple.iTunes:WHATEVER FIELD", "kept"}};
}

// The same fields in the words of the input's own tag.
PropertyMap inputFields(bool totalsApart, bool lyricsAsUnsynced)
{
    // totalsApart writes track and disc totals as fields of their own, otherwise as "1/13" and
    // "2/3"; both forms must end up as the same pair. lyricsAsUnsynced chooses which of two keys
    // holds the lyrics.
    PropertyMap p;
    // Decoded as UTF-8, the encoding of the literal, so "Ü" arrives as one character.
    p.insert("TITLE", String("Title Ü", String::UTF8));
    // Two values under one key, which must stay two values in the result.
    p.insert("ARTIST", StringList(String("Artist One")).append("Artist Two"));
    p.insert("ALBUM", String("The Album"));
    p.insert("ALBUMARTIST", String("Album Artist"));
    if (totalsApart) {
        p.insert("TRACKNUMBER", String("1"));
        p.insert("TRACKTOTAL", String("13"));
        p.insert("DISCNUMBER", String("2"));
        p.insert("DISCTOTAL", String("3"));
    } else {
        p.insert("TRACKNUMBER", String("1/13"));
        p.insert("DISCNUMBER", String("2/3"));
    }
    p.insert("DATE", String("2021-05-04"));
    p.insert("GENRE", String("Jazz"));
    p.insert("COMPOSER", String("The Composer"));
    p.insert("COMMENT", String("A comment"));
    p.insert(lyricsAsUnsynced ? "UNSYNCEDLYRICS" : "LYRICS", String("Some lyrics"));
    p.insert("GROUPING", String("The Grouping"));
    p.insert("BPM", String("128"));
    p.insert("COMPILATION", String("1"));
    p.insert("COPYRIGHT", String("2021 Someone"));
    p.insert("ARTISTSORT", String("One, Artist"));
    p.insert("ALBUMSORT", String("Album, The"));
    p.insert("TITLESORT", String("Title"));
    p.insert("ALBUMARTISTSORT", String("Artist, Album"));
    p.insert("COMPOSERSORT", String("Composer, The"));
    p.insert("ISRC", String("USABC2100001"));
    p.insert("LABEL", String("The Label"));
    p.insert("MUSICBRAINZ_TRACKID", String("11111111-2222-3333-4444-555555555555"));
    p.insert("MUSICBRAINZ_ALBUMID", String("66666666-7777-8888-9999-000000000000"));
    p.insert("REPLAYGAIN_TRACK_GAIN", String("-6.50 dB"));
    p.insert("REPLAYGAIN_ALBUM_PEAK", String("0.988"));
    p.insert("MOOD", String("Calm"));
    // A key with a space and no standard meaning, which must still be carried under its own name.
    p.insert("WHATEVER FIELD", String("kept"));
    return p;
}

void tagId3(ID3v2::Tag *tag, bool withNorm)
{
    // setProperties maps the fields to ID3v2 frames; the extra value has no property name, so it
    // goes in as a comments frame whose description holds the name and whose text holds the value.
    tag->setProperties(inputFields(false, false));
    if (withNorm) {
        auto *norm = new ID3v2::CommentsFrame(String::UTF8);
        norm->setDescription("iTunNORM");
        norm->setText(" 00000100 00000200");
        tag->addFrame(norm);
    }
}

// Writes the fields into the input the way the format keeps them.
bool tagInput(const QString &path, const QString &kind)
{
    // TagLib's file classes take a narrow path, so the path is put in the file system's encoding.
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("flac")) {
        FLAC::File f(name.constData());
        // xiphComment(true) creates the comment block when the new file has none; the next call
        // can then use it.
        f.xiphComment(true)->setProperties(inputFields(true, true));
        // Added directly, since the property map has no name for this field.
        f.xiphComment()->addField("ITUNNORM", " 00000100 00000200");
        return f.save();
    }
    // Vorbis and Opus go through their common Ogg base; for both, tag() is a Xiph comment, which
    // the cast relies on.
    if (kind == QLatin1String("ogg") || kind == QLatin1String("opus")) {
        std::unique_ptr<Ogg::File> f;
        if (kind == QLatin1String("ogg"))
            f = std::make_unique<Ogg::Vorbis::File>(name.constData());
        else
            f = std::make_unique<Ogg::Opus::File>(name.constData());
        auto *comment = static_cast<Ogg::XiphComment *>(f->tag());
        comment->setProperties(inputFields(true, true));
        comment->addField("ITUNNORM", " 00000100 00000200");
        return f->save();
    }
    if (kind == QLatin1String("mp3 2.3") || kind == QLatin1String("mp3 2.4")) {
        MPEG::File f(name.constData());
        tagId3(f.ID3v2Tag(true), true);
        // StripOthers removes other tag kinds, leaving the ID3v2 tag as the only source; the kind
        // string chooses 2.3 or 2.4 frames.
        return f.save(MPEG::File::ID3v2, File::StripOthers,
                      kind == QLatin1String("mp3 2.3") ? ID3v2::v3 : ID3v2::v4);
    }
    if (kind == QLatin1String("wav")) {
        RIFF::WAV::File f(name.constData());
        // WAV keeps ID3v2 in a RIFF chunk; StripOthers drops the RIFF INFO tag, so only that chunk
        // carries fields.
        tagId3(f.ID3v2Tag(), true);
        return f.save(RIFF::WAV::File::ID3v2, File::StripOthers);
    }
    if (kind == QLatin1String("aiff")) {
        RIFF::AIFF::File f(name.constData());
        // An AIFF file's tag() is its ID3v2 tag.
        tagId3(f.tag(), true);
        return f.save();
    }
    if (kind == QLatin1String("wv")) {
        WavPack::File f(name.constData());
        // WavPack keeps its fields in an APE tag, created here when missing.
        f.APETag(true)->setProperties(inputFields(false, false));
        f.APETag()->addValue("ITUNNORM", " 00000100 00000200");
        return f.save();
    }
    if (kind == QLatin1String("m4a")) {
        MP4::File f(name.constData());
        // The named fields go through the property map; the rest are set as free-form items, the
        // form other taggers use for names MP4 lacks.
        f.tag()->setProperties(inputFields(false, false));
        // What MP4's own names do not cover, as the common taggers write it.
        const std::pair<const char *, const char *> freeForm[] = {
            {"replaygain_track_gain", "-6.50 dB"}, {"replaygain_album_peak", "0.988"}, {"iTunNORM", " 00000100 00000200"},
            {"MOOD", "Calm"}, {"WHATEVER FIELD", "kept"}};
        for (const auto &[key, value] : freeForm)
            f.tag()->setItem(String("----:com.apple.iTunes:") + key, StringList(value));
        return f.save();
    }
    // An unknown kind writes nothing and returns false, failing the caller's QVERIFY.
    return false;
}

// One cover read back from a result: whether it is stored as PNG (JPEG otherwise in these tests)
// and its bytes.
struct Cover {
    bool isPng;
    QByteArray data;
};

// Reads the result's cover list in its stored order; with no tag or no cover item the list is
// empty.
QList<Cover> coversOf(const QString &m4a)
{
    MP4::File f(QFile::encodeName(m4a).constData());
    QList<Cover> covers;
    if (f.tag())
        for (const MP4::CoverArt &art : f.tag()->item("covr").toCoverArtList())
            covers.append({art.format() == MP4::CoverArt::PNG, QByteArray(art.data().data(), int(art.data().size()))});
    return covers;
}

// The result's audio track's edit list, in samples, and its packet count.
// The samples Debian's ffmpeg decodes from a file, per channel.
qint64 decodedSamples(const QString &path)
{
    QProcess ffmpeg;
    // Decoding to one channel of 16-bit samples gives two bytes per sample, so half the byte count
    // is the samples per channel; the full path picks that binary over any other ffmpeg on PATH.
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                                     QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"),
                                                     QStringLiteral("s16le"), QStringLiteral("-")});
    qint64 bytes = 0;
    // Output is read while ffmpeg runs so the pipe does not fill and stall it; what remains after
    // it ends is read too.
    while (ffmpeg.waitForReadyRead(120000))
        bytes += ffmpeg.readAllStandardOutput().size();
    ffmpeg.waitForFinished(120000);
    bytes += ffmpeg.readAllStandardOutput().size();
    // One second at 44.1 kHz gives 88200 bytes and so 44100 samples; a failed decode gives -1,
    // which no expected count matches.
    return ffmpeg.exitCode() == 0 ? bytes / 2 : -1;
}

QString editList(const QString &m4a)
{
    // Returns "duration_ts,nb_frames" of the first audio stream; callers split it at the comma
    // into the samples the edit list keeps and the packet count.
    return run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                           QStringLiteral("a:0"), QStringLiteral("-show_entries"),
                                           QStringLiteral("stream=duration_ts,nb_frames"), QStringLiteral("-of"),
                                           QStringLiteral("csv=p=0"), m4a});
}
}

class TestTags : public QObject {
    Q_OBJECT

    PrivateTemp temp_;

private Q_SLOTS:
    // Every field of every tagged format arrives under the name iTunes and
    // the common taggers read; several artists stay several values.
    void everyField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("absent");   // what the input's tag cannot hold
        QTest::addColumn<QString>("renamed");      // the name it is converted under, when another
        const QStringList none;
        QTest::newRow("FLAC") << "a.flac" << none << "flac" << none << QString();
        // ID3v2.3 has no mood frame.
        QTest::newRow("MP3, ID3v2.3") << "b.mp3" << none << "mp3 2.3"
                                      << QStringList{"----:com.apple.iTunes:MOOD"} << QString();
        QTest::newRow("MP3, ID3v2.4") << "c.mp3" << none << "mp3 2.4" << none << QString();
        QTest::newRow("Ogg Vorbis") << "d.ogg" << QStringList{"-c:a", "libvorbis"} << "ogg" << none << QString();
        QTest::newRow("Opus") << "e.opus" << none << "opus" << none << QString();
        // Renamed to input.mp4 first: as f.m4a its result would get the input's own path, since
        // convert names results after the input with ".m4a".
        QTest::newRow("M4A") << "f.m4a" << QStringList{"-c:a", "aac"} << "m4a" << none << "input.mp4";
        QTest::newRow("WavPack") << "g.wv" << none << "wv" << none << QString();
        QTest::newRow("WAV") << "h.wav" << none << "wav" << none << QString();
        QTest::newRow("AIFF") << "i.aiff" << none << "aiff" << none << QString();
        // The ending lies: the file is read for what it holds.
        QTest::newRow("MP3 named .flac") << "j.mp3" << none << "mp3 2.4" << none << "misnamed.flac";
    }
    void everyField()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QFETCH(QString, kind);
        QFETCH(QStringList, absent);
        QFETCH(QString, renamed);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in/") + name);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))));
        QVERIFY(makeAudio(input, codec));
        // Tagging comes before any rename, since tagInput chooses its TagLib class by kind, and
        // the renamed file keeps the tags already written.
        QVERIFY(tagInput(input, kind));
        QString output;
        if (!renamed.isEmpty()) {
            QVERIFY(QFile::rename(input, dir.filePath(QStringLiteral("in/") + renamed)));
            output = convert(dir.filePath(QStringLiteral("in/") + renamed));
        } else {
            output = convert(input);
        }
        QVERIFY(!output.isEmpty());
        MP4::File result(QFile::encodeName(output).constData());
        QVERIFY(result.isValid());
        QStringList wrong;
        // Every expected atom is checked and every mismatch collected, so one failure lists all
        // wrong fields; atoms the input's tag cannot hold are skipped.
        for (const auto &[atom, expected] : expectedFields()) {
            // Through Latin-1 the "©" becomes the single byte that MP4 atom names, and TagLib's
            // keys for them, use.
            const String key(atom.toLatin1().constData(), String::Latin1);
            if (absent.contains(atom))
                continue;
            // A missing item reads "(none)", so it shows in the list beside what was wanted.
            const QString got = result.tag()->contains(key) ? shown(result.tag()->item(key), key) : QStringLiteral("(none)");
            if (got != expected)
                wrong << atom + QStringLiteral(": ") + got + QStringLiteral(" (wanted ") + expected + QLatin1Char(')');
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // Chapter frames nested a hundred thousand deep, in an MP3's tag or a
    // WAV file's "id3 " chunk, are refused at a bounded depth before TagLib
    // follows them down the stack: the result keeps its audio and record.
    void nestedChapters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::newRow("MP3, 100,000 deep") << "a.mp3" << 100000;
        QTest::newRow("WAV, 100,000 deep") << "b.wav" << 100000;
        // Two levels deep is within the bound and must still be read through the same path.
        QTest::newRow("MP3, 2 deep: read") << "c.mp3" << 2;
    }
    void nestedChapters()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        QTemporaryDir dir;
        // The plain audio takes the ending of the row's name, so ffmpeg makes the same format.
        const QString plain = dir.filePath(QStringLiteral("plain.") + QFileInfo(name).suffix());
        QVERIFY(makeAudio(plain, {}));
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();
        const QByteArray tag = Id3Tag(NestedChapters(depth));
        const QString input = dir.filePath(name);
        // The built tag goes into a WAV's "id3 " chunk, or straight before the audio of an MP3.
        WriteTestFile(input, name.endsWith(QLatin1String(".wav")) ? WithId3Chunk(audio, tag) : tag + audio);
        const QString result = dir.filePath(QStringLiteral("result.m4a"));
        // The result is made by ffmpeg directly, so only CarryTags touches the hostile input,
        // working on a result that was whole.
        QVERIFY(makeAudio(result, {QStringLiteral("-c:a"), QStringLiteral("aac")}));
        SourceRecord record;
        record.name = name;
        // ReadSourceRecord must find this record in the result after CarryTags.
        record.size = 1;
        record.modifiedNs = 1;
        CarryTags(input, input, result, record);
        // The result still passes as an M4A holding one second of audio.
        QVERIFY(IsGoodM4a(result, 1.0));
        QVERIFY(ReadSourceRecord(result).has_value());
    }

    // A hundred thousand fields in an input's tags kept the encoder reading
    // them for more than ten minutes (it looks each up among all before
    // it): it now reads a copy with the tags as padding. The result still
    // has every field, carried from the input, and its chapters, and the
    // copy is gone.
    void manyFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("version"); // ID3v2's; 0 for none
        QTest::addColumn<bool>("chapters");
        QTest::addColumn<int>("fields");
        // Each ID3v2 row builds its tag by hand, two chapters before the fields; the version
        // column chooses 2.3 or 2.4 frames.
        QTest::newRow("MP3, ID3v2.4") << "a.mp3" << 4 << true << 100000;
        QTest::newRow("MP3, ID3v2.3") << "b.mp3" << 3 << true << 100000;
        QTest::newRow("WAV, ID3v2.3 in its chunk") << "e.wav" << 3 << true << 100000;
        // The FLAC, MP4 and WavPack rows have no chapters, so only their fields are checked.
        QTest::newRow("FLAC") << "c.flac" << 0 << false << 100000;
        QTest::newRow("MP4") << "d.mp4" << 0 << false << 100000;
        // MediaInfo reads every Ogg comment at planning, for a minute at
        // most: fewer keep the row short, still past the encoder's limit.
        QTest::newRow("Ogg Vorbis") << "f.ogg" << 0 << true << 20000;
        // More than 65,536 and the encoder reads none.
        QTest::newRow("WavPack, APE tag") << "g.wv" << 0 << false << 60000;
    }
    void manyFields()
    {
        QFETCH(QString, name);
        QFETCH(int, version);
        QFETCH(bool, chapters);
        QFETCH(int, fields);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        // Vorbis needs its codec named; the other formats follow the file's ending.
        QVERIFY(makeAudio(input, name.endsWith(QLatin1String(".ogg")) ? QStringList{"-c:a", "libvorbis"} : QStringList{}));
        const QByteArray file = QFile::encodeName(input);
        // Names run field0, field1 and so on; Xiph comments get them in capitals.
        const auto field = [](int i) { return String("field") + String::number(i); };
        // A nonzero version means a hand-built ID3v2 tag: chapters at 0–500 and 500–1000 ms named
        // One and Two, then the fields, placed before an MP3's audio or in a WAV's chunk.
        if (version) {
            QFile made(input);
            QVERIFY(made.open(QIODevice::ReadOnly));
            const QByteArray audio = made.readAll();
            made.close();
            const QByteArray tag = Id3Tag(Id3Chapter("ch0", 0, 500, "One", version)
                                              + Id3Chapter("ch1", 500, 1000, "Two", version) + ManyId3Fields(fields, version),
                                          version);
            WriteTestFile(input, name.endsWith(QLatin1String(".wav")) ? WithId3Chunk(audio, tag) : tag + audio);
        } else if (name.endsWith(QLatin1String(".flac"))) {
            FLAC::File f(file.constData());
            // The false argument appends each field without first removing one of the same name.
            for (int i = 0; i < fields; ++i)
                f.xiphComment(true)->addField(field(i).upper(), String("v"), false);
            QVERIFY(f.save());
        } else if (name.endsWith(QLatin1String(".wv"))) {
            WavPack::File f(file.constData());
            for (int i = 0; i < fields; ++i)
                f.APETag(true)->addValue(field(i), String("v"));
            QVERIFY(f.save());
        } else if (name.endsWith(QLatin1String(".ogg"))) {
            Ogg::Vorbis::File f(file.constData());
            // Chapters as Vorbis comments, a start time and a name per numbered chapter: the same
            // One and Two, at 0 and 0.5 s.
            f.tag()->addField("CHAPTER000", "00:00:00.000");
            f.tag()->addField("CHAPTER000NAME", "One");
            f.tag()->addField("CHAPTER001", "00:00:00.500");
            f.tag()->addField("CHAPTER001NAME", "Two");
            for (int i = 0; i < fields; ++i)
                f.tag()->addField(field(i).upper(), String("v"), false);
            QVERIFY(f.save());
        } else {
            MP4::File f(file.constData());
            // MP4 fields go in as free-form items under a domain of their own, one value each.
            for (int i = 0; i < fields; ++i)
                f.tag()->setItem(String("----:org.example:") + field(i), StringList(String("v")));
            QVERIFY(f.save());
        }
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        // Only the input and its result may remain: the copy the encoder read, and anything else
        // made on the way, must be gone. Both lists are sorted by name.
        QStringList left{QFileInfo(output).fileName(), name};
        left.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), left);
        MP4::File result(QFile::encodeName(output).constData());
        // At least one item per field; the result may hold more, such as the record.
        QVERIFY2(result.tag()->itemMap().size() >= uint(fields), qPrintable(QString::number(result.tag()->itemMap().size())));
        if (!chapters)
            return;
        // ffprobe, too, reads that many fields in minutes: it gets a copy
        // without them.
        const QString bare = dir.filePath(QStringLiteral("bare.m4a"));
        QVERIFY(QFile::copy(output, bare));
        {
            MP4::File copy(QFile::encodeName(bare).constData());
            const MP4::ItemMap items = copy.tag()->itemMap();
            // The loop walks a copy of the item map, so removing items from the tag does not
            // disturb it.
            for (auto item = items.begin(); item != items.end(); ++item)
                copy.tag()->removeItem(item->first);
            QVERIFY(copy.save());
        }
        // Both chapters, in order, one title per line.
        QCOMPARE(run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                 QStringLiteral("chapter_tags=title"), QStringLiteral("-of"),
                                                 QStringLiteral("csv=p=0"), bare}),
                     QStringLiteral("One\nTwo"));
    }

    // A cover from each container, byte for byte; the front one first; the
    // folder's picture for inputs without one; a broken one never fails the
    // audio.
    void covers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        const QStringList none;
        QTest::newRow("FLAC") << "a.flac" << none;
        QTest::newRow("MP3") << "b.mp3" << none;
        QTest::newRow("Ogg Vorbis") << "c.ogg" << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("Opus") << "d.opus" << none;
        // The M4A input is written under an .mp4 name with the container forced to mp4.
        QTest::newRow("M4A") << "e.mp4" << QStringList{"-c:a", "aac", "-f", "mp4"};
        QTest::newRow("WavPack") << "f.wv" << none;
        QTest::newRow("WAV") << "g.wav" << none;
        QTest::newRow("AIFF") << "h.aiff" << none;
        // The WMA row is skipped below when the encoder cannot read WMA.
        QTest::newRow("WMA") << "i.wma" << QStringList{"-c:a", "wmav2"};
    }
    void covers()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        QVERIFY(makeAudio(input, codec));
        // Front is a red PNG and back a blue JPEG, so both kind and bytes tell them apart in the
        // result.
        const QByteArray front = picture(dir.path(), QStringLiteral("png"), QStringLiteral("red"));
        const QByteArray back = picture(dir.path(), QStringLiteral("jpg"), QStringLiteral("blue"));
        // The PNG and JPEG signatures show the convert tool made real pictures.
        QVERIFY(front.startsWith("\x89PNG") && back.startsWith("\xFF\xD8"));
        const QByteArray file = QFile::encodeName(input);
        const QString ending = QFileInfo(input).suffix();
        // The back cover comes first in the file.
        if (ending == QLatin1String("flac") || ending == QLatin1String("ogg") || ending == QLatin1String("opus")) {
            std::unique_ptr<File> f;
            if (ending == QLatin1String("flac"))
                f = std::make_unique<FLAC::File>(file.constData());
            else if (ending == QLatin1String("ogg"))
                f = std::make_unique<Ogg::Vorbis::File>(file.constData());
            else
                f = std::make_unique<Ogg::Opus::File>(file.constData());
            // Back goes in first, then front, so carrying covers in file order would fail the
            // check that the front comes first.
            for (const auto &[data, type, mime] : {std::tuple{back, FLAC::Picture::BackCover, "image/jpeg"},
                                                   std::tuple{front, FLAC::Picture::FrontCover, "image/png"}}) {
                auto *p = new FLAC::Picture;
                p->setData(bytes(data));
                p->setType(type);
                p->setMimeType(mime);
                // FLAC keeps pictures as blocks of the file, Vorbis and Opus in the comment;
                // TagLib takes ownership of the picture in either case.
                if (auto *flac = dynamic_cast<FLAC::File *>(f.get()))
                    flac->addPicture(p);
                else
                    static_cast<Ogg::XiphComment *>(f->tag())->addPicture(p);
            }
            QVERIFY(f->save());
        } else if (ending == QLatin1String("mp3") || ending == QLatin1String("wav") || ending == QLatin1String("aiff")) {
            // f owns whichever file is opened; tag points into it and is used only while f lives.
            std::unique_ptr<File> f;
            ID3v2::Tag *tag = nullptr;
            if (ending == QLatin1String("mp3")) {
                auto *mpeg = new MPEG::File(file.constData());
                tag = mpeg->ID3v2Tag(true);
                f.reset(mpeg);
            } else if (ending == QLatin1String("wav")) {
                auto *wav = new RIFF::WAV::File(file.constData());
                tag = wav->ID3v2Tag();
                f.reset(wav);
            } else {
                auto *aiff = new RIFF::AIFF::File(file.constData());
                tag = aiff->tag();
                f.reset(aiff);
            }
            for (const auto &[data, type, mime] :
                 {std::tuple{back, ID3v2::AttachedPictureFrame::BackCover, "image/jpeg"},
                  std::tuple{front, ID3v2::AttachedPictureFrame::FrontCover, "image/png"}}) {
                auto *apic = new ID3v2::AttachedPictureFrame;
                apic->setPicture(bytes(data));
                apic->setType(type);
                apic->setMimeType(mime);
                // Distinct descriptions, since ID3v2 allows one picture frame per description.
                apic->setDescription(type == ID3v2::AttachedPictureFrame::BackCover ? "back" : "front");
                tag->addFrame(apic);
            }
            QVERIFY(f->save());
        } else if (ending == QLatin1String("mp4")) {
            MP4::File f(file.constData());
            // MP4 has no kinds: the file's own order stands.
            MP4::CoverArtList list;
            list.append(MP4::CoverArt(MP4::CoverArt::PNG, bytes(front)));
            list.append(MP4::CoverArt(MP4::CoverArt::JPEG, bytes(back)));
            f.tag()->setItem("covr", list);
            QVERIFY(f.save());
        } else if (ending == QLatin1String("wv")) {
            WavPack::File f(file.constData());
            // An APE cover item is a file name, its terminating zero byte and the picture:
            // "back.jpg" has 8 characters, so a length of 9 takes the zero; "front.png" has 9, so
            // 10.
            f.APETag(true)->setData("Cover Art (Back)", bytes(QByteArray("back.jpg", 9) + back));
            f.APETag()->setData("Cover Art (Front)", bytes(QByteArray("front.png", 10) + front));
            QVERIFY(f.save());
        } else if (ending == QLatin1String("wma")) {
            ASF::File f(file.constData());
            for (const auto &[data, type, mime] : {std::tuple{back, ASF::Picture::BackCover, "image/jpeg"},
                                                   std::tuple{front, ASF::Picture::FrontCover, "image/png"}}) {
                ASF::Picture p;
                p.setPicture(bytes(data));
                p.setType(type);
                p.setMimeType(mime);
                // Each picture is a WM/Picture attribute, back first as in the other formats.
                f.tag()->addAttribute("WM/Picture", ASF::Attribute(p));
            }
            QVERIFY(f.save());
        }
        // A folder picture never wins over the file's own.
        WriteTestFile(dir.filePath(QStringLiteral("cover.jpg")), picture(dir.path(), QStringLiteral("jpg"), QStringLiteral("green")));
        QString reason;
        const QString output = convert(input, &reason);
        // Skipped only when the reason says the encoder cannot read WMA; any other failure still
        // fails below.
        if (ending == QLatin1String("wma") && (reason.contains(QLatin1String("not supported"))
                                                || reason.contains(QLatin1String("encoder can read"))))
            QSKIP("the bundled encoder has no WMA decoder");
        QVERIFY2(!output.isEmpty(), qPrintable(reason));
        const QList<Cover> covers = coversOf(output);
        // Exactly the two embedded covers: the front PNG first, the back JPEG second, byte for
        // byte.
        QCOMPARE(covers.size(), 2);
        QVERIFY(covers[0].isPng && covers[0].data == front);
        QVERIFY(!covers[1].isPng && covers[1].data == back);
    }

    // Without a picture of its own, a file takes its folder's, whatever
    // case its name has; one that is no picture is passed over, and a
    // broken one never fails the audio.
    void folderPicture_data()
    {
        QTest::addColumn<QStringList>("files");   // name=kind: png, jpg, junk or cut
        QTest::addColumn<QString>("carried");      // the kind of the result's cover; empty: none
        QTest::addColumn<QString>("embedded");     // the input's own picture: junk, or none
        QTest::newRow("cover.jpg") << QStringList{"cover.jpg=jpg"} << "jpg" << "";
        QTest::newRow("Folder.PNG") << QStringList{"Folder.PNG=png"} << "png" << "";
        QTest::newRow("front.jpeg") << QStringList{"front.jpeg=jpg"} << "jpg" << "";
        // cover.jpg wins though folder.png is written first, so the choice goes by name, not by
        // order.
        QTest::newRow("cover before folder") << QStringList{"folder.png=png", "cover.jpg=jpg"} << "jpg" << "";
        // A cover name holding no picture is passed over for the next name.
        QTest::newRow("a cover that is no picture, then a folder one")
            << QStringList{"cover.jpg=junk", "folder.png=png"} << "png" << "";
        // back.jpg is not among the names the folder lookup takes, so nothing is carried.
        QTest::newRow("only an unrelated picture") << QStringList{"back.jpg=jpg"} << "" << "";
        QTest::newRow("only junk") << QStringList{"cover.png=junk"} << "" << "";
        // The JPEG's first 20 bytes are carried as they are.
        QTest::newRow("a cut picture is kept as it is") << QStringList{"cover.jpg=cut"} << "cut" << "";
        // The file's own junk picture is not carried, and with nothing beside it the result has no
        // cover.
        QTest::newRow("the file's own picture is junk") << QStringList{} << "" << "junk";
        // Junk in the file does not block the folder's picture, which is carried.
        QTest::newRow("junk in the file, a picture beside it") << QStringList{"cover.jpg=jpg"} << "jpg" << "junk";
    }
    void folderPicture()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, carried);
        QFETCH(QString, embedded);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("song.mp3"));
        QVERIFY(makeAudio(input, {}));
        QMap<QString, QByteArray> kinds{{"png", picture(dir.path(), QStringLiteral("png"), QStringLiteral("red"))},
                                        {"jpg", picture(dir.path(), QStringLiteral("jpg"), QStringLiteral("blue"))},
                                        {"junk", QByteArray("this is not a picture at all")}};
        // The cut picture is the JPEG's first 20 bytes.
        kinds.insert(QStringLiteral("cut"), kinds[QStringLiteral("jpg")].left(20));
        if (embedded == QLatin1String("junk")) {
            MPEG::File f(QFile::encodeName(input).constData());
            auto *apic = new ID3v2::AttachedPictureFrame;
            apic->setPicture(bytes(kinds[QStringLiteral("junk")]));
            apic->setType(ID3v2::AttachedPictureFrame::FrontCover);
            apic->setMimeType("image/jpeg");
            f.ID3v2Tag(true)->addFrame(apic);
            QVERIFY(f.save());
        }
        // An entry "name=kind" writes the bytes of that kind under that name: the file name before
        // the '=', the kind after it.
        for (const QString &entry : std::as_const(files))
            WriteTestFile(dir.filePath(entry.section(QLatin1Char('='), 0, 0)), kinds[entry.section(QLatin1Char('='), 1)]);
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        const QList<Cover> covers = coversOf(output);
        // An empty carried column means no cover; otherwise exactly one, equal to the bytes of
        // that kind.
        if (carried.isEmpty()) {
            QCOMPARE(covers.size(), 0);
        } else {
            QCOMPARE(covers.size(), 1);
            QCOMPARE(covers[0].data, kinds[carried]);
        }
    }

    // A picture name that is no readable file (a pipe nobody writes to, a
    // link to nothing) is passed over, and never holds up the result.
    void unreadableFolderPictures()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("song.flac"));
        QVERIFY(makeAudio(input, {}));
        // A named pipe with no writer: opening it for reading would wait for a writer, so it must
        // be passed over.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("cover.jpg"))).constData(), 0600) == 0);
        // folder.png becomes a symbolic link to gone.png, which does not exist.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.png")), dir.filePath(QStringLiteral("folder.png"))));
        const QByteArray front = picture(dir.path(), QStringLiteral("png"), QStringLiteral("red"));
        // The one real picture, its name in capitals, must be the only cover.
        WriteTestFile(dir.filePath(QStringLiteral("FRONT.png")), front);
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        const QList<Cover> covers = coversOf(output);
        QCOMPARE(covers.size(), 1);
        QCOMPARE(covers[0].data, front);
    }

    // A cover larger than LargestCover, in the input's tag or as its
    // folder's picture, is left out and the row says so; the audio, the
    // other tags and a smaller picture beside it stay. One as large as the
    // limit is carried.
    void largeCovers_data()
    {
        QTest::addColumn<QString>("where");      // tag or folder
        QTest::addColumn<qint64>("size");        // of the cover
        QTest::addColumn<bool>("smallBeside");   // a small back cover in the tag too
        QTest::addColumn<QString>("note");       // empty: the cover is carried
        // 30 and 50 MiB are both left out with a note, as their rows expect.
        const qint64 mb = 1024 * 1024;
        const QString left = CoverLeftOutNote(30 * mb);
        QTest::newRow("30 MB in the tag") << "tag" << 30 * mb << false << left;
        QTest::newRow("50 MB in the tag") << "tag" << 50 * mb << false << CoverLeftOutNote(50 * mb);
        QTest::newRow("30 MB in the tag, a small one beside") << "tag" << 30 * mb << true << left;
        QTest::newRow("30 MB cover.jpg") << "folder" << 30 * mb << false << left;
        QTest::newRow("50 MB cover.jpg") << "folder" << 50 * mb << false << CoverLeftOutNote(50 * mb);
        // Exactly LargestCover bytes are carried with no note; one byte more is left out, so the
        // limit itself still fits.
        QTest::newRow("as large as the limit in the tag") << "tag" << LargestCover << false << "";
        QTest::newRow("as large as the limit, cover.jpg") << "folder" << LargestCover << false << "";
        QTest::newRow("a byte more, cover.jpg") << "folder" << LargestCover + 1 << false << CoverLeftOutNote(LargestCover + 1);
    }
    void largeCovers()
    {
        QFETCH(QString, where);
        QFETCH(qint64, size);
        QFETCH(bool, smallBeside);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("song.mp3"));
        QVERIFY(makeAudio(input, {}));
        // Filled with a multiply-and-shift of each index, so the content is not one repeated byte.
        QByteArray cover(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < cover.size(); ++i)
            cover[i] = char((i * 2654435761u) >> 13);
        // The first four bytes are a JPEG start, matching the mime type chosen below.
        cover.replace(0, 4, "\xFF\xD8\xFF\xE0");
        const QByteArray small = picture(dir.path(), QStringLiteral("png"), QStringLiteral("red"));
        {
            MPEG::File f(QFile::encodeName(input).constData());
            // A title beside the cover shows the other tags still arrive when the cover is left
            // out.
            f.ID3v2Tag(true)->setTitle(ts(QStringLiteral("Title Ü")));
            // The mime type follows the data's signature: PNG for the small picture, JPEG for the
            // large one.
            const auto addPicture = [&f](const QByteArray &data, ID3v2::AttachedPictureFrame::Type type) {
                auto *frame = new ID3v2::AttachedPictureFrame;
                frame->setMimeType(data.startsWith("\x89PNG") ? "image/png" : "image/jpeg");
                frame->setType(type);
                frame->setPicture(bytes(data));
                f.ID3v2Tag()->addFrame(frame);
            };
            // The large cover goes first as front, the small one after as back; the expected list
            // below keeps that order.
            if (where == QLatin1String("tag"))
                addPicture(cover, ID3v2::AttachedPictureFrame::FrontCover);
            if (smallBeside)
                addPicture(small, ID3v2::AttachedPictureFrame::BackCover);
            QVERIFY(f.save());
        }
        if (where == QLatin1String("folder"))
            WriteTestFile(dir.filePath(QStringLiteral("cover.jpg")), cover);
        // shown receives the row's note as convert reports it.
        QString reason, shown;
        const QString output = convert(input, &reason, &shown);
        QVERIFY2(!output.isEmpty(), qPrintable(reason));
        QVERIFY(IsGoodM4a(output, 1.0));
        MP4::File result(QFile::encodeName(output).constData());
        QCOMPARE(qs(result.tag()->title()), QStringLiteral("Title Ü"));
        const QList<Cover> covers = coversOf(output);
        QList<QByteArray> expected;
        // The large cover is expected only when no note is; the small one whenever it was added.
        if (note.isEmpty())
            expected << cover;
        if (smallBeside)
            expected << small;
        QCOMPARE(covers.size(), expected.size());
        for (int i = 0; i < covers.size(); ++i)
            QVERIFY(covers[i].data == expected[i]);
        // The note must be CoverLeftOutNote's text for that size, or empty when the cover fits.
        QCOMPARE(shown, note);
    }

    // Tags that do not fit on the disk leave no broken result: the check
    // after tagging judges the file, and whatever takes the final name is
    // whole audio.
    void tagsOnAFullDisk()
    {
        // The output goes to a small disk ("400k"); where it cannot be mounted the test is
        // skipped.
        SmallDisk disk(QStringLiteral("400k"));
        if (!disk.isValid())
            QSKIP("needs root to mount a small disk");
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("big cover.mp3"));
        QVERIFY(makeAudio(input, {}));
        QByteArray cover("\xFF\xD8\xFF\xE0", 4);
        // The cover grows to 600 KiB, more than the disk holds, so the tags cannot be written
        // there.
        for (int i = 0; cover.size() < 600 * 1024; ++i)
            cover.append(char(i * 7919 % 251));
        {
            MPEG::File f(QFile::encodeName(input).constData());
            auto *apic = new ID3v2::AttachedPictureFrame;
            apic->setPicture(bytes(cover));
            apic->setType(ID3v2::AttachedPictureFrame::FrontCover);
            apic->setMimeType("image/jpeg");
            f.ID3v2Tag(true)->addFrame(apic);
            QVERIFY(f.save());
        }
        // A batch of its own, since convert writes beside the input and here the output must land
        // on the small disk.
        ConversionBatch batch({});
        QList<BatchSummary> summaries;
        QObject::connect(&batch, &ConversionBatch::finished, &batch, [&](const BatchSummary &s) { summaries << s; });
        BatchChoices choices;
        choices.paths = {input};
        choices.besideInput = false;
        choices.outputFolder = disk.path();
        choices.constantKbps = [] { return std::optional<qint16>(128); };
        choices.inputsOwnRate = false;
        batch.start(choices);
        QDeadlineTimer deadline(120000);
        while (summaries.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCOMPARE(summaries.size(), 1);
        const QString output = disk.path() + QStringLiteral("/big cover.m4a");
        // Either outcome passes if nothing broken stays: a converted file must be AAC of one
        // second within 30 ms whose edit list keeps 44100 samples; a failure must leave the disk
        // empty.
        if (summaries[0].converted == 1) {
            const M4aFacts facts = ReadM4a(output);
            QCOMPARE(facts.codec, QStringLiteral("AAC"));
            QVERIFY(qAbs(facts.durationMs - 1000) < 30);
            QVERIFY(editList(output).startsWith(QStringLiteral("44100,")));
        } else {
            QCOMPARE(Entries(disk.path()), QStringList());
        }
    }

    // The gapless note says what the edit list says: the encoder's priming,
    // exactly the input's samples, and the padding to the last frame; the
    // record of the input says which file, as it was, at which rate.
    void gaplessNote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("samples");
        // 40518 is no multiple of 1024: 39 frames hold 39936, 40 hold 40960.
        QTest::newRow("WAV, 44.1 kHz, not a whole frame") << "a.wav" << 44100 << 40518;
        QTest::newRow("WAV, 48 kHz, one past a second") << "b.wav" << 48000 << 96001;
        // 1000 samples are fewer than one 1024-sample frame.
        QTest::newRow("WAV, 22.05 kHz, under one frame") << "c.wav" << 22050 << 1000;
        // 5120 is exactly five frames of 1024.
        QTest::newRow("FLAC, 44.1 kHz, whole frames") << "d.flac" << 44100 << 5120;
        QTest::newRow("FLAC, 32 kHz, not a whole frame") << "e.flac" << 32000 << 70001;
        // 2047 is 2 × 1024 − 1.
        QTest::newRow("AIFF, 96 kHz, one short of two frames") << "f.aiff" << 96000 << 2047;
    }
    void gaplessNote()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, samples);
        QTemporaryDir dir;
        const QString input = dir.filePath(name);
        // sox writes a stereo 16-bit tone of exactly the given count, the "s" suffix counting
        // samples, not seconds; "-n" stands for no input file. Success prints nothing.
        QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("2"),
                                             QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"), input,
                                             QStringLiteral("synth"), QStringLiteral("%1s").arg(samples),
                                             QStringLiteral("sine"), QStringLiteral("440")}),
                 QString());
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        // The first value is the samples the edit list keeps, the second the packet count.
        const QStringList edit = editList(output).split(QLatin1Char(','));
        QCOMPARE(edit.value(0), QString::number(samples));
        const int frames = edit.value(1).toInt();
        MP4::File result(QFile::encodeName(output).constData());
        const String key("----:com.apple.iTunes:iTunSMPB");
        QVERIFY(result.tag()->contains(key));
        // The note names 1024 samples of priming, the input's samples and padding = frames × 1024
        // − 1024 − samples; with 2047 samples in 3 frames that is 3072 − 1024 − 2047 = 1.
        QCOMPARE(qs(result.tag()->item(key).toStringList().toString()),
                 GaplessNote(1024, quint32(frames * 1024 - 1024 - samples), quint64(samples)));
        // The record of its input counts the same samples.
        const std::optional<SourceRecord> record = ReadSourceRecord(output);
        QVERIFY(record);
        QCOMPARE(record->samples, quint64(samples));
        // The record stores the 128 kbps rate that convert asked for, as text.
        QCOMPARE(record->rate, QStringLiteral("128"));
        // A record made afresh from the input must show the same content and place, under the
        // file's bare name.
        const SourceRecord now = RecordOfInput(input, {});
        QVERIFY(SameContent(*record, now));
        QCOMPARE(record->place, now.place);
        QCOMPARE(record->name, name);
    }

    // An input whose rate changes midway (two files of 44.1 and 48 kHz one
    // after the other): the edit list, MediaInfo's length and the record
    // name the samples the encoder wrote, and the result decodes to them.
    void rateChangesMidway_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("chained Ogg Vorbis") << "ogg" << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("MP3") << "mp3" << QStringList{};
    }
    void rateChangesMidway()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, codec);
        QTemporaryDir dir;
        QByteArray joined;
        // Two 20-second tones at 44.1 and 48 kHz are encoded apart and their bytes joined into one
        // file, so the rate changes at the 20-second point.
        for (const int rate : {44100, 48000}) {
            const QString part = dir.filePath(QStringLiteral("%1.%2").arg(rate).arg(ending));
            QCOMPARE(run(QStringLiteral("/usr/bin/ffmpeg"),
                         QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                     QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=20:sample_rate=%1").arg(rate),
                                     QStringLiteral("-ac"), QStringLiteral("2")}
                             + codec + QStringList{part}),
                     QString());
            QFile file(part);
            QVERIFY(file.open(QIODevice::ReadOnly));
            joined += file.readAll();
        }
        const QString input = dir.filePath(QStringLiteral("both.") + ending);
        WriteTestFile(input, joined);
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        const std::optional<quint64> kept = KeptSamples(output); // none when it names samples past the frames
        QVERIFY(kept);
        // 40 seconds counted at 44.1 kHz: between 39 × 44100 = 1,719,900 and 41 × 44100 =
        // 1,808,100.
        QVERIFY2(*kept > 39 * 44100 && *kept < 41 * 44100, qPrintable(QString::number(*kept)));
        QCOMPARE(ReadSourceRecord(output)->samples, *kept);
        // The length in milliseconds must be within 1 ms of kept/44100 seconds, so all counts use
        // 44.1 kHz.
        QVERIFY2(qAbs(ReadM4a(output).durationMs - *kept * 1000.0 / 44100) <= 1, qPrintable(QString::number(ReadM4a(output).durationMs)));
        const qint64 decoded = decodedSamples(output);
        // The result decodes to at least the kept samples and less than one 1024-sample frame
        // more.
        QVERIFY2(decoded >= qint64(*kept) && decoded < qint64(*kept) + 1024, qPrintable(QString::number(decoded)));
    }

    // An MP3 with two ID3v2 tags, one after the other (a tagger added a new
    // one in front of the old): the cover in the second is carried, the
    // title of the first.
    void coverInASecondId3Tag()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.mp3")), second = dir.filePath(QStringLiteral("second.mp3")),
                      input = dir.filePath(QStringLiteral("both.mp3"));
        QVERIFY(makeAudio(first, {}));
        QVERIFY(QFile::copy(first, second));
        const QByteArray cover = picture(dir.path(), QStringLiteral("png"), QStringLiteral("red"));
        {
            MPEG::File f(QFile::encodeName(first).constData());
            f.ID3v2Tag(true)->setTitle("Newer Tag");
            // The newer tag holds only a title; StripOthers leaves ID3v2 alone in the file.
            QVERIFY(f.save(MPEG::File::ID3v2, File::StripOthers));
            MPEG::File g(QFile::encodeName(second).constData());
            g.ID3v2Tag(true)->setTitle("Older Tag");
            auto *frame = new ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/png");
            frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(bytes(cover));
            g.ID3v2Tag()->addFrame(frame);
            // The older tag holds another title and the cover.
            QVERIFY(g.save(MPEG::File::ID3v2, File::StripOthers));
        }
        // A tag's size: its 10-byte header and the syncsafe size in it.
        const auto tagSize = [](const QByteArray &file) {
            // Four size bytes of 7 bits each, most significant first: bytes 0, 0, 2, 1 give 2 ×
            // 128 + 1 = 257, so the tag spans 267 bytes.
            return 10 + ((file[6] & 0x7f) << 21 | (file[7] & 0x7f) << 14 | (file[8] & 0x7f) << 7 | (file[9] & 0x7f));
        };
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray newer = a.readAll(), older = b.readAll();
        QVERIFY(newer.startsWith("ID3") && older.startsWith("ID3"));
        // The newer file's tag alone, then the whole older file, tag and audio.
        WriteTestFile(input, newer.left(tagSize(newer)) + older);
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        const QList<Cover> covers = coversOf(output);
        QCOMPARE(covers.size(), 1);
        // The cover comes from the second tag, while the title below comes from the first.
        QCOMPARE(covers[0].data, cover);
        MP4::File result(QFile::encodeName(output).constData());
        QCOMPARE(qs(result.tag()->title()), QStringLiteral("Newer Tag"));
    }

    // The edit list, the gapless note and the record count the input's very
    // samples whatever else the input holds or however short it is: a cover
    // larger than MediaInfo looks past, or a few samples in a format
    // MediaInfo gives no rate for. The result decodes to them (Debian's
    // ffmpeg keeps the frame's padding at the end).
    void exactWhateverTheInputHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("coverMb");
        // Both MP3 rows hold 88200 samples, two seconds at 44.1 kHz.
        QTest::newRow("MP3 with a 30 MB cover") << "a.mp3" << 88200 << 30;
        QTest::newRow("MP3 with a 1 MB cover") << "b.mp3" << 88200 << 1;
        // TrueAudio rows use very short inputs, down to 10 samples.
        QTest::newRow("TrueAudio, 10 samples") << "c.tta" << 10 << 0;
        QTest::newRow("TrueAudio, 30 samples") << "d.tta" << 30 << 0;
        QTest::newRow("TrueAudio, 3000 samples") << "e.tta" << 3000 << 0;
    }
    void exactWhateverTheInputHolds()
    {
        QFETCH(QString, name);
        QFETCH(int, samples);
        QFETCH(int, coverMb);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("made.wav")), input = dir.filePath(name);
        // sox writes exactly the given samples at 44.1 kHz; ffmpeg then encodes that WAV into the
        // format of the row's ending.
        QCOMPARE(run(QStringLiteral("sox"), {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
                                             QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                             QStringLiteral("synth"), QStringLiteral("%1s").arg(samples),
                                             QStringLiteral("sine"), QStringLiteral("440")}),
                 QString());
        QCOMPARE(run(QStringLiteral("/usr/bin/ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav, input}),
                 QString());
        if (coverMb > 0) {
            // A cover of coverMb MiB, filled as in largeCovers and starting like a JPEG, added as
            // the MP3's front picture.
            QByteArray cover(coverMb * 1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < cover.size(); ++i)
                cover[i] = char((i * 2654435761u) >> 13);
            cover.replace(0, 4, "\xFF\xD8\xFF\xE0");
            MPEG::File f(QFile::encodeName(input).constData());
            auto *frame = new ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            frame->setType(ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(bytes(cover));
            f.ID3v2Tag(true)->addFrame(frame);
            QVERIFY(f.save(MPEG::File::ID3v2, File::StripOthers));
        }
        // What the encoder reads: for an MP3, its own decoder's gapless count.
        const qint64 read = decodedSamples(input);
        // An MP3 decode may hold more than the samples given, but less than one more 1152-sample
        // frame.
        QVERIFY2(read >= samples && read < samples + 1152, qPrintable(QString::number(read)));
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        QCOMPARE(UncountedTrackRate(output), 0);
        // The kept samples, the edit list and the record below all equal what the decoder read,
        // not the row's count.
        QCOMPARE(KeptSamples(output), std::optional<quint64>(read));
        QCOMPARE(editList(output).section(QLatin1Char(','), 0, 0), QString::number(read));
        MP4::File result(QFile::encodeName(output).constData());
        QVERIFY(result.tag()->contains("----:com.apple.iTunes:iTunSMPB"));
        const std::optional<SourceRecord> record = ReadSourceRecord(output);
        QVERIFY(record);
        QCOMPARE(record->samples, quint64(read));
        const qint64 decoded = decodedSamples(output);
        // The result decodes to those samples plus less than one 1024-sample frame of padding.
        QVERIFY2(decoded >= read && decoded < read + 1024, qPrintable(QString::number(decoded)));
    }

    // Chapters stay, but none reaches past the audio: the result is as long
    // as the input's audio, a chapter across its end is cut there, one after
    // it goes; the edit list, the gapless note and the tags are as without.
    void chaptersEndWithTheAudio_data()
    {
        QTest::addColumn<QStringList>("chapters"); // "start-end title", in ms
        QTest::addColumn<QStringList>("kept");     // titles
        QTest::addColumn<double>("lastEnd");       // seconds; 0: the audio's end
        // Six seconds of audio: "3000-6975" runs past 6 s and is cut at the audio's end.
        QTest::newRow("one across the end") << QStringList{"0-3000 Opening", "3000-6975 Past the end"}
                                            << QStringList{"Opening", "Past the end"} << 0.0;
        // Both chapters fit, so the last keeps its end at 5 s.
        QTest::newRow("all within") << QStringList{"0-3000 Opening", "3000-5000 Middle"}
                                    << QStringList{"Opening", "Middle"} << 5.0;
        // 6600-9000 starts after 6 s and is dropped; 3000-6500 is cut at the end.
        QTest::newRow("one after the end")
            << QStringList{"0-3000 Opening", "3000-6500 Across", "6600-9000 After"}
            << QStringList{"Opening", "Across"} << 0.0;
    }
    void chaptersEndWithTheAudio()
    {
        QFETCH(QStringList, chapters);
        QFETCH(QStringList, kept);
        QFETCH(double, lastEnd);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("talk.mp3"));
        QVERIFY(makeAudio(input, {}, 6.0));
        {
            MPEG::File f(QFile::encodeName(input).constData());
            ID3v2::Tag *tag = f.ID3v2Tag(true);
            tag->setTitle("Talk");
            int n = 0;
            for (const QString &chapter : std::as_const(chapters)) {
                const QString times = chapter.section(QLatin1Char(' '), 0, 0);
                // Ids run ch0, ch1 and so on; start and end come from "start-end" in milliseconds,
                // and the byte offsets are all ones so only the times place the chapter.
                auto *frame = new ID3v2::ChapterFrame(QByteArray("ch" + QByteArray::number(n++)).constData(),
                                                      times.section(QLatin1Char('-'), 0, 0).toUInt(),
                                                      times.section(QLatin1Char('-'), 1).toUInt(), 0xFFFFFFFF, 0xFFFFFFFF);
                // The chapter's title is a TIT2 frame embedded in the chapter frame.
                auto *name = new ID3v2::TextIdentificationFrame("TIT2", String::UTF8);
                name->setText(ts(chapter.section(QLatin1Char(' '), 1)));
                frame->addEmbeddedFrame(name);
                tag->addFrame(frame);
            }
            QVERIFY(f.save(MPEG::File::ID3v2, File::StripOthers, ID3v2::v4));
        }
        const QString output = convert(input);
        QVERIFY(!output.isEmpty());
        // One line per chapter, "end_time,title".
        const QStringList found = run(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                       QStringLiteral("chapter=end_time:chapter_tags=title"), QStringLiteral("-of"),
                                       QStringLiteral("csv=p=0"), output})
                                      .split(QLatin1Char('\n'));
        // The audio stream's duration and, below, the whole file's: the file may not be longer
        // than its audio.
        const double audio = run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                             QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                                                             QStringLiteral("-show_entries"), QStringLiteral("stream=duration"),
                                                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), output})
                                 .toDouble();
        const double whole = run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                             QStringLiteral("-show_entries"), QStringLiteral("format=duration"),
                                                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), output})
                                 .toDouble();
        QVERIFY2(qAbs(audio - 6.0) < 0.01, qPrintable(QString::number(audio)));
        // A microsecond allows for rounding in the printed values.
        QVERIFY2(whole <= audio + 0.000001, qPrintable(QStringLiteral("%1 s of audio in %2 s").arg(audio).arg(whole)));
        QStringList titles;
        for (const QString &line : found)
            titles << line.section(QLatin1Char(','), 1);
        QCOMPARE(titles, kept);
        // The last chapter ends at lastEnd, or at the audio's end when lastEnd is 0, within 30 ms.
        const double end = found.last().section(QLatin1Char(','), 0, 0).toDouble();
        QVERIFY2(qAbs(end - (lastEnd > 0 ? lastEnd : audio)) < 0.03, qPrintable(QString::number(end)));
        // The copy keeps the encoder's edit list; the tags come after it.
        const QStringList edit = editList(output).split(QLatin1Char(','));
        MP4::File result(QFile::encodeName(output).constData());
        QCOMPARE(qs(result.tag()->title()), QStringLiteral("Talk"));
        const quint64 samples = edit.value(0).toULongLong();
        // The same padding formula as in gaplessNote, from the edit list's samples and packet
        // count.
        QCOMPARE(qs(result.tag()->item("----:com.apple.iTunes:iTunSMPB").toStringList().toString()),
                 GaplessNote(1024, quint32(edit.value(1).toULongLong() * 1024 - 1024 - samples), samples));
    }
};

QTEST_GUILESS_MAIN(TestTags)
#include "test_tags.moc"
