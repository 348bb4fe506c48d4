#include "core/MediaInfo.h"

#include "core/Failure.h"
#include "core/BitRate.h"

#include <QFile>
#include <QtEndian>

#include <string>

#include <langinfo.h>
#include <locale.h>

#include <cstring>

QString ReadMediaInfoString(const wchar_t *p)
{
    return p ? QString::fromWCharArray(p) : QString();
}

LoadedLibrary::LoadedLibrary(const QString &name, int majorVersion)
    : name_(name)
    , library_(name, majorVersion)
{
    if (library_.load())
        return;
    // Only the unversioned name is found where the library was built by hand.
    library_.setFileNameAndVersion(name, QString());
    if (!library_.load())
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("lib%1 could not be loaded: %2").arg(name, library_.errorString()));
}

LoadedLibrary::~LoadedLibrary()
{
    library_.unload();
}

QFunctionPointer LoadedLibrary::resolve(const char *symbol)
{
    const QFunctionPointer function = library_.resolve(symbol);
    if (!function)
        throw Failure(ErrorNumber::FileNotFound,
                      QStringLiteral("lib%1 has no function %2").arg(name_, QLatin1String(symbol)));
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
    QStringList values;
    if (!handle.pointer || !open_(handle.pointer, path.toStdWString().c_str())) {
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

InputFacts ProbeInput(const MediaInfoLibrary &mediaInfo, const QString &path)
{
    const QStringList values = mediaInfo.get(path, {{MediaInfoStream::General, QStringLiteral("BitRate")},
                                                    {MediaInfoStream::General, QStringLiteral("Duration")}});
    // MediaInfo gives the duration in milliseconds.
    return {values.value(0), qMax(0.0, values.value(1).toDouble() / 1000.0)};
}

double WavHeaderSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    quint32 byteRate = 0;
    // Chunks follow one another; "data" comes after "fmt " in any file that can be played.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return 0;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(qMin<quint32>(size, 16));
            if (format.size() < 12)
                return 0;
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            if (!file.seek(file.pos() - format.size() + size + (size & 1)))
                return 0;
        } else if (header.startsWith("data")) {
            // A size past the end (a file still being written, or RF64's
            // placeholder) counts only what is there.
            const qint64 bytes = qMin<qint64>(size, file.size() - file.pos());
            return byteRate > 0 ? double(bytes) / byteRate : 0.0;
        } else if (!file.seek(file.pos() + size + (size & 1))) {
            return 0;
        }
    }
    return 0;
}

const InputFacts &InputProbe::facts(const QString &input)
{
    if (!facts_ || factsOf_ != input) {
        facts_ = mediaInfo_ ? ProbeInput(*mediaInfo_, input) : InputFacts{};
        factsOf_ = input;
    }
    return *facts_;
}

double InputProbe::seconds(const QString &input, bool probedAnyway)
{
    const double fromHeader = probedAnyway ? 0.0 : WavHeaderSeconds(input);
    return fromHeader > 0 ? fromHeader : facts(input).seconds;
}

QString AudioBitRateOrFallback(const QString &raw, const std::function<qint16()> &fallbackKbps)
{
    // The same test as AudioBitRateText's: only then is the fallback used.
    if (raw.isEmpty() || !(LeadingNumber(raw) > 0))
        return RateText(fallbackKbps());
    return AudioBitRateText(raw, 0);
}
