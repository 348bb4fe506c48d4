// SPDX-License-Identifier: GPL-3.0-or-later
// Every input format the bundled encoders read, made here with Debian's
// ffmpeg (a tool of the tests only) and converted by the program's own
// command line.
#include "core/media/BitRate.h"
#include "core/media/InputFormats.h"
#include "core/media/MediaInfo.h"
#include "core/encoding/Encoder.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {
const QString SystemFfmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString SystemFfprobe = QStringLiteral("/usr/bin/ffprobe");

struct Format {
    const char *file;
    QStringList encode; // Debian ffmpeg's output options
    int sampleRate = 44100;
    int channels = 2;
    bool video = false; // a film: the sound comes with a picture
    QByteArray (*written)() = nullptr; // the whole file, for a format no tool here writes
};

QByteArray dsfFile();
QByteArray dffFile();
QByteArray protrackerFile();
QByteArray screamTrackerFile();
QByteArray fastTrackerFile();
QByteArray impulseTrackerFile();

// Three seconds of a tone, in each format, tagged where the format has tags.
// A ".mpc" file is made by Musepack's own encoder from a WAV file; no tool
// here writes DSD or tracker music, so those files are written by hand
// (sampleRate: the rate their decoder gives; libopenmpt's is 48 kHz).
const QList<Format> &formats()
{
    static const QList<Format> all = {
        {"pcm.wav", {}},
        {"rf64.wav", {"-rf64", "always"}},
        {"wave64.w64", {}},
        {"lossless.flac", {"-c:a", "flac"}},
        {"apple.aiff", {}},
        {"compressed.aifc", {"-c:a", "pcm_s16le", "-f", "aiff"}},
        {"core.caf", {}},
        {"pack.wv", {"-c:a", "wavpack"}},
        {"apple-lossless.m4a", {"-c:a", "alac"}},
        {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}},
        {"layer3.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"voice.opus", {"-c:a", "libopus"}},
        {"layer2.mp2", {"-c:a", "mp2", "-b:a", "192k"}},
        {"layer2-mpa.mpa", {"-c:a", "mp2", "-f", "mp2"}},
        {"dolby.ac3", {"-c:a", "ac3"}},
        {"dolby-plus.eac3", {"-c:a", "eac3"}},
        {"dolby-plus-ec3.ec3", {"-c:a", "eac3", "-f", "eac3"}},
        {"surround.dts", {"-c:a", "dca", "-strict", "-2"}},
        {"windows-v1.wma", {"-c:a", "wmav1"}},
        {"windows-v2.wma", {"-c:a", "wmav2"}},
        {"windows-asf.asf", {"-c:a", "wmav2"}},
        {"true-audio.tta", {"-c:a", "tta"}},
        {"musepack.mpc", {}},
        {"speex.spx", {"-c:a", "libspeex"}, 16000, 1},
        {"flac-in-ogg.oga", {"-c:a", "flac"}},
        {"opus-in-ogg.ogg", {"-c:a", "libopus"}, 48000},
        {"audio-only.mka", {"-c:a", "flac"}},
        {"film-mkv.mkv", {"-c:v", "mpeg4", "-c:a", "aac"}, 44100, 2, true},
        {"film-webm.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"}, 44100, 2, true},
        {"film-mp4.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, 44100, 2, true},
        {"film-mov.mov", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, 44100, 2, true},
        {"book.m4b", {"-c:a", "aac", "-f", "ipod"}},
        {"a-law.wav", {"-c:a", "pcm_alaw"}, 8000, 1},
        {"mu-law.wav", {"-c:a", "pcm_mulaw"}, 8000, 1},
        {"a-law-au.au", {"-c:a", "pcm_alaw"}, 8000, 1},
        {"mu-law-snd.snd", {"-c:a", "pcm_mulaw", "-f", "au"}, 8000, 1},
        {"ms-adpcm.wav", {"-c:a", "adpcm_ms"}},
        {"ima-adpcm.wav", {"-c:a", "adpcm_ima_wav"}},
        {"yamaha-adpcm.wav", {"-c:a", "adpcm_yamaha"}},
        {"g726-in-wav.wav", {"-c:a", "adpcm_g726", "-b:a", "32k"}, 8000, 1},
        {"g722-in-wav.wav", {"-c:a", "adpcm_g722"}, 16000, 1},
        {"ima4.caf", {"-c:a", "adpcm_ima_qt"}},
        {"ima4-aifc.aifc", {"-c:a", "adpcm_ima_qt", "-f", "aiff"}},
        {"raw-g722.g722", {"-c:a", "adpcm_g722", "-f", "g722"}, 16000, 1},
        {"cri.adx", {"-c:a", "adpcm_adx", "-f", "adx"}},
        {"sound-blaster.voc", {"-c:a", "pcm_u8", "-f", "voc"}, 22050, 1},
        {"raw-gsm.gsm", {"-c:a", "libgsm", "-f", "gsm"}, 8000, 1},
        {"gsm-in-wav.wav", {"-c:a", "libgsm_ms"}, 8000, 1},
        {"dsd-dsf.dsf", {}, 2822400 / 8, 2, false, dsfFile},
        {"dsd-dff.dff", {}, 2822400 / 8, 2, false, dffFile},
        {"g723-in-asf.asf", {"-c:a", "g723_1", "-b:a", "6300"}, 8000, 1},
        {"protracker.mod", {}, 48000, 2, false, protrackerFile},
        {"scream-tracker.s3m", {}, 48000, 2, false, screamTrackerFile},
        {"fast-tracker.xm", {}, 48000, 2, false, fastTrackerFile},
        {"impulse-tracker.it", {}, 48000, 2, false, impulseTrackerFile},
    };
    return all;
}

