// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/MediaInfo.h"

#include "core/Failure.h"
#include "core/SystemErrors.h"
#include "core/system/Descriptor.h"
#include "core/media/TagRegions.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <string>

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

QString ReadMediaInfoString(const wchar_t *p)
{
    return p ? QString::fromWCharArray(p) : QString();
}

namespace {
// glibc's words when no file had the name; any other reason for a file
// that is there (a library it needs, memory, not a library) must not be
// hidden behind the next name's "not found".
bool notThere(const QString &error, const QString &candidate)
{
    return error == candidate + QStringLiteral(": cannot open shared object file: No such file or directory");
}

// The loader says "failed to map segment" whatever the system's reason (no
// memory, a disk mounted noexec). Memory is named only when there is too
// little of it for what libmediainfo and its libraries take.
QString memoryShortage(const QString &error)
{
    if (!error.contains(QLatin1String("failed to map segment"))
        && !error.contains(QLatin1String("cannot allocate memory"), Qt::CaseInsensitive))
        return {};
    constexpr size_t enough = 64 * 1024 * 1024;
    if (void *room = ::mmap(nullptr, enough, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        room != MAP_FAILED) {
        ::munmap(room, enough);
        return {};
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return QStringLiteral("not enough memory: the program may use no more than %1 MiB")
            .arg(limit.rlim_cur / (1024 * 1024));
    return QStringLiteral("not enough memory");
}

// How the library is named to the user.
QString libraryName(const QString &name)
{
    return name.contains(QLatin1Char('/')) ? QFileInfo(name).fileName() : QStringLiteral("lib") + name;
}
}

LoadedLibrary::LoadedLibrary(const QString &name, int majorVersion)
    : name_(name)
{
    // Only the unversioned name is found where the library was built by hand.
    const QStringList candidates = name.contains(QLatin1Char('/'))
        ? QStringList{name}
        : QStringList{QStringLiteral("lib%1.so.%2").arg(name).arg(majorVersion), QStringLiteral("lib%1.so").arg(name)};
    QString missing;
    QString reason;
    for (const QString &candidate : candidates) {
        // Bound now: a reader forked from this process (see RunContained)
        // must not bind symbols under the loader's lock.
        handle_ = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_)
            return;
        const char *text = ::dlerror();
        const QString error = text ? QString::fromLocal8Bit(text) : candidate + QStringLiteral(": unknown error");
        // The next name may still load where this one failed.
        QString &kept = notThere(error, candidate) ? missing : reason;
        if (kept.isEmpty())
            kept = error;
    }
    const QString library = libraryName(name);
    if (reason.isEmpty())
        throw Failure(ErrorNumber::FileNotFound, QStringLiteral("%1 could not be found: %2").arg(library, missing));
    if (const QString shortage = memoryShortage(reason); !shortage.isEmpty())
        throw Failure(ErrorNumber::OutOfMemory,
                      QStringLiteral("%1 could not be loaded: %2 (%3)").arg(library, shortage, reason));
    throw Failure(ErrorNumber::PathFileAccess, QStringLiteral("%1 could not be loaded: %2").arg(library, reason));
}

LoadedLibrary::~LoadedLibrary()
{
    if (handle_)
        ::dlclose(handle_);
}

QFunctionPointer LoadedLibrary::resolve(const char *symbol)
{
    const auto function = reinterpret_cast<QFunctionPointer>(::dlsym(handle_, symbol));
    if (!function)
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("%1 has no function %2").arg(libraryName(name_), QLatin1String(symbol)));
    return function;
}

namespace {
template <typename Function>
Function resolved(LoadedLibrary &library, const char *symbol)
{
    return reinterpret_cast<Function>(library.resolve(symbol));
}

// MediaInfo_info_C values.
enum : int { InfoName = 0, InfoText = 1 };

// libmediainfo turns the wide path into bytes with the C library's character
// set, while Qt names every file in UTF-8: under a locale such as "C" a name
// beyond ASCII would not be found. UTF-8 for this thread while the guard lives.
class Utf8Names {
public:
    Utf8Names()
    {
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
            return;
        utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8_)
            previous_ = uselocale(utf8_);
    }
    ~Utf8Names()
    {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    locale_t utf8_ = nullptr;
    locale_t previous_ = nullptr;
};
}

