// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/PathHelpers.h"


#include <QFile>
#include <QFileInfo>

#include <string_view>

#include <sys/stat.h>

QString FolderOfPath(const QString &path, QChar separator)
{
    const qsizetype last = path.lastIndexOf(separator);
    return last < 0 ? QString() : path.left(last + 1);
}

QString FileNameOfPath(const QString &path, QChar separator)
{
    const qsizetype last = path.lastIndexOf(separator);
    return last < 0 ? path : path.mid(last + 1);
}

QString AbsoluteCleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString RealFolderKey(const QString &folder)
{
    // A folder that is gone was where its nearest existing one really is.
    QString existing = AbsoluteCleanPath(folder);
    QString below;
    for (;;) {
        const QString real = QFileInfo(existing).canonicalFilePath();
        if (!real.isEmpty())
            return real == QLatin1String("/") && !below.isEmpty() ? below : real + below;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return AbsoluteCleanPath(folder);
        below.prepend(existing.mid(slash));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

QString NearestExistingFolder(const QString &folder)
{
    QString existing = AbsoluteCleanPath(folder.isEmpty() ? QStringLiteral(".") : folder);
    // Up to the top, which stands: a path that stops changing ends the climb too.
    for (QString parent; !QFileInfo(existing).isDir() && (parent = QFileInfo(existing).absolutePath()) != existing;)
        existing = parent;
    return existing;
}

QString RealPathKey(const QString &path)
{
    const QFileInfo info(AbsoluteCleanPath(path));
    return RealFolderKey(info.absolutePath()) + QLatin1Char('/') + info.fileName();
}

QString UserFolder(const char *variable, const QString &belowHome)
{
    const QString named = qEnvironmentVariable(variable);
    if (!named.isEmpty() && QDir::isAbsolutePath(named))
        return named;
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + belowHome;
}

namespace {
// Already what AbsoluteCleanPath makes of it, as a walk's paths are: no
// empty, "." or ".." step, no separator at the end.
bool absoluteAndClean(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    qsizetype stepStart = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != QLatin1Char('/'))
            continue;
        const QStringView step = QStringView(path).mid(stepStart, i - stepStart);
        if (step.isEmpty() || step == u"." || step == u"..")
            return false;
        stepStart = i + 1;
    }
    return true;
}
}

QString RealPaths::key(const QString &path)
{
    const QString absolute = absoluteAndClean(path) ? path : AbsoluteCleanPath(path);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    return cleanFolderKey(slash <= 0 ? QStringLiteral("/") : absolute.left(slash)) + QLatin1Char('/')
        + absolute.mid(slash + 1);
}

QString RealPaths::folderKey(const QString &folder)
{
    const QString bare = folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    return cleanFolderKey(absoluteAndClean(bare) ? bare : AbsoluteCleanPath(bare));
}

QString RealPaths::cleanFolderKey(const QString &folder)
{
    if (const auto known = folders_.constFind(folder); known != folders_.constEnd())
        return *known;
    // A folder that is no link lies where its parent really is: one look at
    // it, not one at each step of its path.
    QString real;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    struct stat info{};
    if (slash >= 0 && folder.size() > 1 && ::lstat(QFile::encodeName(folder).constData(), &info) == 0
        && S_ISDIR(info.st_mode)) {
        const QString parent = cleanFolderKey(slash == 0 ? QStringLiteral("/") : folder.left(slash));
        real = (parent == QLatin1String("/") ? QString() : parent) + folder.mid(slash);
    } else {
        real = RealFolderKey(folder);
    }
    folders_.insert(folder, real);
    return real;
}

QString StripExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? name.left(dot) : name;
}

namespace {
// One pass, left to right, no overlap: three separators become two.
QString collapsePairs(const QString &text, QChar separator)
{
    const QString pair(2, separator);
    QString out = text;
    out.replace(pair, QString(separator));
    return out;
}
}

QString CollapseBackslashes(const QString &path, QChar separator)
{
    // Most paths of a walk have nothing to repair.
    const QChar pair[] = {separator, separator};
    if (!path.contains(QStringView(pair, 2)) && (separator != QLatin1Char('\\') || !path.startsWith(separator)))
        return path;
    if (path.isEmpty() || path.front() != separator)
        return collapsePairs(path, separator);
    qsizetype rest = 1;
    while (rest < path.size() && path.at(rest) == separator)
        ++rest;
    // No network shares on "/" systems: keeping two would turn every absolute
    // path into "//home/...".
    const QString lead = separator == QLatin1Char('\\') ? QString(2, separator) : QString(separator);
    return lead + collapsePairs(path.mid(rest), separator);
}

