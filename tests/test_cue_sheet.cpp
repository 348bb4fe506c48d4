// SPDX-License-Identifier: GPL-3.0-or-later
// Cue sheets as bytes, as files and embedded in audio made here (sox,
// metaflac, wavpack, TagLib): the fields read, the tracks' sample ranges,
// and the words of every refusal.
#include "core/media/CueSheet.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>

namespace {
// What a reading holds, in one comparable text: the disc's fields that are
// set, then each track's start, sample range and fields.
QString describe(const CueReading &reading, int sampleRate)
{
    // Without a sheet, the text is "none" when there is no error either, or the error's words
    // after "error: ", so an absent sheet and a refusal never compare equal.
    if (!reading.sheet)
        return reading.error.isEmpty() ? QStringLiteral("none") : QStringLiteral("error: ") + reading.error;
    // A reading that holds both a sheet and an error gets its own prefix, so no expected text can
    // match it and the row fails with both shown.
    if (!reading.error.isEmpty())
        return QStringLiteral("a sheet and an error: ") + reading.error;
    const CueSheet &sheet = *reading.sheet;
    // Starts from the given words and adds "name=value" for each field whose value is not empty,
    // joined by '|'; an expected text therefore names only the fields a sheet set, e.g.
    // "file=a.wav" and nothing else.
    const auto join = [](QStringList words, const QList<std::pair<const char *, QString>> &fields) {
        for (const auto &[name, value] : fields)
            if (!value.isEmpty())
                words << QLatin1String(name) + QLatin1Char('=') + value;
        return words.join(QLatin1Char('|'));
    };
    // The first line holds the disc's fields. "units" is printed only when unitsPerSecond differs
    // from CdFramesPerSecond, so sheets timed in CD frames show nothing, while the FLAC block rows
    // show "units=44100" or "units=32000".
    QStringList lines{join({}, {{"file", sheet.file},
                                {"title", sheet.title},
                                {"performer", sheet.performer},
                                {"songwriter", sheet.songwriter},
                                {"composer", sheet.composer},
                                {"genre", sheet.genre},
                                {"date", sheet.date},
                                {"discid", sheet.discId},
                                {"comment", sheet.comment},
                                {"albumgain", sheet.albumGain},
                                {"albumpeak", sheet.albumPeak},
                                {"units", sheet.unitsPerSecond == CdFramesPerSecond ? QString() : QString::number(sheet.unitsPerSecond)}})};
    // Ranges are worked out once for the whole sheet at the row's rate; the i-th range is matched
    // to the i-th track.
    const QList<CueRange> ranges = CueTrackRanges(sheet, sampleRate);
    for (qsizetype i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack &track = sheet.tracks[i];
        // If CueTrackRanges gives fewer ranges than there are tracks, the missing one prints as
        // [-2,-2). No expected text holds that, so the shortfall shows as a failed comparison and
        // never as a read past the list.
        const CueRange range = ranges.value(i, CueRange{-2, -2});
        // Each track's line starts "number start=first-index [firstSample,endSample)"; in every
        // expected text the last track ends at -1. A pregap of -1 means none and is left out,
        // while a pregap of 0 is printed.
        lines << join({QStringLiteral("%1 start=%2 [%3,%4)").arg(track.number).arg(track.start).arg(range.firstSample).arg(range.endSample)},
                      {{"pregap", track.pregap == -1 ? QString() : QString::number(track.pregap)},
                       {"title", track.title},
                       {"performer", track.performer},
                       {"songwriter", track.songwriter},
                       {"composer", track.composer},
                       {"isrc", track.isrc},
                       {"gain", track.trackGain},
                       {"peak", track.trackPeak}});
    }
    // Lines are joined by newlines, so a sheet with no disc fields begins with an empty line, as
    // the "no FILE line" row expects: "\n1 start=0 [0,-1)".
    return lines.join(QLatin1Char('\n'));
}

QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    // WriteBom puts a byte-order mark first, so the UTF-16 rows hand the reader a mark to tell
    // little-endian from big-endian; both must read to everyFieldRead.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

// Tracks 1, 2, 3 with pregaps before 2 and 3: frames 0, 13500 (03:00:00)
// and 27085 (06:01:10), at 588 samples a frame at 44.1 kHz.
const QByteArray pregaps = "FILE \"a.wav\" WAVE\n"
                           "TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                           "TRACK 02 AUDIO\n  INDEX 00 02:58:50\n  INDEX 01 03:00:00\n"
                           "TRACK 03 AUDIO\n  INDEX 00 05:59:00\n  INDEX 01 06:01:10\n";

// A sheet of the given number of tracks, ten seconds apart, padded with
// REM lines to the given size when one is asked.
QByteArray sheetOf(int tracks, qint64 size = 0)
{
    // Track i+1 starts at i*10 seconds, as minutes and seconds with zero frames: i=6 gives
    // "01:00:00", i=98 gives "16:20:00".
    QByteArray sheet = "FILE \"a.flac\" WAVE\n";
    for (int i = 0; i < tracks; ++i)
        sheet += QStringLiteral("TRACK %1 AUDIO\nINDEX 01 %2:%3:00\n")
                     .arg(i + 1, 2, 10, QLatin1Char('0'))
                     .arg(i * 10 / 60, 2, 10, QLatin1Char('0'))
                     .arg(i * 10 % 60, 2, 10, QLatin1Char('0'))
                     .toLatin1();
    // The REM line is "REM " (4 bytes), n x's and a newline (1 byte), so n = size - sheet.size() -
    // 5 brings the total to exactly size. That lets the "1 MB" row sit at LargestCueSheet and the
    // "over 1 MB" rows one byte past it.
    if (size > sheet.size())
        sheet.prepend("REM " + QByteArray(size - sheet.size() - 5, 'x') + '\n');
    return sheet;
}

// A sheet with every field libcue reads, and the two read beside it; no
// newline at its end, as many tools leave it.
const QByteArray everyField = "REM GENRE \"Progressive Rock\"\n"
                              "REM DATE 1999\n"
                              "REM DISCID 8A0B6C0D\n"
                              "REM COMMENT \"ExactAudioCopy v1.6\"\n"
                              "REM REPLAYGAIN_ALBUM_GAIN -8.10 dB\n"
                              "REM REPLAYGAIN_ALBUM_PEAK 0.987654\n"
                              "PERFORMER \"Bj\xC3\xB6rk & Co\"\n"
                              "TITLE \"\xE6\x97\xA5\xE6\x9C\xAC\"\n"
                              "SONGWRITER \"Writer\"\n"
                              "COMPOSER \"Maker\"\n"
                              "FILE \"CD1/Album Name.flac\" WAVE\n"
                              "  TRACK 01 AUDIO\n"
                              "    TITLE \"Eins\"\n"
                              "    PERFORMER \"\xC3\x84rger\"\n"
                              "    SONGWRITER \"sw1\"\n"
                              "    COMPOSER \"c1\"\n"
                              "    ISRC GBAYE0000001\n"
                              "    REM REPLAYGAIN_TRACK_GAIN -7.50 dB\n"
                              "    REM REPLAYGAIN_TRACK_PEAK 0.912345\n"
                              "    REM COMMENT \"the track's, not the disc's\"\n"
                              "    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n"
                              "    TITLE \"Zwei\"\n"
                              "    INDEX 01 00:04:00";
// Track 2's "00:04:00" is 4*75 = 300 frames, and track 1 ends at 300*588 = 176400 samples. The
// track's own REM COMMENT has no place in describe's track fields, so it does not appear, and it
// must not replace the disc's comment.
const QString everyFieldRead =
    QStringLiteral("file=CD1/Album Name.flac|title=日本|performer=Björk & Co|songwriter=Writer|composer=Maker|"
                   "genre=Progressive Rock|date=1999|discid=8A0B6C0D|comment=ExactAudioCopy v1.6|albumgain=-8.10|"
                   "albumpeak=0.987654\n"
                   "1 start=0 [0,176400)|title=Eins|performer=Ärger|songwriter=sw1|composer=c1|isrc=GBAYE0000001|"
                   "gain=-7.50|peak=0.912345\n"
                   "2 start=300 [176400,-1)|title=Zwei");

// Waits up to two minutes. An empty string means the program exited normally with code 0; anything
// else carries the program's name and its standard error, so the calling QCOMPARE against an empty
// string prints why it failed.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? QString()
               : program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
}