MediaInfoLibrary::MediaInfoLibrary(const QString &name)
    : library_(name, 0)
    , new_(resolved<NewFunction>(library_, "MediaInfo_New"))
    , open_(resolved<OpenFunction>(library_, "MediaInfo_Open"))
    , get_(resolved<GetFunction>(library_, "MediaInfo_Get"))
    , close_(resolved<HandleFunction>(library_, "MediaInfo_Close"))
    , delete_(resolved<HandleFunction>(library_, "MediaInfo_Delete"))
    , bufferInit_(resolved<BufferInitFunction>(library_, "MediaInfo_Open_Buffer_Init"))
    , bufferContinue_(resolved<BufferContinueFunction>(library_, "MediaInfo_Open_Buffer_Continue"))
    , bufferGoTo_(resolved<BufferGoToFunction>(library_, "MediaInfo_Open_Buffer_Continue_GoTo_Get"))
    , bufferFinalize_(resolved<BufferFinalizeFunction>(library_, "MediaInfo_Open_Buffer_Finalize"))
{
    try {
        option_ = resolved<OptionFunction>(library_, "MediaInfo_Option");
    } catch (const Failure &) {
    }
}

QString MediaInfoLibrary::get(const QString &path, int streamKind, const QString &parameter) const
{
    return get(path, {{streamKind, parameter}}).value(0);
}

QStringList MediaInfoLibrary::get(const QString &path, const QList<QPair<int, QString>> &fields) const
{
    return read(path, fields).values;
}

MediaInfoLibrary::Read MediaInfoLibrary::read(const QString &path, const QList<QPair<int, QString>> &fields) const
{
    const ContainedResult result = RunContained([&] {
        // MediaInfo tells no reason when it cannot open a file: one the
        // program has no descriptor left for must not read as a bad file.
        if (const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC); descriptor >= 0)
            ::close(descriptor);
        else if (IsShortage(errno))
            throw ContainedShortage{errno};
        QByteArray answer;
        QDataStream out(&answer, QIODevice::WriteOnly);
        out << getHere(path, fields);
        return answer;
    });
    Read read;
    read.end = result.end;
    read.error = result.error;
    if (result.answered()) {
        QDataStream in(result.answer);
        in >> read.values;
    }
    while (read.values.size() < fields.size())
        read.values << QString();
    return read;
}

QStringList MediaInfoLibrary::getHere(const QString &path, const QList<QPair<int, QString>> &fields) const
{
    const Utf8Names utf8Names;
    // Closed and deleted however get() is left.
    struct Handle {
        const MediaInfoLibrary &library;
        void *pointer;
        ~Handle()
        {
            if (pointer) {
                library.close_(pointer);
                library.delete_(pointer);
            }
        }
    } handle{*this, new_()};
    // Headers and the MP4 index are all the program asks about: reading no
    // further than needed halves the time of every question.
    if (handle.pointer && option_)
        option_(handle.pointer, L"ParseSpeed", L"0");
    // A file of many tags is read with its tags read as padding: their
    // fields would cost MediaInfo time that grows with their square.
    constexpr qint64 fewTags = 64 * 1024;
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    const QList<ByteMask> masks = file.fd >= 0 ? TagMasks(file.fd) : QList<ByteMask>{};
    const bool opened = handle.pointer
        && (TaggedBytes(masks) > fewTags ? openMasked(handle.pointer, file.fd, masks)
                                         : open_(handle.pointer, path.toStdWString().c_str()) != 0);
    QStringList values;
    if (!opened) {
        for (qsizetype i = 0; i < fields.size(); ++i)
            values << QString();
        return values;
    }
    // The answers live in the handle: copied before the handle goes.
    for (const auto &[streamKind, parameter] : fields)
        values << ReadMediaInfoString(
            get_(handle.pointer, streamKind, 0, parameter.toStdWString().c_str(), InfoText, InfoName));
    return values;
}

