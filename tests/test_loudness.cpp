// SPDX-License-Identifier: GPL-3.0-or-later
// "tunemill --convert --loudness" on files made here, its figures held
// against Debian's loudgain measuring the same files.
#include "core/media/SourceRecord.h"
#include "core/run/ConversionBatch.h"
#include "support/CommandLineProgram.h"
#include "support/ConvertFixture.h"
#include "support/TestTags.h"

#include <QDirIterator>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/mp4file.h>

#include <cmath>
#include <csignal>

namespace {
// TagLib keys an MP4 free-form item by this prefix followed by the item's name, so freeFormValues
// compares keys such as "----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN" against it.
const QString FreeForm = QStringLiteral("----:com.apple.iTunes:");

// True only when the program started, ended within 300000 ms, exited normally and returned code 0.
// Standard output is stored even when the run fails. Standard error is never read.
bool runQuietly(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started makes waitForFinished return false, so a missing sox or
    // loudgain counts as a failed run, not a crash.
    const bool ended = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ended;
}

// A FLAC file of sox's making: `synth` its arguments after the length.
bool makeFlac(const QString &path, int rate, int channels, double seconds, const QStringList &synth,
              const QString &album = {})
{
    // sox writes into a folder such as library/Album that may not exist yet, so the folder is made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // "-n" is sox's null input. The rate and channel options stand before the path, so they apply
    // to the output file.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                          QString::number(channels), path};
    // With no synth arguments, the null input trimmed to the length gives digital silence;
    // Odd/silent.flac gets "trim 0 3".
    if (synth.isEmpty())
        arguments << QStringLiteral("trim") << QStringLiteral("0") << QString::number(seconds);
    else
        arguments << QStringLiteral("synth") << QString::number(seconds) << synth;
    // Tags are written only when an album is given. TITLE is the base name, so "1.flac" is titled
    // "1". Long/long.flac is left untagged.
    if (!runQuietly(QStringLiteral("sox"), arguments))
        return false;
    return album.isEmpty()
        || (SetTestTag(path, "ALBUM", album) && SetTestTag(path, "ALBUMARTIST", QStringLiteral("Sox"))
            && SetTestTag(path, "TITLE", QFileInfo(path).completeBaseName()));
}

// Both fields start as NaN, so a figure that was never filled in fails every check: std::abs(NaN -
// x) <= 0.1 is false, and std::isfinite is false.
struct Figures {
    double gain = NAN;
    double peak = NAN;
};

// loudgain's figures for files measured as one album: each file's by its
// path, and the album's under "Album".
QHash<QString, Figures> loudgain(const QStringList &files)
{
    // Any failure of loudgain returns an empty hash, so measureAlbum's count check fails instead
    // of reading a partial table.
    QByteArray table;
    if (!runQuietly(QStringLiteral("loudgain"), QStringList{QStringLiteral("-q"), QStringLiteral("-O"), QStringLiteral("-a")} + files,
                    &table))
        return {};
    QHash<QString, Figures> figures;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> columns = line.split('\t');
        // File, Loudness, Range, True_Peak, True_Peak_dBTP, Reference, Will_clip, Clip_prevent, Gain, ...
        if (columns.size() < 9 || columns[0] == "File")
            continue;
        // The gain column holds text like "-6.52 dB": the part before the space is parsed. The
        // peak is column 3, a linear ratio. The album's row arrives with "Album" in its file
        // column, so it is keyed like a file.
        figures.insert(QString::fromUtf8(columns[0]), {columns[8].split(' ').first().toDouble(), columns[3].toDouble()});
    }
    return figures;
}