QString writeFile(const QString &path, const QByteArray &content)
{
    // Empty on success; a failed open or a short write gives the file's own error string.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() ? QString() : file.errorString();
}

QString addCueComment(const QString &path, const QByteArray &sheet)
{
    // Opens the FLAC file with TagLib, makes a Xiph comment if it has none (xiphComment(true)),
    // and adds the sheet as a UTF-8 CUESHEET field. The empty return on success matches the other
    // helpers.
    TagLib::FLAC::File flac(QFile::encodeName(path).constData());
    if (!flac.isValid())
        return QStringLiteral("TagLib cannot open ") + path;
    flac.xiphComment(true)->addField("CUESHEET", TagLib::String(sheet.toStdString(), TagLib::String::UTF8));
    return flac.save() ? QString() : QStringLiteral("TagLib cannot save ") + path;
}

// Ten seconds of tone.
QString makeTone(const QString &path, int rate)
{
    // Ten seconds of a stereo, 16-bit, 440 Hz sine at the given rate: 441000 samples at 44.1 kHz
    // and 320000 at 32 kHz. Every embedded sheet's tracks start inside that length.
    return run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path,
                                       QStringLiteral("synth"), QStringLiteral("10"), QStringLiteral("sine"), QStringLiteral("440")});
}

// Three tracks within ten seconds, for metaflac to write as a CD's block.
const QByteArray cdSheet = "FILE \"cd.wav\" WAVE\n"
                           "  TRACK 01 AUDIO\n    ISRC GBAYE0000001\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"
                           "  TRACK 03 AUDIO\n    INDEX 01 00:07:30\n";
}

