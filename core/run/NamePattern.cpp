// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/NamePattern.h"

#include "core/files/PathHelpers.h"
#include "core/files/PortableNames.h"

#include <QRegularExpression>

namespace {
// One row per field a pattern may name: a null tag means the value comes from the input's path, a
// null fallback means render chooses one for that field, and number marks fields that keep only
// leading digits and may be padded.
struct FieldRule {
    const char *name;
    const char *tag;      // TagLib's name; none for what the source's path gives
    const char *fallback; // when the tag is missing; none: see value()
    bool number = false;
};

// fieldNames lists the fields in this order in parse's unknown-field message, and ruleOf returns
// the first row whose name matches.
const FieldRule fieldRules[] = {
    {"artist", "ARTIST", "Unknown Artist"},
    {"albumartist", "ALBUMARTIST", nullptr}, // the artist
    {"album", "ALBUM", "Unknown Album"},
    {"title", "TITLE", nullptr},             // the source's name
    {"track", "TRACKNUMBER", "", true},
    {"disc", "DISCNUMBER", "", true},
    {"year", "DATE", "", true},
    {"genre", "GENRE", "Unknown Genre"},
    {"composer", "COMPOSER", "Unknown Composer"},
    {"name", nullptr, nullptr},   // the source's name without its extension
    {"folder", nullptr, nullptr}, // the name of the source's folder
};

// An exact, case-sensitive scan; null for an unknown field, which parse rejects, so every field
// piece render meets has a rule.
const FieldRule *ruleOf(const QString &field)
{
    for (const FieldRule &rule : fieldRules)
        if (field == QLatin1String(rule.name))
            return &rule;
    return nullptr;
}

// "3/12" is track 3; "1999-05-01" is 1999.
QString leadingNumber(const QString &text)
{
    // Static, so it is built once; leading spaces are skipped and the first run of digits is kept:
    // " 07" gives "07", "track 3" gives nothing.
    static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch match = digits.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What a tag gives a name: never a folder, never a line break.
QString safeText(const QString &value)
{
    // Each '/', control character and DEL becomes '_' before trimming, so "AC/DC" gives "AC_DC"
    // and a tag can never add a folder level.
    QString text;
    text.reserve(value.size());
    for (QChar c : value)
        text += c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f ? QLatin1Char('_') : c;
    return text.trimmed();
}
}

// Reads the text once, gathering literal text until a field opens; "{{" and "}}" stand for single
// braces, and any error returns an empty pattern with its reason.
NamePattern::Parsed NamePattern::parse(const QString &text)
{
    NamePattern pattern;
    QString literal;
    // Pending literal text becomes a piece of its own before each field piece, keeping pieces in
    // the order written.
    const auto flush = [&] {
        if (!literal.isEmpty())
            pattern.pieces_.append({.text = literal});
        literal.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('}')) {
                literal += c;
                ++i;
                continue;
            }
            return {{}, QStringLiteral("a '}' without its '{' (write '}}' for a brace)")};
        }
        if (c != QLatin1Char('{')) {
            literal += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('{')) {
            literal += c;
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
        if (close < 0)
            return {{}, QStringLiteral("a '{' without its '}' (write '{{' for a brace)")};
        const QString inside = text.mid(i + 1, close - i - 1);
        Piece piece;
        QString spec = inside;
        // The bar is split off first, so "{year:04|none}" gives field "year", width "04" and
        // fallback "none"; the fallback may hold ':' and is made safe like a tag.
        if (const qsizetype bar = spec.indexOf(QLatin1Char('|')); bar >= 0) {
            piece.fallback = safeText(spec.mid(bar + 1));
            spec.truncate(bar);
        }
        if (const qsizetype colon = spec.indexOf(QLatin1Char(':')); colon >= 0) {
            static const QRegularExpression width(QStringLiteral("^0[1-9]$"));
            const QString format = spec.mid(colon + 1);
            spec.truncate(colon);
            const FieldRule *rule = ruleOf(spec);
            // An unknown field passes this check and is caught below; only "01" to "09" pass the
            // width check, and "04" gives width 4.
            if (rule && !rule->number)
                return {{}, QStringLiteral("'{%1}' is no number to pad").arg(inside)};
            if (!width.match(format).hasMatch())
                return {{}, QStringLiteral("'{%1}' has a width other than 01 to 09").arg(inside)};
            piece.width = format.mid(1).toInt();
        }
        if (!ruleOf(spec))
            return {{}, QStringLiteral("unknown field '{%1}' (the fields are %2)")
                            .arg(spec, fieldNames().join(QStringLiteral(", ")))};
        piece.field = spec;
        flush();
        pattern.pieces_.append(piece);
        i = close;
    }
    flush();
    // Only text that yields no piece at all fails here; "{{" alone is a literal "{".
    if (pattern.pieces_.isEmpty())
        return {{}, QStringLiteral("the pattern is empty")};
    return {pattern, {}};
}