// The result's free-form items of these names, whatever the case they are
// spelt in: each spelling's first value.
QStringList freeFormValues(const QString &result, const QString &name)
{
    // false skips reading audio properties; only the tag is needed.
    TagLib::MP4::File file(QFile::encodeName(result).constData(), false);
    QStringList values;
    if (!file.isValid() || !file.tag())
        return values;
    // Each key that matches the name in any letter case adds its first string, and items with no
    // strings add nothing. The list's size therefore counts the spellings present, which
    // trackFigures uses to prove there is exactly one.
    for (const auto &[key, item] : file.tag()->itemMap()) {
        // Keys and values are taken as UTF-8.
        const QString itemName = QString::fromStdString(key.to8Bit(true));
        if (itemName.compare(FreeForm + name, Qt::CaseInsensitive) == 0 && !item.toStringList().isEmpty())
            values << QString::fromStdString(item.toStringList().front().to8Bit(true));
    }
    return values;
}

// First spelling's value, or an empty string when there is none, because QStringList::value
// returns a default for a missing index.
QString freeForm(const QString &result, const QString &name)
{
    return freeFormValues(result, name).value(0);
}

// "-6.52 dB" as ReplayGain spells a gain.
double gainOf(const QString &text)
{
    // Exactly two decimals, an optional minus and " dB" are accepted. chopped(3) drops " dB", so
    // "-6.52 dB" gives -6.52. Text such as "-6.5 dB" gives NaN, which then fails the caller's
    // comparison.
    static const QRegularExpression form(QStringLiteral("^-?\\d+\\.\\d\\d dB$"));
    return form.match(text).hasMatch() ? text.chopped(3).toDouble() : NAN;
}

// The peak as a linear ratio with six decimals.
double peakOf(const QString &text)
{
    // Only an unsigned number with six decimals passes: "0.123456" gives 0.123456, while "1.2"
    // gives NaN.
    static const QRegularExpression form(QStringLiteral("^\\d+\\.\\d{6}$"));
    return form.match(text).hasMatch() ? text.toDouble() : NAN;
}

// The gain iTunNORM gives, decoded as players decode it: ten fields of
// eight hex digits, the first 1000 times the power ratio, the third 2500
// times it.
Figures soundCheckOf(const QString &note)
{
    // Empty parts are skipped, so leading or doubled spaces in the note do not change the count of
    // fields.
    const QStringList fields = note.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{8}$"));
    if (fields.size() != 10 || std::any_of(fields.begin(), fields.end(), [](const QString &field) {
            return !hex.match(field).hasMatch();
        }))
        return {};
    // Each field is read as hex, divided by its scale and turned into decibels. For example,
    // 0x00000FA0 is 4000, and 4000/1000 is 4, so -10·log10(4) ≈ -6.02 dB.
    const auto gain = [&fields](int index, double scale) { return -10 * std::log10(fields[index].toUInt(nullptr, 16) / scale); };
    // Each pair of fields must be equal, and the 1000-scaled and 2500-scaled fields must agree
    // within 0.1 dB. Anything else returns NaN figures, which the caller's checks reject.
    if (fields[0] != fields[1] || fields[2] != fields[3] || std::abs(gain(0, 1000) - gain(2, 2500)) > 0.1)
        return {};
    // Field 6 over 32768 is the peak ratio: 0x00008000 gives 1.0.
    return {gain(0, 1000), fields[6].toUInt(nullptr, 16) / 32768.0};
}

// Amplitude ratio to decibels: 0.5 gives about -6.02 dB, and 0 gives minus infinity.
double decibels(double ratio)
{
    return 20 * std::log10(ratio);
}
}