QString outputOf(const QString &file)
{
    return file.left(file.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".m4a");
}

const QList<QPair<QString, QString>> &tags()
{
    // The input's tag, and the field MediaInfo shows it in.
    static const QList<QPair<QString, QString>> all = {
        {"title", "Title"},   {"artist", "Performer"}, {"album", "Album"},    {"track", "Track/Position"},
        {"date", "Recorded_Date"}, {"genre", "Genre"}, {"comment", "Comment"},
    };
    return all;
}

QString tagValue(const QString &tag)
{
    return tag == QLatin1String("track") ? QStringLiteral("7")
         : tag == QLatin1String("date")  ? QStringLiteral("1999")
                                         : QStringLiteral("Blåbær %1").arg(tag);
}

void put(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The "fmt " body of 16-bit stereo PCM at 44.1 kHz.
QByteArray pcmFormat()
{
    QByteArray fmt;
    put(fmt, 1, 2);
    put(fmt, 2, 2);
    put(fmt, 44100, 4);
    put(fmt, 44100 * 4, 4);
    put(fmt, 4, 2);
    put(fmt, 16, 2);
    return fmt;
}

// A header for `dataBytes` of audio, in RF64 (sizes in a "ds64" chunk) or
// Sony Wave64 (GUIDs and 64-bit sizes).
QByteArray largeHeader(bool wave64, quint64 dataBytes)
{
    QByteArray h;
    if (!wave64) {
        const QByteArray fmt = pcmFormat();
        const quint64 headerBytes = 12 + 8 + 28 + 8 + fmt.size() + 8;
        h += "RF64";
        put(h, 0xFFFFFFFF, 4);
        h += "WAVEds64";
        put(h, 28, 4);
        put(h, headerBytes - 8 + dataBytes, 8);
        put(h, dataBytes, 8);
        put(h, dataBytes / 4, 8);
        put(h, 0, 4);
        h += "fmt ";
        put(h, quint64(fmt.size()), 4);
        h += fmt;
        h += "data";
        put(h, 0xFFFFFFFF, 4);
        return h;
    }
    const QByteArray tail = QByteArray::fromHex("F3ACD3118CD100C04F8EDB8A");
    const QByteArray fmt = pcmFormat(); // 16 bytes: already a multiple of 8
    const quint64 headerBytes = 24 + 16 + 24 + fmt.size() + 24;
    h += QByteArray::fromHex("726966662E91CF11A5D628DB04C10000");
    put(h, headerBytes + dataBytes, 8);
    h += "wave" + tail;
    h += "fmt " + tail;
    put(h, 24 + quint64(fmt.size()), 8);
    h += fmt;
    h += "data" + tail;
    put(h, 24 + dataBytes, 8);
    return h;
}

// Three seconds of a 440 Hz tone as one channel's DSD bit stream at 64 times
// 44.1 kHz, by first-order sigma-delta modulation; each byte's first bit is
// its highest (msbFirst) or lowest.
QByteArray dsdTone(bool msbFirst)
{
    constexpr int bitRate = 2822400;
    QByteArray bytes(bitRate * 3 / 8, '\0');
    double error = 0;
    for (qsizetype bit = 0; bit < qsizetype(bytes.size()) * 8; ++bit) {
        const double wanted = 0.5 * std::sin(2 * M_PI * 440 * double(bit) / bitRate);
        const bool one = error + wanted >= 0;
        error += wanted - (one ? 1 : -1);
        if (one)
            bytes[bit / 8] = char(bytes[bit / 8] | (msbFirst ? 0x80 >> (bit % 8) : 1 << (bit % 8)));
    }
    return bytes;
}

void putLittle(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void putBig(QByteArray &out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Sony's DSF: little-endian chunks, each channel in blocks of 4096 bytes.
QByteArray dsfFile()
{
    const QByteArray channel = dsdTone(false);
    constexpr qsizetype block = 4096;
    const qsizetype blocks = (channel.size() + block - 1) / block;
    QByteArray data;
    for (qsizetype b = 0; b < blocks; ++b)
        for (int c = 0; c < 2; ++c)
            data += channel.mid(b * block, block).leftJustified(block, '\0');
    QByteArray file("DSD ");
    putLittle(file, 28, 8);
    putLittle(file, 28 + 52 + 12 + quint64(data.size()), 8);
    putLittle(file, 0, 8);
    file += "fmt ";
    putLittle(file, 52, 8);
    for (const quint64 value : {1, 0, 2, 2, 2822400, 1})
        putLittle(file, value, 4);
    putLittle(file, quint64(channel.size()) * 8, 8);
    putLittle(file, block, 4);
    putLittle(file, 0, 4);
    file += "data";
    putLittle(file, 12 + quint64(data.size()), 8);
    return file + data;
}

// Philips' DSDIFF: big-endian chunks, the channels' bytes interleaved.
QByteArray dffFile()
{
    const QByteArray channel = dsdTone(true);
    QByteArray data;
    data.reserve(channel.size() * 2);
    for (const char byte : channel)
        data.append(byte).append(byte);
    QByteArray properties("SND ");
    properties += "FS  ";
    putBig(properties, 4, 8);
    putBig(properties, 2822400, 4);
    properties += "CHNL";
    putBig(properties, 10, 8);
    putBig(properties, 2, 2);
    properties += "SLFTSRGT";
    const QByteArray name("not compressed");
    properties += "CMPR";
    putBig(properties, 4 + 1 + quint64(name.size()), 8);
    properties += "DSD ";
    properties.append(char(name.size())).append(name);
    if (properties.size() % 2)
        properties.append('\0'); // chunks start at even places
    QByteArray body("DSD ");
    body += "FVER";
    putBig(body, 4, 8);
    putBig(body, 0x01050000, 4);
    body += "PROP";
    putBig(body, quint64(properties.size()), 8);
    body += properties;
    body += "DSD ";
    putBig(body, quint64(data.size()), 8);
    body += data;
    QByteArray file("FRM8");
    putBig(file, quint64(body.size()), 8);
    return file + body;
}

// Tracker music: one pattern of 64 rows, whose first row starts a looped
// sample, at 3 ticks a row and 166 beats a minute (a tick is 2.5/166 s):
// 2.89 s, and libopenmpt fades the end out over 0.1 s more. The sample is
// 32 bytes of one sine period, signed.
QByteArray trackerSample()
{
    QByteArray sample;
    for (int i = 0; i < 32; ++i)
        sample.append(char(std::lround(100 * std::sin(2 * M_PI * i / 32))));
    return sample;
}

QByteArray padded(const char *text, int size)
{
    return QByteArray(text).leftJustified(size, '\0', true);
}

// ProTracker "M.K.": the speed and tempo are set by effects in the first row.
QByteArray protrackerFile()
{
    const QByteArray sample = trackerSample();
    QByteArray file = padded("tone", 20);
    for (int i = 0; i < 31; ++i) {
        file += padded(i == 0 ? "sine" : "", 22);
        putBig(file, i == 0 ? sample.size() / 2 : 0, 2);
        file.append('\0').append(char(i == 0 ? 64 : 0)); // finetune, volume
        putBig(file, 0, 2);
        putBig(file, i == 0 ? sample.size() / 2 : 1, 2);
    }
    file.append(char(1)).append(char(127)); // one order, no restart
    file += QByteArray(128, '\0') + "M.K.";
    QByteArray pattern(64 * 4 * 4, '\0');
    const quint8 firstRow[] = {0x01, 0xAC, 0x10, 0x00, 0x00, 0x00, 0x0F, 0x03, 0x00, 0x00, 0x0F, 166};
    for (size_t i = 0; i < sizeof firstRow; ++i) // C-2 with sample 1; speed 3; tempo 166
        pattern[qsizetype(i)] = char(firstRow[i]);
    return file + pattern + sample;
}

// Scream Tracker 3: offsets in 16-byte paragraphs, unsigned samples.
QByteArray screamTrackerFile()
{
    QByteArray sample = trackerSample();
    for (char &byte : sample)
        byte = char(quint8(byte) ^ 0x80);
    QByteArray file = padded("tone", 28);
    file.append(char(0x1A)).append(char(16)).append(QByteArray(2, '\0'));
    for (const int value : {2, 1, 1, 0, 0x1320, 2})
        putLittle(file, quint64(value), 2); // orders, instruments, patterns, flags, tracker, unsigned
    file += "SCRM";
    file.append(char(64)).append(char(3)).append(char(166)).append(char(0xB0)).append(QByteArray(12, '\0'));
    file.append(char(0)).append(char(8)).append(QByteArray(30, '\xFF')); // left and right channels
    file.append(char(0)).append(char(0xFF));                              // the orders
    putLittle(file, 7, 2);                                                // instrument at 112
    putLittle(file, 13, 2);                                               // pattern at 208
    file = file.leftJustified(112, '\0');
    file.append(char(1)) += padded("sine", 12);
    file.append('\0');
    putLittle(file, 18, 2); // sample data at 288
    for (const qsizetype value : {sample.size(), qsizetype(0), sample.size()})
        putLittle(file, quint64(value), 4);
    file.append(char(64)).append('\0').append('\0').append(char(1)); // volume, looped
    putLittle(file, 8363, 4);
    file += QByteArray(12, '\0') + padded("sine", 28) + "SCRS";
    file = file.leftJustified(208, '\0');
    QByteArray rows;
    rows.append(char(0x20)).append(char(0x40)).append(char(1)).append('\0'); // C-4 with instrument 1
    rows += QByteArray(63, '\0');
    putLittle(file, quint64(rows.size() + 2), 2);
    file = (file + rows).leftJustified(288, '\0');
    return file + sample;
}

// FastTracker 2: the sample is stored as differences.
QByteArray fastTrackerFile()
{
    const QByteArray sample = trackerSample();
    QByteArray file = QByteArray("Extended Module: ") + padded("tone", 20);
    file.append(char(0x1A)) += padded("tunemill test", 20);
    putLittle(file, 0x0104, 2);
    putLittle(file, 276, 4);
    for (const int value : {1, 0, 2, 1, 1, 1, 3, 166}) // orders, restart, channels, patterns, instruments,
        putLittle(file, quint64(value), 2);              // linear, speed, tempo
    file += QByteArray(256, '\0');
    QByteArray rows;
    rows.append(char(0x83)).append(char(49)).append(char(1)).append(char(0x80)); // C-4 with instrument 1
    for (int row = 1; row < 64; ++row)
        rows.append(char(0x80)).append(char(0x80));
    putLittle(file, 9, 4);
    file.append('\0');
    putLittle(file, 64, 2);
    putLittle(file, quint64(rows.size()), 2);
    file += rows;
    QByteArray instrument;
    putLittle(instrument, 263, 4);
    instrument += padded("sine", 22);
    instrument.append('\0');
    putLittle(instrument, 1, 2);
    putLittle(instrument, 40, 4);
    instrument = instrument.leftJustified(263, '\0');
    for (const qsizetype value : {sample.size(), qsizetype(0), sample.size()})
        putLittle(instrument, quint64(value), 4);
    instrument.append(char(64)).append('\0').append(char(1)).append(char(128)).append('\0').append('\0');
    instrument += padded("sine", 22);
    char last = 0;
    for (const char byte : sample) {
        instrument.append(char(byte - last));
        last = byte;
    }
    return file + instrument;
}

// Impulse Tracker, in sample mode.
QByteArray impulseTrackerFile()
{
    const QByteArray sample = trackerSample();
    QByteArray file = QByteArray("IMPM") + padded("tone", 26);
    for (const int value : {0x1004, 2, 0, 1, 1, 0x0214, 0x0200, 9, 0}) // highlight, orders, instruments,
        putLittle(file, quint64(value), 2);                            // samples, patterns, tracker, stereo
    file.append(char(128)).append(char(48)).append(char(3)).append(char(166)).append(char(128)).append('\0');
    file += QByteArray(10, '\0');
    file += QByteArray(2, char(32)) + QByteArray(62, char(160)); // two channels, the others off
    file += QByteArray(64, char(64));
    file.append('\0').append(char(0xFF));
    const quint64 sampleHeader = quint64(file.size()) + 8;
    const quint64 pattern = sampleHeader + 80;
    putLittle(file, sampleHeader, 4);
    putLittle(file, pattern, 4);
    file += "IMPS" + padded("sine", 12);
    file.append('\0').append(char(64)).append(char(0x11)).append(char(64)) += padded("sine", 26);
    file.append(char(1)).append('\0'); // signed
    const quint64 data = pattern + 8 + 5 + 63;
    for (const quint64 value : {quint64(sample.size()), quint64(0), quint64(sample.size()), quint64(8363),
                                quint64(0), quint64(0), data})
        putLittle(file, value, 4);
    file += QByteArray(4, '\0');
    putLittle(file, 5 + 63, 2);
    putLittle(file, 64, 2);
    file += QByteArray(4, '\0');
    file.append(char(0x81)).append(char(0x03)).append(char(60)).append(char(1)).append('\0'); // C-5, sample 1
    file += QByteArray(63, '\0');
    return file + sample;
}

bool runs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// `scratch`: a folder for a file made on the way.
bool make(const QString &path, const Format &format, const QString &scratch)
{
    const QString tone = QStringLiteral("sine=frequency=440:sample_rate=%1:duration=3").arg(format.sampleRate);
    QStringList arguments{"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", tone};
    if (format.video)
        arguments << "-f" << "lavfi" << "-i" << "testsrc=size=160x120:rate=10:duration=3" << "-map" << "0:a" << "-map"
                  << "1:v";
    arguments << "-ac" << QString::number(format.channels) << format.encode;
    for (const auto &tag : tags())
        arguments << "-metadata" << tag.first + QLatin1Char('=') + tagValue(tag.first);
    if (format.written) {
        WriteTestFile(path, format.written());
        return true;
    }
    if (!path.endsWith(QLatin1String(".mpc")))
        return runs(SystemFfmpeg, arguments << "-y" << path);
    const QString wav = scratch + QStringLiteral("/musepack.wav");
    return runs(SystemFfmpeg, arguments << "-y" << wav)
        && runs(QStringLiteral("/usr/bin/mpcenc"), {"--silent", "--overwrite", wav, path});
}

// The length of the first audio as Debian's ffprobe decodes it, in seconds.
double decodedSeconds(const QString &path)
{
    QStringList arguments{"-v", "error"};
    if (const QString demuxer = FormatByName(path).demuxer; !demuxer.isEmpty())
        arguments << "-f" << demuxer;
    arguments << "-select_streams" << "a:0" << "-show_entries" << "frame=nb_samples:stream=sample_rate" << "-of"
              << "compact=p=0" << path;
    QProcess probe;
    probe.start(SystemFfprobe, arguments);
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    qint64 samples = 0, rate = 0;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        for (const QByteArray &field : line.split('|')) {
            if (field.startsWith("nb_samples="))
                samples += field.mid(11).toLongLong();
            else if (field.startsWith("sample_rate="))
                rate = field.mid(12).toLongLong();
        }
    }
    const double seconds = rate > 0 ? double(samples) / double(rate) : -1;
    return seconds;
}

// A few bytes like the start of a real file of the kind.
struct Unreadable {
    const char *file;
    QByteArray bytes;
    const char *reason;
};

const QList<Unreadable> &unreadables()
{
    static const QList<Unreadable> all = {
        {"song.mo3", QByteArray("MO3\x05") + QByteArray(400, '\0'), "tracker music (.mo3) is not supported"},
        {"song.mid", QByteArray::fromHex("4d546864000000060000000100604d54726b0000000400ff2f00"),
         "MIDI music (.mid) is not supported"},
        {"song.sid", QByteArray("PSID") + QByteArray(200, '\0'), "C64 music (.sid) is not supported"},
        {"voice.amr", QByteArray("#!AMR\n") + QByteArray(320, '\x3c'), "AMR audio (.amr) is not supported"},
        {"stream.ra", QByteArray(".ra\xfd") + QByteArray(200, '\0'), "RealAudio (.ra) is not supported"},
        {"phone.g726", QByteArray(4000, '\x55'), "raw G.726 audio (.g726) is not supported"},
    };
    return all;
}
}

class TestInputFormats : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QTemporaryDir dir_;
    Outcome converted_; // the run of initTestCase

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo(SystemFfmpeg).isExecutable() || !QFileInfo(QStringLiteral("/usr/bin/mpcenc")).isExecutable())
            QSKIP("Debian's ffmpeg and mpcenc make the inputs; scripts/install-deps installs them");
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("in"))));
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("scratch"))));
        QSet<QString> outputs;
        for (const Format &format : formats())
            outputs.insert(outputOf(QLatin1String(format.file)));
        QCOMPARE(outputs.size(), formats().size()); // no result takes a "(2)" name
        for (const Format &format : formats())
            QVERIFY2(make(dir_.filePath(QStringLiteral("in/") + QLatin1String(format.file)), format,
                          dir_.filePath(QStringLiteral("scratch"))),
                     format.file);
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("out"))));
        converted_ = tunemill({"--convert", "--out", dir_.filePath(QStringLiteral("out")),
                               dir_.filePath(QStringLiteral("in"))},
                              temp_.path());
    }

    // The folder as a user gives it: every format is among its music, and
    // every file converts.
    void everyFormatConverts()
    {
        QVERIFY2(converted_.exitCode == 0, qPrintable(converted_.err));
        QVERIFY2(converted_.err.contains(QStringLiteral("Converted %1 of %1 files").arg(formats().size())),
                 qPrintable(converted_.err));
    }

    // Each converts to AAC in MP4, holding as much sound as the input gives
    // when decoded. The encoder keeps the input's timeline: where a stream's
    // first sound is stamped after its start (WMA, Vorbis in WebM), the
    // result holds that pause too, up to two AAC frames at the result's
    // rate (at most 96 kHz).
    void convertsToAacInMp4_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("sampleRate");
        for (const Format &format : formats())
            QTest::newRow(format.file) << QString::fromLatin1(format.file) << format.sampleRate;
    }
    void convertsToAacInMp4()
    {
        QFETCH(QString, input);
        QFETCH(int, sampleRate);
        const QString path = dir_.filePath(QStringLiteral("out/") + outputOf(input));
        const M4aFacts facts = ReadM4a(path);
        QCOMPARE(facts.container, QStringLiteral("MPEG-4"));
        QCOMPARE(facts.codec, QStringLiteral("AAC"));
        QVERIFY2(qAbs(facts.durationMs - 3000) < 100, qPrintable(QString::number(facts.durationMs)));
        const double given = decodedSeconds(dir_.filePath(QStringLiteral("in/") + input));
        const double made = decodedSeconds(path);
        QVERIFY2(given > 2.9 && qAbs(made - given) <= 2048.0 / std::min(sampleRate, 96000),
                 qPrintable(QStringLiteral("input %1 s, result %2 s").arg(given).arg(made)));
    }

    // A kind of file the encoder has no part for is named, without an
    // encoder run; a film whose sound has no decoder here names that sound.
    // Debian's ffmpeg (TUNEMILL_TEST_ENCODER) decodes that sound: it converts.
    void unsupportedNamed()
    {
        QTemporaryDir folder;
        QStringList arguments{"--convert"};
        for (const Unreadable &file : unreadables()) {
            WriteTestFile(folder.filePath(QLatin1String(file.file)), file.bytes);
            arguments << folder.filePath(QLatin1String(file.file));
        }
        const QString truehd = folder.filePath(QStringLiteral("surround.mka"));
        QVERIFY(make(truehd, {"surround.mka", {"-c:a", "truehd", "-strict", "-2"}, 48000}, folder.path()));
        arguments << truehd;
        const Outcome outcome = tunemill(arguments, temp_.path());
        QCOMPARE(outcome.exitCode, 1);
        for (const Unreadable &file : unreadables())
            QVERIFY2(outcome.err.contains(folder.filePath(QLatin1String(file.file)) + QStringLiteral(": ")
                                          + QLatin1String(file.reason) + QLatin1Char('\n')),
                     qPrintable(outcome.err));
        const bool installedEncoder = !qEnvironmentVariableIsEmpty("TUNEMILL_TEST_ENCODER");
        QVERIFY2(outcome.err.contains(installedEncoder ? QStringLiteral("converted: %1 -> ").arg(truehd)
                                                       : truehd + QStringLiteral(": TrueHD audio is not supported\n")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("Converted %1 of %2 files")
                                          .arg(installedEncoder ? 1 : 0)
                                          .arg(unreadables().size() + 1)),
                 qPrintable(outcome.err));
        QCOMPARE(Entries(folder.path()).size(), unreadables().size() + 1 + (installedEncoder ? 1 : 0));
    }

    // The tags arrive, from the file (FLAC, MP3, WAV, ...) and from the
    // stream (Ogg); AIFF and WAV have fields for some of them only.
    void tagsArrive_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("field");
        const QStringList everyTag{"title", "artist", "album", "track", "date", "genre", "comment"};
        const QList<QPair<const char *, QStringList>> outputs = {
            {"lossless.m4a", everyTag}, {"layer3.m4a", everyTag}, {"vorbis.m4a", everyTag}, {"voice.m4a", everyTag},
            {"pack.m4a", everyTag},     {"apple.m4a", {"title", "comment"}}, {"pcm.m4a", {"title", "artist"}}};
        for (const auto &[output, wanted] : outputs)
            for (const auto &tag : tags())
                if (wanted.contains(tag.first))
                    QTest::addRow("%s %s", output, qPrintable(tag.first))
                        << QString::fromLatin1(output) << tag.first << tag.second;
    }
    void tagsArrive()
    {
        QFETCH(QString, output);
        QFETCH(QString, tag);
        QFETCH(QString, field);
        MediaInfoLibrary info;
        const QString got = info.get(dir_.filePath(QStringLiteral("out/") + output), MediaInfoStream::General, field);
        QCOMPARE(got, tagValue(tag));
    }

    // WAV files larger than 4 GiB, in the two formats made for them: the
    // encoder reads their full length. The files are sparse, so they take
    // no room; only their first second is encoded.
    void largerThan4GiB_data()
    {
        QTest::addColumn<bool>("wave64");
        QTest::newRow("RF64") << false;
        QTest::newRow("W64") << true;
    }
    void largerThan4GiB()
    {
        QFETCH(bool, wave64);
        const quint64 dataBytes = 5ull << 30; // 30,434.86 s
        const QString input = dir_.filePath(wave64 ? QStringLiteral("big.w64") : QStringLiteral("big.wav"));
        const QByteArray header = largeHeader(wave64, dataBytes);
        WriteTestFile(input, header);
        QVERIFY(QFile::resize(input, qint64(header.size() + dataBytes)));
        const DeployedEncoder encoder(EncoderImageForThisSystem());
        const QString output = dir_.filePath(QStringLiteral("big.m4a"));
        QProcess run;
        run.start(encoder.program(), {"-hide_banner", "-i", "file:" + input, "-t", "1", "-ab", "128k", "-acodec", "aac",
                                   "-y", "file:" + output});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray err = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0 && err.contains("Duration: 08:27:14.86"), err.constData());
        QVERIFY(qAbs(ReadM4a(output).durationMs - 1000) < 100);
    }

    // Both bundled builds read what libopenmpt and G.723.1's decoder bring,
    // the 32-bit one emulated where the kernel runs no 32-bit program.
    void bothBuildsRead_data()
    {
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("input");
        for (const int image : {EncoderResource::Image32, EncoderResource::Image64})
            for (const char *input :
                 {"g723-in-asf.asf", "protracker.mod", "scream-tracker.s3m", "fast-tracker.xm", "impulse-tracker.it"})
                QTest::addRow("%s %s", image == EncoderResource::Image32 ? "32-bit" : "64-bit", input)
                    << image << QString::fromLatin1(input);
    }
    void bothBuildsRead()
    {
        QFETCH(int, image);
        QFETCH(QString, input);
        const DeployedEncoder encoder(ReadResource(QStringLiteral("CUSTOM"), image));
        const QString output = dir_.filePath(QStringLiteral("scratch/") + outputOf(input));
        const QStringList arguments{"-hide_banner", "-i", "file:" + dir_.filePath(QStringLiteral("in/") + input), "-ab",
                                    "128k", "-acodec", "aac", "-y", "file:" + output};
        QProcess run;
        run.start(encoder.program(), arguments);
        if (!run.waitForStarted() && image == EncoderResource::Image32)
            run.start(QStringLiteral("qemu-i386-static"), QStringList{encoder.program()} + arguments);
        QVERIFY(run.waitForFinished(60000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        QVERIFY(IsGoodM4a(output, 3));
    }

    // "Use same bit rate as input file" for a compressed input: its own rate.
    void sameRateOfCompressedInput()
    {
        MediaInfoLibrary info;
        const QString rate = AudioBitRateOrFallback(ProbeInput(info, dir_.filePath(QStringLiteral("in/layer3.mp3"))).bitRate,
                                                    [] { return qint16(128); });
        QCOMPARE(rate, QStringLiteral("192k"));
    }
};

QTEST_GUILESS_MAIN(TestInputFormats)
#include "test_input_formats.moc"
