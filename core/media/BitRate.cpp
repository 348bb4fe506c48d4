// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/BitRate.h"

#include "core/Failure.h"
#include "core/Rounding.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <string>

namespace {
// Only the ASCII digits count, whatever the locale; LeadingNumber turns every non-ASCII character
// into 0x7f, so such characters never pass this test.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the digits starting at `from`.
size_t digitsAt(const std::string &s, size_t from)
{
    // Returns 0 when from is at or past the end or at a non-digit: for "12a", digitsAt(s, 0) is 2
    // and digitsAt(s, 2) is 0.
    size_t end = from;
    while (end < s.size() && isDigit(s[end]))
        ++end;
    return end - from;
}

// Nearest whole number, halves to even, within
// [low, high]; an overflow Failure outside.
double roundedWithin(double value, double low, double high)
{
    const double rounded = RoundHalfEven(value);
    // The negated test also treats NaN as an overflow, since every comparison with NaN is false.
    // For example, 32767.5 rounds to the even 32768, which is above 32767, so a Failure is thrown.
    if (!(rounded >= low && rounded <= high))
        throw Failure(ErrorNumber::Overflow);
    return rounded;
}
}

std::optional<QString> BitRateChoiceNamed(const QString &text)
{
    // One to six digits with an optional unit, blanks allowed around both, in any case, so " 192
    // KBPS" matches. Six digits keep toInt well within range.
    static const QRegularExpression rate(QStringLiteral("^\\s*([0-9]{1,6})\\s*(k|kbps|kb/s|kbit/s)?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = rate.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int kbps = match.captured(1).toInt();
    // Each choice's kbps is read back through getBitRate, so the list alone decides what is
    // accepted: "0192" is 192 and names "192 kbps", while "500" matches none and gives nothing.
    for (const char *choice : BitRateChoices)
        if (getBitRate(QString::fromLatin1(choice)) == kbps)
            return QString::fromLatin1(choice);
    return std::nullopt;
}

QString BitRateChoicesText()
{
    QStringList rates;
    for (const char *choice : BitRateChoices)
        rates.prepend(QString::number(getBitRate(QString::fromLatin1(choice))));
    return rates.join(QStringLiteral(", "));
}

double LeadingNumber(const QString &text)
{
    std::string s;
    s.reserve(size_t(text.size()));
    for (const QChar c : text) {
        // Blanks are dropped anywhere, not only at the front, so "1 2" reads as 12. A carriage
        // return is kept, and it ends the number.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            continue;
        // Anything past ASCII ends the number anyway.
        s.push_back(c.unicode() < 128 ? char(c.unicode()) : '\x7f');
    }

    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t whole = digitsAt(s, i);
    i += whole;
    size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        fraction = digitsAt(s, i + 1);
        i += 1 + fraction;
    }
    // A lone sign, a lone point or text with no digits gives 0: "-", "." and "k" all read as 0.
    if (whole + fraction == 0)
        return 0.0;
    // An exponent counts only with digits: "5e" is 5.
    bool shrinking = false;
    // i moves past the exponent only when digits follow its optional sign, so for "5e" from_chars
    // sees just "5". shrinking marks a negative exponent, so that an out-of-range result can be
    // read as too small rather than too large.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        shrinking = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (const size_t exponent = digitsAt(s, j))
            i = j + exponent;
        else
            shrinking = false;
    }

    // from_chars ignores the locale but reads no "+".
    const size_t first = s[0] == '+' ? 1 : 0;
    double value = 0.0;
    // from_chars reads exactly the span checked above, starting after a leading plus: "+1.5e3x" is
    // read as "1.5e3", which is 1500.
    const auto result = std::from_chars(s.data() + first, s.data() + i, value);
    // Out of range with a negative exponent is too small and gives 0. Otherwise it is too large
    // and gives infinity with the text's sign: "-1e-400" gives 0, and "1e400" gives HUGE_VAL.
    if (result.ec == std::errc::result_out_of_range)
        return shrinking ? 0.0 : (s[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    return value;
}

qint16 getBitRate(const QString &text)
{
    QString choice = text;
    choice.replace(QLatin1String("kbps"), QLatin1String("k"), Qt::CaseInsensitive);
    // The value is rounded half to even and must fit 16 bits: "128 kbps" gives 128, "40000"
    // throws, and text with no leading number gives 0.
    return qint16(roundedWithin(LeadingNumber(choice.trimmed()), -32768.0, 32767.0));
}

QString RateText(qint16 kbps)
{
    // FFmpeg reads a bare "128" as 128 bit/s.
    return QString::number(kbps) + QLatin1Char('k');
}

namespace {
// A sign, digits and at most one point, with blanks around: what MediaInfo
// writes for a rate. Units, exponents and thousands separators are refused.
bool isPlainNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    // A lone sign or point has no digits and is refused. "1411200" and "-3.5" pass, while "1.2.3",
    // "1e6" and "128 k" do not.
    return digits > 0;
}
}

QString AudioBitRateText(const QString &rawBitRate, qint16 fallbackKbps, qint16 mostKbps)
{
    // LeadingNumber is lenient, so empty, zero, negative and non-numeric text such as "N/A" all
    // get the fallback. Only text that starts with a positive number reaches the strict test.
    if (rawBitRate.isEmpty() || !(LeadingNumber(rawBitRate) > 0))
        return RateText(fallbackKbps);
    if (!isPlainNumber(rawBitRate))
        throw Failure(ErrorNumber::TypeMismatch);
    // The cap is compared in kbps before any rounding: "1411200" is 1411.2 kbps, above 320, so the
    // result is "320k".
    if (mostKbps > 0 && LeadingNumber(rawBitRate) / 1000.0 > mostKbps)
        return RateText(mostKbps);
    // The rate must fit 32 bits in bit/s and 16 bits in kbps. "1411200" gives 1411.2, which rounds
    // to 1411 and yields "1411k"; "99999999999" throws an overflow Failure.
    const double bitsPerSecond = roundedWithin(LeadingNumber(rawBitRate), -2147483648.0, 2147483647.0);
    return RateText(qint16(roundedWithin(bitsPerSecond / 1000.0, -32768.0, 32767.0)));
}

QString AudioBitRateOrFallback(const QString &raw, const std::function<qint16()> &fallbackKbps)
{
    // The same test as AudioBitRateText's: only then is the fallback used.
    if (raw.isEmpty() || !(LeadingNumber(raw) > 0))
        return RateText(fallbackKbps());
    // The zero fallback cannot be reached, because the test above already sent every such rate to
    // fallbackKbps. A rate that is not a plain number still throws.
    return AudioBitRateText(raw, 0, MostSameRateKbps);
}

QString MpegAverageBitRate(const QString &path)
{
    static const QStringList endings{QStringLiteral("mp3"), QStringLiteral("mp2"), QStringLiteral("mp1"),
                                     QStringLiteral("mpa")};
    // Only the ending decides, in any case ("SONG.MP3" qualifies), and any other ending returns
    // empty before the file is opened.
    if (!endings.contains(QFileInfo(path).suffix().toLower()))
        return {};
    try {
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File file(name.constData(), false);
        if (!file.isValid())
            return {};
        // A million frames is some seven hours: the scan stays bounded.
        double bits = 0, seconds = 0;
        qint64 frames = 0;
        // Frames are walked from the first one's offset, each found at the next frame offset after
        // the current frame's bytes. A negative offset, or the million-frame bound, ends the walk.
        for (long offset = file.firstFrameOffset(); offset >= 0 && frames < 1000000; ++frames) {
            const TagLib::MPEG::Header header(&file, offset, false);
            // A header that cannot be read, or one with no length or sample rate, ends the count
            // there; the zero checks also keep the division below sound.
            if (!header.isValid() || header.frameLength() <= 0 || header.sampleRate() <= 0)
                break;
            bits += 8.0 * header.frameLength();
            // Each frame adds its bytes as bits and its samples over its rate as seconds: a
            // 417-byte frame of 1152 samples at 44100 Hz adds 3336 bits and about 0.0261 s, about
            // 128 kbit/s.
            seconds += double(header.samplesPerFrame()) / header.sampleRate();
            offset = file.nextFrameOffset(offset + header.frameLength());
        }
        // Frames must cover at least half the file's bytes; fewer means the walk stopped early,
        // and their average would not describe the file.
        if (!(seconds > 0) || bits / 8 < file.length() / 2.0)
            return {};
        return QString::number(qRound64(bits / seconds));
    } catch (const std::exception &) {
        return {};
    }
}