bool MediaInfoLibrary::openMasked(void *handle, int descriptor, const QList<ByteMask> &masks) const
{
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        return false;
    // The ID3v2 tags before the audio are left out altogether: MediaInfo
    // keeps a whole tag in memory even when it reads as padding, and a
    // 50 MB picture in one cost it 280 MB. Positions it asks for are of
    // what it is shown.
    const qint64 skipped = LeadingId3Bytes(descriptor);
    const quint64 size = quint64(info.st_size - skipped);
    enum : size_t { Finalized = 0x08 };
    constexpr quint64 noJump = ~quint64(0);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    bufferInit_(handle, size, 0);
    quint64 at = 0;
    while (at < size) {
        const ssize_t got = ::pread(descriptor, buffer.data(), size_t(buffer.size()), off_t(at + quint64(skipped)));
        if (got <= 0)
            return false;
        ApplyMasks(masks, qint64(at) + skipped, buffer.data(), got);
        if (bufferContinue_(handle, reinterpret_cast<const unsigned char *>(buffer.constData()), size_t(got)) & Finalized)
            break;
        if (const quint64 jump = bufferGoTo_(handle); jump != noJump) {
            at = jump;
            bufferInit_(handle, size, at);
        } else {
            at += quint64(got);
        }
    }
    bufferFinalize_(handle);
    return true;
}

InputFacts ProbeInput(const MediaInfoLibrary &mediaInfo, const QString &path)
{
    const QStringList values = mediaInfo.get(path, {{MediaInfoStream::Audio, QStringLiteral("BitRate")},
                                                    {MediaInfoStream::General, QStringLiteral("Duration")},
                                                    {MediaInfoStream::Audio, QStringLiteral("SamplingRate")},
                                                    {MediaInfoStream::General, QStringLiteral("Format")},
                                                    {MediaInfoStream::Audio, QStringLiteral("Format")},
                                                    {MediaInfoStream::Audio, QStringLiteral("Format_Profile")}});
    const bool aacContainer = values.value(3) == QLatin1String("MPEG-4") || values.value(3) == QLatin1String("ADTS");
    // MediaInfo gives the duration in milliseconds.
    return {values.value(0), qMax(0.0, values.value(1).toDouble() / 1000.0), qMax(0, values.value(2).toInt()),
            aacContainer && values.value(4) == QLatin1String("AAC"), values.value(3), values.value(4), values.value(5)};
}

AudioLength WavHeaderLength(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return {};
    quint32 byteRate = 0;
    quint32 sampleRate = 0;
    // Chunks follow one another; "data" comes after "fmt " in any file that can be played.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return {};
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(qMin<quint32>(size, 16));
            if (format.size() < 12)
                return {};
            sampleRate = qFromLittleEndian<quint32>(format.constData() + 4);
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            if (!file.seek(file.pos() - format.size() + size + (size & 1)))
                return {};
        } else if (header.startsWith("data")) {
            // A size past the end (a file still being written, or RF64's
            // placeholder) counts only what is there.
            const qint64 bytes = qMin<qint64>(size, file.size() - file.pos());
            if (byteRate == 0)
                return {};
            return {double(bytes) / byteRate, sampleRate <= 384000 ? int(sampleRate) : 0};
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return {};
        }
    }
    return {};
}

const InputFacts &InputProbe::facts(const QString &input)
{
    if (!facts_ || factsOf_ != input) {
        const MediaInfoLibrary *library = mediaInfo_();
        facts_ = library ? ProbeInput(*library, input) : InputFacts{};
        factsOf_ = input;
    }
    return *facts_;
}

AudioLength InputProbe::length(const QString &input, bool probedAnyway)
{
    const AudioLength fromHeader = probedAnyway ? AudioLength{} : WavHeaderLength(input);
    if (fromHeader.seconds > 0)
        return fromHeader;
    const InputFacts &probed = facts(input);
    return {probed.seconds, probed.sampleRate};
}