// All files the data functions make are kept in one temporary folder, which lasts for the whole
// test run. Each _data function writes its files before its rows run.
class TestCueSheet : public QObject {
    Q_OBJECT
    QTemporaryDir folder;

    QString at(const QString &name) const { return folder.filePath(name); }

private Q_SLOTS:
    // Checked first, because the data functions write into this folder.
    void initTestCase() { QVERIFY(folder.isValid()); }

    // Columns: the sheet's bytes, the sample rate for the ranges, and describe's expected text. An
    // empty expected text sends the row down the many-tracks path in textSheets.
    void textSheets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("expected");
        // The start of a one-track line that has only a title; each row appends its decoded title.
        const QString latinTrack = QStringLiteral("1 start=0 [0,-1)|title=");
        QTest::newRow("utf-8, every field") << everyField << 44100 << everyFieldRead;
        QTest::newRow("utf-8 with a BOM")
            << QByteArray("\xEF\xBB\xBFREM DISCID 00112233\nFILE \"Caf\xC3\xA9.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")
            << 44100 << QStringLiteral("file=Café.flac|discid=00112233\n1 start=0 [0,-1)");
        QTest::newRow("latin-1") << QByteArray("FILE \"Caf\xE9.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"\xE9t\xE9 \xE0 Z\xFCrich\"\nINDEX 01 00:00:00\n")
                                 << 44100 << QStringLiteral("file=Café.wav\n") + latinTrack + QStringLiteral("été à Zürich");
        QTest::newRow("windows-1252")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"\x93Quoted\x94 \x96 \x80 5\"\nINDEX 01 00:00:00\n") << 44100
            << QStringLiteral("file=a.wav\n") + latinTrack + QStringLiteral("“Quoted” – € 5");
        for (const auto &[name, encoding] : {std::pair{"utf-16le with a BOM", QStringConverter::Utf16LE},
                                             std::pair{"utf-16be with a BOM", QStringConverter::Utf16BE}})
            QTest::newRow(name) << utf16(QString::fromUtf8(everyField), encoding) << 44100 << everyFieldRead;
        // 02:58:50 is 178*75+50 = 13400 frames, and 03:00:00 is 13500. Track 1 ends at 13500*588 =
        // 7938000, which is track 2's INDEX 01 and not its INDEX 00. Track 3 starts at 27085*588 =
        // 15925980. Either kind of line break must give the same result.
        QTest::newRow("CR LF lines") << QByteArray(pregaps).replace("\n", "\r\n") << 44100
                                     << QStringLiteral("file=a.wav\n1 start=0 [0,7938000)\n2 start=13500 [7938000,15925980)|pregap=13400\n"
                                                       "3 start=27085 [15925980,-1)|pregap=26925");
        QTest::newRow("CR lines") << QByteArray(pregaps).replace("\n", "\r") << 44100
                                  << QStringLiteral("file=a.wav\n1 start=0 [0,7938000)\n2 start=13500 [7938000,15925980)|pregap=13400\n"
                                                    "3 start=27085 [15925980,-1)|pregap=26925");
        // A pregap is the end of the track before it.
        QTest::newRow("pregaps at 48 kHz") << pregaps << 48000
                                           << QStringLiteral("file=a.wav\n1 start=0 [0,8640000)\n2 start=13500 [8640000,17334400)|pregap=13400\n"
                                                             "3 start=27085 [17334400,-1)|pregap=26925");
        // INDEX 00 at zero and INDEX 01 at 00:32:15 (32*75+15 = 2415 frames): the track's range
        // still begins at sample 0, so the hidden audio belongs to track 1. Track 2 starts at
        // 04:00:00, which is 18000 frames or 10584000 samples.
        QTest::newRow("hidden track one")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:32:15\nTRACK 02 AUDIO\nINDEX 01 04:00:00\n")
            << 44100 << QStringLiteral("file=a.wav\n1 start=2415 [0,10584000)|pregap=0\n2 start=18000 [10584000,-1)");
        // 426.67 and 853.33 samples.
        QTest::newRow("32 kHz rounds a frame")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 0\nTRACK 02 AUDIO\nINDEX 01 1\nTRACK 03 AUDIO\nINDEX 01 2\n")
            << 32000 << QStringLiteral("file=a.wav\n1 start=0 [0,427)\n2 start=1 [427,853)\n3 start=2 [853,-1)");
        QTest::newRow("no FILE line") << QByteArray("TRACK 01 AUDIO\nINDEX 01 00:00:00\n") << 44100 << QStringLiteral("\n1 start=0 [0,-1)");
        QTest::newRow("99 tracks") << sheetOf(99) << 44100 << QString();
        // At exactly LargestCueSheet bytes the sheet is still read. Track 2 starts at ten seconds:
        // 750 frames, or 441000 samples.
        QTest::newRow("1 MB") << sheetOf(2, LargestCueSheet) << 44100 << QStringLiteral("file=a.flac\n1 start=0 [0,441000)\n2 start=750 [441000,-1)");

        // Builds a refusal's text the way describe prints it.
        const auto refused = [](const char *words) { return QStringLiteral("error: ") + QLatin1String(words); };
        QTest::newRow("two FILE lines")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n")
            << 44100 << refused("the cue sheet names more than one file");
        QTest::newRow("two FILE lines before a track")
            << QByteArray("FILE \"a.wav\" WAVE\nFILE \"b.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n") << 44100
            << refused("the cue sheet names more than one file");
        QTest::newRow("data track")
            << QByteArray("FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 10:00:00\n") << 44100
            << refused("track 2 of the cue sheet is a data track");
        QTest::newRow("starts going back")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n") << 44100
            << refused("the cue sheet's tracks are out of order: track 2 starts at or before track 1");
        QTest::newRow("two tracks at one start")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n") << 44100
            << refused("the cue sheet's tracks are out of order: track 2 starts at or before track 1");
        QTest::newRow("no INDEX 01")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:05:00\n") << 44100
            << refused("track 2 of the cue sheet has no INDEX 01");
        QTest::newRow("a start beyond any audio")
            << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 400000:00:00\n") << 44100
            << refused("track 1 of the cue sheet starts at an impossible position");
        QTest::newRow("100 tracks") << sheetOf(100) << 44100 << refused("the cue sheet holds more than 99 tracks");
        // A TRACK with no INDEX at all gets the syntax refusal, not the "no INDEX 01" words used
        // when other INDEX lines are present.
        QTest::newRow("a track and nothing in it") << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n") << 44100
                                                   << refused("the cue sheet cannot be read: it does not follow the cue sheet syntax");
        QTest::newRow("text, no tracks") << QByteArray("Dear diary,\ntoday I ripped a CD.\n") << 44100
                                         << refused("the cue sheet holds no tracks");
        // The generator is seeded, so the same 4096 bytes come every run and a failure can be
        // repeated.
        QByteArray garbage(4096, Qt::Uninitialized);
        QRandomGenerator bytes(7);
        for (char &byte : garbage)
            byte = char(bytes.bounded(256));
        QTest::newRow("garbage bytes") << garbage << 44100 << refused("the cue sheet cannot be read: it is not text");
        // A single zero byte inside otherwise valid text is enough for the "not text" refusal.
        QTest::newRow("a zero byte") << QByteArray("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n") + '\0' + QByteArray("INDEX 01 00:00:00\n") << 44100
                                     << refused("the cue sheet cannot be read: it is not text");
        QTest::newRow("empty") << QByteArray() << 44100 << refused("the cue sheet is empty");
        // A sheet of only spaces, tabs and line breaks gets the same words as a sheet of no bytes.
        QTest::newRow("blank lines") << QByteArray(" \r\n\n\t\n") << 44100 << refused("the cue sheet is empty");
        QTest::newRow("over 1 MB") << sheetOf(2, LargestCueSheet + 1) << 44100 << refused("the cue sheet is larger than 1 MB");
    }

    void textSheets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rate);
        QFETCH(QString, expected);
        const CueReading reading = ReadCueSheetText(bytes);
        // The 99-track row's last track, i=98 in sheetOf, starts at 98*10 seconds, which is
        // 43218000 samples at 44.1 kHz; being last, it is open-ended.
        if (expected.isEmpty()) { // many tracks: their count and the last range
            QVERIFY2(reading.sheet, qPrintable(reading.error));
            QCOMPARE(reading.sheet->tracks.size(), 99);
            QCOMPARE(reading.sheet->tracks.last().number, 99);
            QCOMPARE(CueTrackRanges(*reading.sheet, rate).last(), (CueRange{98 * 10 * 44100, -1}));
            return;
        }
        QCOMPARE(describe(reading, rate), expected);
    }

    // The table against Qt's own decoder, where Qt was built with ICU.
    void windows1252LikeIcu()
    {
        // A decoder named "windows-1252" is valid only where Qt has ICU, so without it the test is
        // skipped rather than failed.
        QStringDecoder icu("windows-1252");
        if (!icu.isValid())
            QSKIP("Qt was built without ICU");
        // Each byte from 0x80 to 0xFF goes into one title, so the reader's table must agree with
        // ICU's on every high byte at once.
        QByteArray high;
        for (int byte = 0x80; byte <= 0xFF; ++byte)
            high += char(byte);
        // This sheet has no FILE line, which the "no FILE line" row shows is accepted.
        const CueReading reading = ReadCueSheetText("TRACK 01 AUDIO\nTITLE \"" + high + "\"\nINDEX 01 00:00:00\n");
        QVERIFY2(reading.sheet, qPrintable(reading.error));
        QCOMPARE(reading.sheet->tracks.value(0).title, QString(icu(high)));
    }

    void lengthChecks_data()
    {
        // The length checks all run on the pregaps sheet, whose last track starts at sample
        // 15925980 at 44.1 kHz and at 17334400 at 48 kHz.
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("expected");
        // One sample past track 3's start leaves that track one sample, which is enough; a length
        // equal to its start is not.
        QTest::newRow("the last track has a sample") << qint64(15925981) << 44100 << QString();
        QTest::newRow("the last track starts at the end")
            << qint64(15925980) << 44100 << QStringLiteral("track 3 of the cue sheet starts at 6:01, past the end of the audio (6:01)");
        // Ten seconds (441000 samples) is short of both track 2 (3:00) and track 3. The message
        // names track 2, the first to start past the end; times are shown as minutes and whole
        // seconds.
        QTest::newRow("two tracks past the end")
            << qint64(441000) << 44100 << QStringLiteral("track 2 of the cue sheet starts at 3:00, past the end of the audio (0:10)");
        QTest::newRow("the same at 48 kHz") << qint64(17334401) << 48000 << QString();
        // A length of 0 stands for an unknown length here, and no complaint is expected.
        QTest::newRow("length unknown") << qint64(0) << 44100 << QString();
    }

    void lengthChecks()
    {
        QFETCH(qint64, samples);
        QFETCH(int, rate);
        QFETCH(QString, expected);
        const CueReading reading = ReadCueSheetText(pregaps);
        QVERIFY2(reading.sheet, qPrintable(reading.error));
        QCOMPARE(CheckAgainstLength(*reading.sheet, samples, rate), expected);
    }

    // Track 1's own INDEX 01 counts too, though its audio starts at 0.
    void lengthOfOneTrack()
    {
        // INDEX 01 at 00:20:00 is 1500 frames, or 882000 samples, which is past the 441000 samples
        // given.
        const CueReading reading = ReadCueSheetText("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:20:00\n");
        QVERIFY2(reading.sheet, qPrintable(reading.error));
        QCOMPARE(CheckAgainstLength(*reading.sheet, 441000, 44100),
                 QStringLiteral("track 1 of the cue sheet starts at 0:20, past the end of the audio (0:10)"));
    }

    // Each row's file is made here, before sheetFiles runs; a failing QCOMPARE in a data function
    // stops the test before any row runs.
    void sheetFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QCOMPARE(writeFile(at(QStringLiteral("album.cue")), pregaps), QString());
        QTest::newRow("a file") << at(QStringLiteral("album.cue"))
                                << QStringLiteral("file=a.wav\n1 start=0 [0,7938000)\n2 start=13500 [7938000,15925980)|pregap=13400\n"
                                                  "3 start=27085 [15925980,-1)|pregap=26925");
        // One byte over LargestCueSheet, so the file-size check has to refuse it with the same
        // words as the text check.
        QCOMPARE(writeFile(at(QStringLiteral("large.cue")), sheetOf(2, LargestCueSheet + 1)), QString());
        QTest::newRow("over 1 MB") << at(QStringLiteral("large.cue")) << QStringLiteral("error: the cue sheet is larger than 1 MB");
        // mkfifo must succeed (returning 0) for the FIFO row to mean anything. The FIFO, /dev/zero
        // and the folder all expect the same "not a plain file" words.
        QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("fifo.cue"))).constData(), 0600), 0);
        QTest::newRow("a FIFO") << at(QStringLiteral("fifo.cue")) << QStringLiteral("error: the cue sheet is not a plain file");
        QTest::newRow("a device") << QStringLiteral("/dev/zero") << QStringLiteral("error: the cue sheet is not a plain file");
        QTest::newRow("a folder") << folder.path() << QStringLiteral("error: the cue sheet is not a plain file");
        QTest::newRow("none") << at(QStringLiteral("missing.cue")) << QStringLiteral("error: the cue sheet does not exist");
    }

    void sheetFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(describe(ReadCueSheetFile(path), 44100), expected);
    }

    void embedded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("expected");
        const QString cue = at(QStringLiteral("cd.cue"));
        QCOMPARE(writeFile(cue, cdSheet), QString());
        // metaflac stores the CD sheet as sample offsets, so "units=44100" and starts in samples.
        // Track 2's INDEX 00 at 3 seconds is 132300, its INDEX 01 at 4 seconds is 176400, and
        // track 3 at 00:07:30 is 7*44100 + 30*588 = 326340. The block carries no file name, so no
        // "file=" field appears.
        const QString blockRead = QStringLiteral("units=44100\n1 start=0 [0,176400)|isrc=GBAYE0000001\n"
                                                 "2 start=176400 [176400,326340)|pregap=132300\n3 start=326340 [326340,-1)");

        const QString block = at(QStringLiteral("block.flac"));
        QCOMPARE(makeTone(block, 44100), QString());
        QCOMPARE(run(QStringLiteral("metaflac"), {QStringLiteral("--import-cuesheet-from=") + cue, block}), QString());
        QTest::newRow("a FLAC CUESHEET block") << block << 44100 << blockRead;

        // Not a whole number of samples a frame: the block keeps samples.
        const QString samples = at(QStringLiteral("samples.flac"));
        // The block's starts and pregap in this row are the numbers written in the sheet, with
        // 32000 units a second, and all of them fall inside the 320000 samples of tone.
        QCOMPARE(makeTone(samples, 32000), QString());
        QCOMPARE(writeFile(at(QStringLiteral("samples.cue")),
                           "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 0\nTRACK 02 AUDIO\nINDEX 00 32011\nINDEX 01 64013\n"
                           "TRACK 03 AUDIO\nINDEX 01 100001\n"),
                 QString());
        QCOMPARE(run(QStringLiteral("metaflac"), {QStringLiteral("--import-cuesheet-from=") + at(QStringLiteral("samples.cue")), samples}),
                 QString());
        QTest::newRow("a block of samples at 32 kHz")
            << samples << 32000
            << QStringLiteral("units=32000\n1 start=0 [0,64013)\n2 start=64013 [64013,100001)|pregap=32011\n3 start=100001 [100001,-1)");

        // The comment has the titles, and wins over the block.
        const QString both = at(QStringLiteral("both.flac"));
        // The copy already has the block; once the comment is added, the expected text is
        // everyFieldRead, timed in frames, so the comment is read and the block is not.
        QVERIFY(QFile::copy(block, both));
        QCOMPARE(addCueComment(both, everyField), QString());
        QTest::newRow("a CUESHEET comment beside a block") << both << 44100 << everyFieldRead;

        const QString comment = at(QStringLiteral("comment.flac"));
        QCOMPARE(makeTone(comment, 44100), QString());
        QCOMPARE(addCueComment(comment, pregaps), QString());
        QTest::newRow("a CUESHEET comment")
            << comment << 44100
            << QStringLiteral("file=a.wav\n1 start=0 [0,7938000)\n2 start=13500 [7938000,15925980)|pregap=13400\n"
                              "3 start=27085 [15925980,-1)|pregap=26925");

        const QString badComment = at(QStringLiteral("bad-comment.flac"));
        QVERIFY(QFile::copy(block, badComment));
        // A comment that is not a sheet does not hide the block: the expected text is blockRead,
        // not an error.
        QCOMPARE(addCueComment(badComment, "not a cue sheet"), QString());
        QTest::newRow("a block beside a comment that is no sheet") << badComment << 44100 << blockRead;

        const QString onlyBadComment = at(QStringLiteral("only-bad-comment.flac"));
        QCOMPARE(makeTone(onlyBadComment, 44100), QString());
        // With no block to fall back on, a comment's refusal comes back as the reading's error.
        QCOMPARE(addCueComment(onlyBadComment, "FILE \"a.wav\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"), QString());
        QTest::newRow("a comment refused") << onlyBadComment << 44100
                                           << QStringLiteral("error: track 1 of the cue sheet is a data track");

        const QString wav = at(QStringLiteral("cd.wav"));
        QCOMPARE(makeTone(wav, 44100), QString());
        const QString wavPack = at(QStringLiteral("album.wv"));
        // "@" makes wavpack read the Cuesheet item's text from the file. The item is text, so
        // starts are in frames (225 = 3*75, 555 = 7*75+30) while the ranges match the FLAC
        // block's.
        QCOMPARE(run(QStringLiteral("wavpack"), {QStringLiteral("-q"), QStringLiteral("-w"), QStringLiteral("Cuesheet=@") + cue, wav,
                                                 QStringLiteral("-o"), wavPack}),
                 QString());
        QTest::newRow("a WavPack Cuesheet item")
            << wavPack << 44100
            << QStringLiteral("file=cd.wav\n1 start=0 [0,176400)|isrc=GBAYE0000001\n2 start=300 [176400,326340)|pregap=225\n"
                              "3 start=555 [326340,-1)");

        // Audio with no sheet reads as "none", with no error. The same goes for a WAV file, a FIFO
        // named .flac, and a file that begins with the FLAC signature but holds only text after
        // it.
        const QString plain = at(QStringLiteral("plain.flac"));
        QCOMPARE(makeTone(plain, 44100), QString());
        QTest::newRow("none in a FLAC file") << plain << 44100 << QStringLiteral("none");
        const QString plainWavPack = at(QStringLiteral("plain.wv"));
        QCOMPARE(run(QStringLiteral("wavpack"), {QStringLiteral("-q"), wav, QStringLiteral("-o"), plainWavPack}), QString());
        QTest::newRow("none in a WavPack file") << plainWavPack << 44100 << QStringLiteral("none");
        QTest::newRow("a WAV file") << wav << 44100 << QStringLiteral("none");
        QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("fifo.flac"))).constData(), 0600), 0);
        QTest::newRow("a FIFO named .flac") << at(QStringLiteral("fifo.flac")) << 44100 << QStringLiteral("none");
        QCOMPARE(writeFile(at(QStringLiteral("damaged.flac")), "fLaC" + cdSheet), QString());
        QTest::newRow("a damaged FLAC file") << at(QStringLiteral("damaged.flac")) << 44100 << QStringLiteral("none");
    }

    void embedded()
    {
        QFETCH(QString, path);
        QFETCH(int, rate);
        QFETCH(QString, expected);
        QCOMPARE(describe(EmbeddedCueSheet(path), rate), expected);
    }

    // Damaged sheets never stop the program: each reads as a sheet that
    // keeps the rules, or as words; none crashes its reader.
    void mutations()
    {
        // Seeded, so every run makes the same 300 damaged sheets. Each gets one to six edits: a
        // byte replaced, up to 39 bytes removed, one to eight copies of a random byte inserted, a
        // slice of the sheet copied elsewhere, or a run of 'x' inserted.
        QRandomGenerator random(2024);
        for (int round = 0; round < 300; ++round) {
            QByteArray sheet = everyField;
            for (int change = 1 + random.bounded(6); change > 0; --change) {
                // bounded(n) gives 0 to n-1, so at can equal the size; that allows insertions at
                // the very end.
                const int at = random.bounded(int(sheet.size()) + 1);
                switch (random.bounded(5)) {
                case 0:
                    // At the end of the sheet there is no byte to replace, so this edit is skipped
                    // there.
                    if (at < sheet.size())
                        sheet[at] = char(random.bounded(256));
                    break;
                case 1: sheet.remove(at, random.bounded(40)); break;
                case 2: sheet.insert(at, QByteArray(1 + random.bounded(8), char(random.bounded(256)))); break;
                case 3: sheet.insert(at, sheet.mid(random.bounded(int(sheet.size()) + 1), random.bounded(120))); break;
                default: sheet.insert(at, QByteArray(random.bounded(3000), 'x')); break; // past libcue's 1 kB buffer
                }
            }
            const CueReading reading = ReadCueSheetText(sheet);
            // Spaces, newlines and quotes are left as they are in the failure text, and every
            // other byte is percent-encoded, so the damaged sheet can be read in a failure
            // message.
            const QByteArray shown = sheet.toPercentEncoding(" \n\"");
            // Exactly one of the two is set: a sheet with no error, or an error with no sheet.
            QVERIFY2(reading.sheet.has_value() != !reading.error.isEmpty(), shown.constData());
            QVERIFY2(!reading.error.contains(QLatin1String("crashed")), shown.constData());
            if (!reading.sheet)
                continue;
            // Any sheet that is accepted holds at least one track, and each track's range is
            // either open-ended or holds at least one sample.
            QVERIFY2(!reading.sheet->tracks.isEmpty(), shown.constData());
            for (const CueRange &range : CueTrackRanges(*reading.sheet, 44100))
                QVERIFY2(range.endSample == -1 || range.firstSample < range.endSample, shown.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestCueSheet)
#include "test_cue_sheet.moc"
