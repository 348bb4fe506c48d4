// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/system/Contained.h"

#include <QtGlobal>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ByteMask;

// MediaInfo's stream kinds (MediaInfo_stream_C).
namespace MediaInfoStream {
enum : int { General = 0, Audio = 2 };
}

// A copy of a zero-terminated string MediaInfo returns; empty for null.
QString ReadMediaInfoString(const wchar_t *p);

// A shared library, loaded for the lifetime of the object.
class LoadedLibrary {
public:
    // name: "mediainfo" for libmediainfo.so.<majorVersion>, then
    // libmediainfo.so; or a path, tried as it is. Throws a Failure that
    // gives the loader's own reason: file-not-found only when no file was
    // there, out-of-memory when memory ran out, else the reason given.
    LoadedLibrary(const QString &name, int majorVersion);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // Throws a file-not-found Failure when the library lacks the symbol.
    QFunctionPointer resolve(const char *symbol);

private:
    QString name_;
    void *handle_ = nullptr;
};

// libmediainfo, loaded at run time so that the program starts without it.
class MediaInfoLibrary {
public:
    // Throws a Failure (see LoadedLibrary) when the library cannot be
    // loaded, file-not-found when one of its functions is missing.
    explicit MediaInfoLibrary(const QString &name = QStringLiteral("mediainfo"));

    // One value of the first stream of a kind, as text; empty when the file
    // cannot be read or the value is unknown.
    QString get(const QString &path, int streamKind, const QString &parameter) const;
    // Several values, the file opened once.
    QStringList get(const QString &path, const QList<QPair<int, QString>> &fields) const;
    // The same, with how the read ended: MediaInfo runs contained (see
    // RunContained), so that a file it crashes on, loops on or takes all
    // memory for costs one row.
    struct Read {
        QStringList values; // one for each field, empty ones when not answered
        ContainedEnd end = ContainedEnd::Answered;
        int error = 0; // of a Shortage
    };
    Read read(const QString &path, const QList<QPair<int, QString>> &fields) const;

private:
    QStringList getHere(const QString &path, const QList<QPair<int, QString>> &fields) const;

    using NewFunction = void *(*)();
    using OpenFunction = size_t (*)(void *, const wchar_t *);
    using GetFunction = const wchar_t *(*)(void *, int, size_t, const wchar_t *, int, int);
    using HandleFunction = void (*)(void *);
    using OptionFunction = const wchar_t *(*)(void *, const wchar_t *, const wchar_t *);
    using BufferInitFunction = size_t (*)(void *, quint64, quint64);
    using BufferContinueFunction = size_t (*)(void *, const unsigned char *, size_t);
    using BufferGoToFunction = quint64 (*)(void *);
    using BufferFinalizeFunction = size_t (*)(void *);

    // Gives MediaInfo the file through its buffer functions, the masks
    // applied; false when the file cannot be read.
    bool openMasked(void *handle, int descriptor, const QList<ByteMask> &masks) const;

    LoadedLibrary library_;
    NewFunction new_;
    OpenFunction open_;
    GetFunction get_;
    HandleFunction close_;
    HandleFunction delete_;
    OptionFunction option_ = nullptr; // optional: only makes reading faster
    BufferInitFunction bufferInit_;
    BufferContinueFunction bufferContinue_;
    BufferGoToFunction bufferGoTo_;
    BufferFinalizeFunction bufferFinalize_;
};

// What a run needs to know of an input, read in one go.
struct InputFacts {
    QString bitRate;     // of the first audio, in bit/s as MediaInfo writes it; empty when unknown.
                         // Not the file's: that counts cover pictures and video too.
    double seconds = 0;  // 0 when unknown
    int sampleRate = 0;  // of the first audio, in Hz; 0 when unknown
    bool aac = false;    // AAC audio in an MPEG-4 file or an ADTS stream: copied as it is
    // MediaInfo's General Format, and the first audio's Format and
    // Format_Profile ("MPEG Audio", "MPEG Audio", "Layer 3").
    QString container;
    QString audioFormat;
    QString audioProfile;
};
InputFacts ProbeInput(const MediaInfoLibrary &mediaInfo, const QString &path);
// The duration and sample rate of a plain RIFF WAV file from its header
// alone, which is far cheaper than asking MediaInfo; 0 for anything else.
struct AudioLength {
    double seconds = 0;
    int sampleRate = 0;
};
AudioLength WavHeaderLength(const QString &path);

// What a run's plan asks of its inputs, one after the other: MediaInfo opens
// each file at most once, and only when it must.
class InputProbe {
public:
    // Without the library every fact is unknown.
    explicit InputProbe(const MediaInfoLibrary *mediaInfo) : mediaInfo_([mediaInfo] { return mediaInfo; }) {}
    // The library asked for only when a fact is.
    explicit InputProbe(std::function<const MediaInfoLibrary *()> mediaInfo) : mediaInfo_(std::move(mediaInfo)) {}

    const InputFacts &facts(const QString &input);
    // The input's length and sample rate, 0 when unknown: from a WAV file's
    // header, unless MediaInfo reads the file anyway (probedAnyway), then
    // from MediaInfo.
    AudioLength length(const QString &input, bool probedAnyway);

private:
    std::function<const MediaInfoLibrary *()> mediaInfo_;
    std::optional<InputFacts> facts_;
    QString factsOf_;
};