// initTestCase builds, measures and converts one library once. The slots after it only read the
// results it left in out_, together with loudgain's figures kept in the two hashes.
class TestLoudness : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    // Root of the FLAC inputs, inside temp_.
    QString library_;
    // Root the converter writes into. onlyResultsLeft demands that it holds nothing but the
    // results.
    QString out_;
    QHash<QString, Figures> reference_;      // loudgain's, by the input's path below the library
    QHash<QString, Figures> albumReference_; // by the input's folder

    // Maps an input such as "Album/1.flac" to out_/library/Album/1.m4a, where the conversion run
    // in initTestCase is expected to put it.
    QString resultOf(const QString &input) const
    {
        return out_ + QStringLiteral("/library/") + QString(input).replace(QStringLiteral(".flac"), QStringLiteral(".m4a"));
    }

    // loudgain keys its rows by the paths exactly as passed, so the same absolute strings are
    // rebuilt for the lookups. A failed QCOMPARE here returns only from this helper, but the
    // failure is still recorded against initTestCase.
    void measureAlbum(const QString &folder, const QStringList &names)
    {
        QStringList files;
        for (const QString &name : names)
            files << library_ + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        const QHash<QString, Figures> measured = loudgain(files);
        // One row per file plus the album's row.
        QCOMPARE(measured.size(), names.size() + 1);
        // Track figures are kept under the path relative to the library, the form the data rows
        // use.
        for (const QString &name : names)
            reference_.insert(folder + QLatin1Char('/') + name, measured.value(library_ + QLatin1Char('/') + folder + QLatin1Char('/') + name));
        // Album figures are keyed by folder, so Other/4.flac gets figures of its own despite
        // sharing the album name "Tones".
        albumReference_.insert(folder, measured.value(QStringLiteral("Album")));
    }