QStringList NamePattern::fieldNames()
{
    QStringList names;
    for (const FieldRule &rule : fieldRules)
        names << QLatin1String(rule.name);
    return names;
}

QString NamePattern::render(const NameTags &tags, const QString &input) const
{
    const QString sourceName = StripExtension(FileNameOfPath(input, QLatin1Char('/')));
    const auto tag = [&tags](const char *key) { return safeText(tags.value(QLatin1String(key))); };
    QString path;
    for (const Piece &piece : pieces_) {
        if (piece.field.isEmpty()) {
            path += piece.text;
            continue;
        }
        const FieldRule &rule = *ruleOf(piece.field);
        QString value;
        // Number fields take the digits of the raw tag, so "3/12" gives "3" before safeText could
        // change it; name and folder come from the input's path.
        if (rule.tag)
            value = rule.number ? leadingNumber(tags.value(QLatin1String(rule.tag))) : tag(rule.tag);
        else if (piece.field == QLatin1String("name"))
            value = safeText(sourceName);
        else
            value = safeText(FileNameOfPath(FolderOfPath(input, QLatin1Char('/')).chopped(1), QLatin1Char('/')));
        // toULongLong drops leading zeros: "007" gives "7", and width 3 pads it back to "007".
        if (rule.number && !value.isEmpty()) {
            value = QString::number(value.toULongLong());
            if (value.size() < piece.width)
                value = QString(piece.width - value.size(), QLatin1Char('0')) + value;
        }
        // The piece's own fallback wins, even an empty one from "{year|}"; number fields fall back
        // to "", so they stay empty unless the piece gives one.
        if (value.isEmpty()) {
            if (piece.fallback)
                value = *piece.fallback;
            else if (rule.fallback)
                value = QLatin1String(rule.fallback);
            else if (piece.field == QLatin1String("albumartist"))
                value = tag("ARTIST").isEmpty() ? QStringLiteral("Unknown Artist") : tag("ARTIST");
            else if (piece.field == QLatin1String("title"))
                value = safeText(sourceName);
        }
        path += value;
    }
    // Names left empty (a missing year between two slashes) go; what is
    // left must stay a name of its own, below the folder.
    const auto names = [](const QString &text) {
        QStringList kept;
        // Literal text may hold '/', so the joined path is split again and each level is trimmed.
        for (QString name : text.split(QLatin1Char('/'))) {
            name = name.trimmed();
            if (name.isEmpty())
                continue;
            // A leading '.' or '~' would make the name one that Mirror's hiddenName passes over,
            // so it becomes '_'.
            if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')))
                name[0] = QLatin1Char('_');
            // Room for an ending (".m4a", ".flac") and a " (99)".
            kept << ShortenedName(name, PortableNameLimit - 5);
        }
        return kept.join(QLatin1Char('/'));
    };
    QString kept = names(path);
    // When every level is empty, as "{year}" is for a file with no date, the source's own name is
    // used, and "_" when that is empty too.
    if (kept.isEmpty())
        kept = names(safeText(sourceName));
    return kept.isEmpty() ? QStringLiteral("_") : kept;
}
