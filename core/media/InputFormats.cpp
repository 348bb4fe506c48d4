// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/InputFormats.h"

#include "core/files/PathHelpers.h"

#include <algorithm>

namespace {
// In the order the add-files dialog shows them. Of the tracker formats, the
// common ones and those whose endings nothing else uses: libopenmpt reads
// some twenty more, but endings such as .amf, .mdl, .stp or .ppm belong to
// other files far more often, so a folder walk leaves them out (such a file
// named on its own still converts).
const char *const audioExtensions[] = {
    "wav",  "w64",  "rf64", "flac", "aif",  "aiff", "aifc", "caf",  "wv",   "m4a",  "mp4", "m4b", "mov",
    "mp3",  "mp2",  "mp1",  "mpa",  "ogg",  "oga",  "opus", "spx",  "aac",  "ape",  "mpc", "tta", "tak",
    "shn",  "wma",  "asf",  "xwma", "ac3",  "eac3", "ec3",  "dts",  "dtshd", "dsf", "dff", "gsm", "au",
    "snd",  "voc",  "adx",  "g722", "mka",  "mkv",  "webm", "mod",  "s3m",  "xm",   "it",  "mptm", "669",
    "mtm",  "stm",  "ult",  "far",  "med",  "okt",  "umx",
};

// Formats that need a word from the name.
struct ByName {
    const char *extension;
    const char *demuxer;
    const char *channelLayouts;
};
const ByName formatsByName[] = {
    {"g722", "g722", ""},
    {"spx", "", "mono|stereo"},
};

// Kinds of sound files people have that this encoder has no part for.
struct Unsupported {
    const char *extension;
    const char *kind;
};
// MO3 keeps its samples as MP3 or Vorbis, which the bundled libopenmpt
// cannot decode: they would be silent.
const Unsupported unsupportedKinds[] = {
    {"mo3", "tracker music"},
    {"mid", "MIDI music"},         {"midi", "MIDI music"},        {"kar", "MIDI music"},
    {"rmi", "MIDI music"},         {"sid", "C64 music"},          {"psid", "C64 music"},
    {"nsf", "game console music"}, {"nsfe", "game console music"}, {"spc", "game console music"},
    {"gbs", "game console music"}, {"vgm", "game console music"}, {"vgz", "game console music"},
    {"ay", "game console music"},  {"hes", "game console music"}, {"kss", "game console music"},
    {"sap", "game console music"}, {"amr", "AMR audio"},          {"awb", "AMR audio"},
    {"3ga", "AMR audio"},          {"ra", "RealAudio"},           {"rm", "RealAudio"},
    {"ram", "RealAudio"},          {"ofr", "OptimFROG audio"},    {"ofs", "OptimFROG audio"},
    {"aa", "Audible audio"},       {"aax", "Audible audio"},      {"thd", "TrueHD audio"},
    {"mlp", "MLP audio"},          {"vqf", "TwinVQ audio"},       {"8svx", "Amiga 8SVX audio"},
    {"cda", "a CD track link"},    {"g726", "raw G.726 audio"},
};

QString extensionOf(const QString &path)
{
    const QString name = FileNameOfPath(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}
}

QStringList AudioFilePatterns()
{
    QStringList patterns;
    for (const char *extension : audioExtensions)
        patterns << QStringLiteral("*.") + QLatin1String(extension);
    return patterns;
}

bool IsAudioFileName(const QString &name)
{
    // An ASCII ending as extensionOf gives it, without a copy: a walk asks
    // this of every file.
    const qsizetype nameStart = name.lastIndexOf(PlatformSeparator()) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView ending = QStringView(name).mid(dot + 1);
    if (dot >= nameStart && std::all_of(ending.begin(), ending.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        if (dot == nameStart)
            return false;
        for (const char *known : audioExtensions)
            if (ending.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    const QString extension = extensionOf(name);
    for (const char *known : audioExtensions)
        if (extension == QLatin1String(known))
            return true;
    return false;
}

QStringList MusicAmong(const QStringList &files)
{
    QStringList music;
    for (const QString &file : files)
        if (IsAudioFileName(file))
            music << file;
    return music;
}

NamedFormat FormatByName(const QString &input)
{
    const QString extension = extensionOf(input);
    for (const ByName &known : formatsByName)
        if (extension == QLatin1String(known.extension))
            return {QLatin1String(known.demuxer), QLatin1String(known.channelLayouts)};
    return {};
}

QString UnsupportedFormatReason(const QString &input)
{
    const QString extension = extensionOf(input);
    for (const Unsupported &known : unsupportedKinds)
        if (extension == QLatin1String(known.extension))
            return QStringLiteral("%1 (.%2) is not supported").arg(QLatin1String(known.kind), extension);
    return {};
}