private Q_SLOTS:
    // Measuring comes before converting, so loudgain reads the untouched sources. Every later slot
    // depends on both runs here having succeeded.
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        library_ = temp_.filePath(QStringLiteral("library"));
        out_ = temp_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out_));
        const QString sine = QStringLiteral("sine");
        // An album of three in one folder: tones at different levels, noise,
        // mono and stereo, 44.1 and 48 kHz.
        QVERIFY(makeFlac(library_ + "/Album/1.flac", 44100, 2, 8, {sine, "440", "vol", "0.3"}, "Tones"));
        QVERIFY(makeFlac(library_ + "/Album/2.flac", 48000, 1, 8, {sine, "1000", "vol", "0.08"}, "Tones"));
        QVERIFY(makeFlac(library_ + "/Album/3.flac", 48000, 2, 8, {"pinknoise", "vol", "0.2"}, "Tones"));
        // The same album's name in another folder is another album.
        QVERIFY(makeFlac(library_ + "/Other/4.flac", 44100, 2, 5, {sine, "300", "vol", "0.5"}, "Tones"));
        // Nothing to measure: digital silence, and less than one gating block.
        QVERIFY(makeFlac(library_ + "/Odd/silent.flac", 44100, 2, 3, {}, "Odd"));
        // 0.2 s is shorter than a gating block, so there is nothing to measure. The Odd folder is
        // therefore never given to loudgain; nothingToMeasure expects no figures at all for it.
        QVERIFY(makeFlac(library_ + "/Odd/short.flac", 48000, 1, 0.2, {sine, "500", "vol", "0.5"}, "Odd"));
        // Long enough to be encoded in parts by two encoders.
        QVERIFY(makeFlac(library_ + "/Long/long.flac", 44100, 2, 100, {"pinknoise", "vol", "0.1"}));
        // Only folders with measurable audio are measured, and each is measured as its own album.
        measureAlbum(QStringLiteral("Album"), {"1.flac", "2.flac", "3.flac"});
        measureAlbum(QStringLiteral("Other"), {"4.flac"});
        measureAlbum(QStringLiteral("Long"), {"long.flac"});

        // The long file is moved out of the library during the first run, so that run leaves it
        // out. It is then converted alone, where with two jobs it is cut in parts.
        const QString longFile = library_ + QStringLiteral("/Long/long.flac");
        const QString parked = temp_.filePath(QStringLiteral("long.flac"));
        QVERIFY(QFile::rename(longFile, parked));
        const Outcome run = tunemill({"--convert", "--loudness", "--jobs", "2", "--out", out_, "--keep-folders", library_},
                                     temp_.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Alone, with two encoders: cut in parts.
        QVERIFY(QFile::rename(parked, longFile));
        QVERIFY(QDir().mkpath(out_ + "/library/Long"));
        // With --out set to the Long folder, the lone result lands at out_/library/Long/long.m4a,
        // the path resultOf gives for "Long/long.flac".
        const Outcome alone = tunemill({"--convert", "--loudness", "--jobs", "2", "--out", out_ + "/library/Long", longFile},
                                       temp_.path());
        QVERIFY2(alone.exitCode == 0, qPrintable(alone.err));
    }

    // Odd inputs have no row here because they have no reference figures.
    void trackFigures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("stereo 44.1 kHz tone") << "Album/1.flac";
        QTest::newRow("mono 48 kHz quiet tone") << "Album/2.flac";
        QTest::newRow("stereo 48 kHz noise") << "Album/3.flac";
        QTest::newRow("alone in its folder") << "Other/4.flac";
        QTest::newRow("encoded in parts") << "Long/long.flac";
    }

    void trackFigures()
    {
        QFETCH(QString, input);
        const QString result = resultOf(input);
        const Figures expected = reference_.value(input);
        // Guards that loudgain gave a row for this input. Otherwise expected.gain is NaN and the
        // failures below would say nothing useful.
        QVERIFY(std::isfinite(expected.gain));
        const double gain = gainOf(freeForm(result, "REPLAYGAIN_TRACK_GAIN"));
        const double peak = peakOf(freeForm(result, "REPLAYGAIN_TRACK_PEAK"));
        QVERIFY2(std::abs(gain - expected.gain) <= 0.1, qPrintable(QStringLiteral("%1 against %2").arg(gain).arg(expected.gain)));
        // Peaks are compared in decibels, so the 0.1 tolerance is relative: 0.5 against 0.505
        // differs by about 0.086 dB and passes.
        QVERIFY2(std::abs(decibels(peak) - decibels(expected.peak)) <= 0.1,
                 qPrintable(QStringLiteral("%1 against %2").arg(peak).arg(expected.peak)));
        // loudgain's names, once each: nothing of another spelling beside them.
        for (const char *name : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "iTunNORM"})
            QCOMPARE(freeFormValues(result, name).size(), 1);
        QVERIFY(!freeForm(result, "REPLAYGAIN_TRACK_GAIN").isEmpty());
        // iTunNORM must carry the same loudness as the ReplayGain tag, within 0.1 dB.
        const Figures soundCheck = soundCheckOf(freeForm(result, "iTunNORM"));
        QVERIFY2(std::abs(soundCheck.gain - gain) <= 0.1,
                 qPrintable(QStringLiteral("%1 against %2").arg(soundCheck.gain).arg(gain)));
        // The decoded peak is held against the tag's peak capped at 1.0.
        QVERIFY(std::abs(decibels(soundCheck.peak) - decibels(std::min(peak, 1.0))) <= 0.1);
    }

    // Each of the three tracks must carry the one album figure measured over all three files
    // together.
    void albumFigures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("album");
        QTest::newRow("first of three") << "Album/1.flac" << "Album";
        QTest::newRow("second of three") << "Album/2.flac" << "Album";
        QTest::newRow("third of three") << "Album/3.flac" << "Album";
        QTest::newRow("same name, another folder") << "Other/4.flac" << "Other";
    }

    void albumFigures()
    {
        QFETCH(QString, input);
        QFETCH(QString, album);
        const QString result = resultOf(input);
        const Figures expected = albumReference_.value(album);
        const double gain = gainOf(freeForm(result, "REPLAYGAIN_ALBUM_GAIN"));
        const double peak = peakOf(freeForm(result, "REPLAYGAIN_ALBUM_PEAK"));
        QVERIFY2(std::abs(gain - expected.gain) <= 0.1, qPrintable(QStringLiteral("%1 against %2").arg(gain).arg(expected.gain)));
        QVERIFY2(std::abs(decibels(peak) - decibels(expected.peak)) <= 0.1,
                 qPrintable(QStringLiteral("%1 against %2").arg(peak).arg(expected.peak)));
        // Still whole after its album's figures went in: its record and all its audio.
        const StandingFile standing = ExamineResult(result);
        QVERIFY(standing.record);
        QVERIFY(standing.complete);
    }

    // Nothing left beside the results: no private copy of the album step.
    void onlyResultsLeft()
    {
        QStringList found;
        // Hidden entries are listed too, so a dot-file left behind would be found. Only files are
        // recorded, as paths relative to out_.
        QDirIterator walk(out_, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QFileInfo entry(walk.next());
            if (entry.isFile())
                found << QDir(out_).relativeFilePath(entry.filePath());
        }
        // Sorted, so the comparison does not depend on the order the walk visits entries.
        found.sort();
        // The list is exact, so any extra file in out_, including a leftover of the album step,
        // fails the test.
        QCOMPARE(found, QStringList({"library/Album/1.m4a", "library/Album/2.m4a", "library/Album/3.m4a",
                                     "library/Long/long.m4a", "library/Odd/short.m4a", "library/Odd/silent.m4a",
                                     "library/Other/4.m4a"}));
    }

    void nothingToMeasure_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("silence") << "Odd/silent.flac";
        QTest::newRow("shorter than a gating block") << "Odd/short.flac";
    }

    // Files with no measurable audio must still be converted whole, but must carry no loudness
    // items of any kind.
    void nothingToMeasure()
    {
        QFETCH(QString, input);
        const QString result = resultOf(input);
        QVERIFY(ExamineResult(result).complete);
        TagLib::MP4::File file(QFile::encodeName(result).constData(), false);
        QVERIFY(file.isValid());
        for (const auto &[key, item] : file.tag()->itemMap()) {
            // Upper-casing and a substring test catch every spelling and every key form, not only
            // the free-form names.
            const QString name = QString::fromStdString(key.to8Bit(true)).toUpper();
            QVERIFY2(!name.contains(QLatin1String("REPLAYGAIN")) && !name.contains(QLatin1String("ITUNNORM")),
                     qPrintable(name));
        }
    }

    // A source's own figures pass as they are without the option, and give
    // way to measured ones with it.
    void sourceFigures_data()
    {
        QTest::addColumn<bool>("measure");
        QTest::newRow("without --loudness") << false;
        QTest::newRow("with --loudness") << true;
    }

    // Runs in its own temporary folder, so its file neither joins the library's albums nor appears
    // in onlyResultsLeft.
    void sourceFigures()
    {
        QFETCH(bool, measure);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tagged.flac"));
        QVERIFY(makeFlac(input, 44100, 2, 5, {"sine", "440", "vol", "0.3"}, "Tagged"));
        // The "+3.21 dB" form never matches gainOf, so these values are compared only as raw
        // strings.
        QVERIFY(SetTestTag(input, "REPLAYGAIN_TRACK_GAIN", QStringLiteral("+3.21 dB")));
        QVERIFY(SetTestTag(input, "REPLAYGAIN_TRACK_PEAK", QStringLiteral("0.123456")));
        QVERIFY(SetTestTag(input, "REPLAYGAIN_ALBUM_GAIN", QStringLiteral("+4.00 dB")));
        QStringList arguments{"--convert", input};
        if (measure)
            arguments.insert(1, QStringLiteral("--loudness"));
        const Outcome run = tunemill(arguments, dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString result = dir.filePath(QStringLiteral("tagged.m4a"));
        // Without the option, each value must come through byte for byte and as the only spelling.
        if (!measure) {
            QCOMPARE(freeFormValues(result, "REPLAYGAIN_TRACK_GAIN"), QStringList{"+3.21 dB"});
            QCOMPARE(freeFormValues(result, "REPLAYGAIN_TRACK_PEAK"), QStringList{"0.123456"});
            QCOMPARE(freeFormValues(result, "REPLAYGAIN_ALBUM_GAIN"), QStringList{"+4.00 dB"});
            return;
        }
        // loudgain is run on the lone file. Its track row serves as the expectation for both the
        // track gain and the album gain.
        const Figures expected = loudgain({input}).value(input);
        const QStringList gains = freeFormValues(result, "REPLAYGAIN_TRACK_GAIN");
        QCOMPARE(gains.size(), 1);
        QVERIFY(std::abs(gainOf(gains.first()) - expected.gain) <= 0.1);
        QCOMPARE(freeFormValues(result, "REPLAYGAIN_TRACK_PEAK").size(), 1);
        // Its album is this one file, measured.
        const QStringList albumGains = freeFormValues(result, "REPLAYGAIN_ALBUM_GAIN");
        QCOMPARE(albumGains.size(), 1);
        // A one-file album's gain equals the track's.
        QVERIFY(std::abs(gainOf(albumGains.first()) - expected.gain) <= 0.1);
    }

    // A mirror's retag gives the result the source's new tags without an
    // encoder, nor a decoder: the figures measured on the same audio stay.
    void retagKeepsFigures()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Music"));
        const QString input = folder + QStringLiteral("/song.flac");
        QVERIFY(makeFlac(input, 44100, 2, 5, {"sine", "440", "vol", "0.3"}, "Kept"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QStringList mirror{"--convert", "--mirror", "--loudness", "--out", out, folder};
        const Outcome first = tunemill(mirror, dir.path());
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QString result = out + QStringLiteral("/Music/song.m4a");
        // Kept as text, so the later check demands the very same strings, not just figures within
        // tolerance.
        const QString trackGain = freeForm(result, "REPLAYGAIN_TRACK_GAIN");
        const QString albumGain = freeForm(result, "REPLAYGAIN_ALBUM_GAIN");
        QVERIFY(std::isfinite(gainOf(trackGain)));
        QVERIFY(std::isfinite(gainOf(albumGain)));

        // Only a tag changes, and the audio stays as it was.
        QVERIFY(SetTestTag(input, "TITLE", QStringLiteral("Renamed")));
        const Outcome second = tunemill(mirror, dir.path());
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(QLatin1String("1 retagged")), qPrintable(second.err));
        TagLib::MP4::File file(QFile::encodeName(result).constData(), false);
        QVERIFY(file.isValid());
        QCOMPARE(file.tag()->title(), TagLib::String("Renamed"));
        // The earlier figures must survive the retag unchanged, along with a single iTunNORM.
        QCOMPARE(freeFormValues(result, "REPLAYGAIN_TRACK_GAIN"), QStringList{trackGain});
        QCOMPARE(freeFormValues(result, "REPLAYGAIN_ALBUM_GAIN"), QStringList{albumGain});
        QCOMPARE(freeFormValues(result, "iTunNORM").size(), 1);
    }

    // A copy made without figures, then asked for them: only an encoder
    // pass measures, so the result is encoded again, never retagged into
    // one that claims figures it lacks.
    void askedLater()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Music"));
        QVERIFY(makeFlac(folder + QStringLiteral("/song.flac"), 44100, 2, 5, {"sine", "440", "vol", "0.3"}, "Later"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QStringList plain{"--convert", "--mirror", "--out", out, folder};
        Outcome outcome = tunemill(plain, dir.path());
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err));
        const QString result = out + QStringLiteral("/Music/song.m4a");
        // The plain run must leave no figures behind.
        QVERIFY(freeForm(result, "REPLAYGAIN_TRACK_GAIN").isEmpty());
        outcome = tunemill(plain + QStringList{"--loudness"}, dir.path());
        // "1 converted," shows that asking for figures forced an encoder pass.
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("1 converted,")), qPrintable(outcome.err));
        QVERIFY(std::isfinite(gainOf(freeForm(result, "REPLAYGAIN_TRACK_GAIN"))));
        // Back without: a retag takes the figures' fit away, no encoder.
        outcome = tunemill(plain, dir.path());
        QVERIFY2(outcome.exitCode == 0 && outcome.err.contains(QLatin1String("1 retagged")), qPrintable(outcome.err));
    }

    // A measure that fails costs the result its figures, never its audio
    // or its row; the row says so.
    void unmeasuredStillConverts_data()
    {
        QTest::addColumn<QString>("decoder");
        QTest::newRow("no decoder") << "/nonexistent/ffmpeg";
        QTest::newRow("a decoder that fails") << "/bin/false";
        QTest::newRow("a decoder that writes nothing") << "/bin/true";
    }

    // ConversionBatch is driven directly, so the decoder used for measuring can be swapped. The
    // source carries its own track gain, which must not pass through once measuring was asked for
    // and failed.
    void unmeasuredStillConverts()
    {
        QFETCH(QString, decoder);
        PrivateTemp privateTemp;
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("tagged.flac"));
        QVERIFY(makeFlac(input, 44100, 2, 3, {"sine", "440", "vol", "0.3"}, "Tagged"));
        QVERIFY(SetTestTag(input, "REPLAYGAIN_TRACK_GAIN", QStringLiteral("+3.21 dB")));
        ConversionBatch::Tools tools;
        // A missing path, a program that exits with 1, and one that exits 0 with no output.
        tools.loudnessDecoder = decoder;
        ConversionBatch batch(tools);
        BatchChoices choices;
        choices.paths = {input};
        choices.fit.loudness = true;
        std::optional<JobOutcome> outcome;
        std::optional<BatchSummary> summary;
        QEventLoop loop;
        // With a single input, the last row reported is this file's row.
        connect(&batch, &ConversionBatch::rowFinished, this, [&](int, const JobOutcome &row) { outcome = row; });
        connect(&batch, &ConversionBatch::finished, this, [&](const BatchSummary &done) {
            summary = done;
            loop.quit();
        });
        batch.start(choices);
        // finished may fire inside start(). A quit() that comes before exec() would not stop a
        // later exec(), so the loop is entered only when no summary has arrived yet.
        if (!summary)
            loop.exec();
        QVERIFY(outcome);
        QVERIFY2(outcome->converted, qPrintable(outcome->reason));
        // The row names what was left out in exactly this text.
        QCOMPARE(outcome->leftOut, QStringLiteral("its loudness could not be measured"));
        const QString result = dir.filePath(QStringLiteral("tagged.m4a"));
        QVERIFY(ExamineResult(result).complete);
        TagLib::MP4::File file(QFile::encodeName(result).constData(), false);
        QVERIFY(file.isValid());
        // Other tags are still copied even though measuring failed.
        QCOMPARE(file.tag()->album(), TagLib::String("Tagged"));
        // Not even the source's REPLAYGAIN_TRACK_GAIN may remain.
        for (const char *name : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN", "iTunNORM"})
            QVERIFY(freeFormValues(result, name).isEmpty());
    }

    // A measure that ends after its encoder: the result waits for it, and
    // the next file's encoder does not.
    void measureEndsLast()
    {
        PrivateTemp privateTemp;
        QTemporaryDir dir;
        const QString decoder = dir.filePath(QStringLiteral("slow-ffmpeg"));
        QFile script(decoder);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The arguments pass to ffmpeg unchanged, so the measure itself still works.
        script.write("#!/bin/sh\nsleep 2\nexec /usr/bin/ffmpeg \"$@\"\n");
        script.close();
        // Owner read and execute are enough for the shell to run the script.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QStringList inputs;
        for (const char *name : {"1", "2"}) {
            inputs << dir.filePath(QLatin1String(name) + QStringLiteral(".flac"));
            // Different volumes give the two files different track gains, so figures given to the
            // wrong file would fail.
            QVERIFY(makeFlac(inputs.last(), 44100, 2, 2, {"sine", "440", "vol", name[0] == '1' ? "0.3" : "0.1"}, "Slow"));
        }
        ConversionBatch::Tools tools;
        tools.loudnessDecoder = decoder;
        ConversionBatch batch(tools);
        BatchChoices choices;
        choices.paths = inputs;
        choices.fit.loudness = true;
        // One job makes the files run one after the other.
        choices.jobs = 1;
        std::optional<BatchSummary> summary;
        QEventLoop loop;
        connect(&batch, &ConversionBatch::finished, this, [&](const BatchSummary &done) {
            summary = done;
            loop.quit();
        });
        batch.start(choices);
        // Same guard against a finish signalled within start() as in unmeasuredStillConverts.
        if (!summary)
            loop.exec();
        QCOMPARE(summary->converted, 2);
        // Both inputs are measured as one album, matching the one folder and the album "Slow" they
        // share.
        const QHash<QString, Figures> expected = loudgain(inputs);
        for (const QString &input : std::as_const(inputs)) {
            // With no --out, each result sits beside its input.
            const QString result = QString(input).replace(QStringLiteral(".flac"), QStringLiteral(".m4a"));
            QVERIFY(std::abs(gainOf(freeForm(result, "REPLAYGAIN_TRACK_GAIN")) - expected.value(input).gain) <= 0.1);
            // Every file must carry the album row's gain, which can be known only after both
            // measures ended.
            QVERIFY(std::abs(gainOf(freeForm(result, "REPLAYGAIN_ALBUM_GAIN")) - expected.value("Album").gain) <= 0.1);
        }
    }

    // Ctrl+C while an album is being converted: the results made stand
    // whole with their track's figures, and none has album figures of an
    // album only partly measured.
    void stoppedAlbum()
    {
        // Three 60-second files run with one job, so the stop is likely to land while the album is
        // still unfinished.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Album"));
        for (const char *name : {"1", "2", "3"})
            QVERIFY(makeFlac(folder + "/" + QLatin1String(name) + ".flac", 44100, 2, 60, {"pinknoise", "vol", "0.2"}, "Stopped"));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(dir.path()));
        process.start(ProgramUnderTest(), {"--convert", "--loudness", "--jobs", "1", "--out", out, folder});
        QVERIFY(process.waitForStarted());
        // Waits up to 120000 ms for the first result to appear, or for the process to end.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(out).entryList({"*.m4a"}).isEmpty() || process.state() == QProcess::NotRunning, 120000);
        ::kill(pid_t(process.processId()), SIGINT);
        const Outcome stopped = finish(process);
        // 130 is 128 plus SIGINT's number 2, the usual exit code after an interrupt.
        QVERIFY2(stopped.exitCode == 130, qPrintable(stopped.err));
        // Hidden entries and folders are listed too, so any leftover beside the results fails the
        // checks below.
        const QStringList made = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!made.isEmpty());
        // Fewer than three results shows the stop came before the album was finished.
        QVERIFY2(made.size() < 3, qPrintable(made.join(' ')));
        for (const QString &name : made) {
            const QString result = out + "/" + name;
            QVERIFY2(name.endsWith(QLatin1String(".m4a")), qPrintable(name));
            const StandingFile standing = ExamineResult(result);
            QVERIFY(standing.record);
            QVERIFY(standing.complete);
            QVERIFY(std::isfinite(gainOf(freeForm(result, "REPLAYGAIN_TRACK_GAIN"))));
            // A partly measured album must not give album figures to anyone.
            QVERIFY(freeFormValues(result, "REPLAYGAIN_ALBUM_GAIN").isEmpty());
        }
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestLoudness)
#include "test_loudness.moc"