QString ProgramDataFolder(const QString &programFolder)
{
    const QDir folder(programFolder);
    if (folder.dirName() == QLatin1String("bin")) {
        const QString installed = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../share/tunemill")));
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return programFolder;
}

namespace {
// One character of a name, surrogate pairs taken together.
struct NameChar {
    char32_t code;
    qsizetype size;
};

NameChar charAt(const QString &name, qsizetype at)
{
    const QChar first = name.at(at);
    if (first.isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(first, name.at(at + 1)), 2};
    return {first.unicode(), 1};
}

// What the C library counts as not printable: controls, line and paragraph
// separators, and code points with no character.
bool isUnprintable(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Never needs quoting, wherever it stands.
bool isAlwaysSafe(char32_t code)
{
    if (code >= 0x80)
        return !isUnprintable(code);
    const char c = char(code);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::string_view("%+,-./:]_@").find(c) != std::string_view::npos;
}

// Safe here: "#" and "~" start a comment or a home folder only in front,
// "{" and "}" are words of their own only alone.
bool isSafeAt(char32_t code, qsizetype at, qsizetype size)
{
    if (code == '#' || code == '~')
        return at != 0;
    if (code == '{' || code == '}')
        return size != 1;
    return isAlwaysSafe(code);
}

// What ls leaves as it is between double quotes; it also takes "#" and "~"
// in front, but no other of the characters only safe somewhere.
bool keptInDoubleQuotes(char32_t code, qsizetype at)
{
    return isAlwaysSafe(code) || code == ' ' || code == '\'' || ((code == '#' || code == '~') && at == 0);
}

QString escaped(char32_t code)
{
    switch (code) {
    case '\a': return QStringLiteral("\\a");
    case '\b': return QStringLiteral("\\b");
    case '\f': return QStringLiteral("\\f");
    case '\n': return QStringLiteral("\\n");
    case '\r': return QStringLiteral("\\r");
    case '\t': return QStringLiteral("\\t");
    case '\v': return QStringLiteral("\\v");
    }
    // A byte of a name that is not UTF-8, kept as U+DC80..U+DCFF: the byte itself.
    if (code >= 0xDC80 && code <= 0xDCFF)
        return QStringLiteral("\\%1").arg(uint(code - 0xDC00), 3, 8, QLatin1Char('0'));
    // Octal bytes of the character in UTF-8, as a shell reads them back.
    QString text;
    for (const char byte : QString::fromUcs4(&code, 1).toUtf8())
        text += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    return text;
}
}

bool HasUnprintableChars(const QString &name)
{
    for (qsizetype at = 0; at < name.size();) {
        const NameChar c = charAt(name, at);
        if (isUnprintable(c.code))
            return true;
        at += c.size;
    }
    return false;
}

namespace {
// Most names are ASCII letters, digits and marks that never need quoting:
// told at a glance, without a look-up of each character's category.
bool plainAscii(const QString &name)
{
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t c = name.at(at).unicode();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.'
            || c == '-' || c == '_')
            continue;
        if (c >= 0x80 || !isSafeAt(c, at, name.size()))
            return false;
    }
    return true;
}
}

QString ShellQuoted(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("''");
    if (plainAscii(name))
        return name;
    bool plain = true;
    bool singleQuote = false;
    bool doubleQuotable = true; // nothing that "..." would change
    for (qsizetype at = 0; at < name.size();) {
        const NameChar c = charAt(name, at);
        plain = plain && isSafeAt(c.code, at, name.size());
        singleQuote = singleQuote || c.code == '\'';
        doubleQuotable = doubleQuotable && keptInDoubleQuotes(c.code, at);
        at += c.size;
    }
    if (plain)
        return name;
    if (singleQuote && doubleQuotable)
        return QLatin1Char('"') + name + QLatin1Char('"');

    // Runs of ordinary characters in '...', of unprintable ones in $'...'.
    QString quoted = QStringLiteral("'");
    bool inEscapes = false;
    for (qsizetype at = 0; at < name.size();) {
        const NameChar c = charAt(name, at);
        if (c.code == '\'') {
            quoted += QStringLiteral("'\\''");
            inEscapes = false;
        } else if (isUnprintable(c.code)) {
            if (!inEscapes)
                quoted += QStringLiteral("'$'");
            inEscapes = true;
            quoted += escaped(c.code);
        } else {
            if (inEscapes)
                quoted += QStringLiteral("''");
            inEscapes = false;
            quoted += name.mid(at, c.size);
        }
        at += c.size;
    }
    return quoted + QLatin1Char('\'');
}

QString QuotedIfUnprintable(const QString &name)
{
    return HasUnprintableChars(name) ? ShellQuoted(name) : name;
}
