// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/media/Tags.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A result's name made from its source's tags: "{albumartist}/{album}/
// {disc}-{track:02} {title}". Each "{field}" is the source's tag; "/" in the
// pattern makes folders, "/" in a tag never does. "{track:02}" pads a number
// with zeros to two digits; "{album|Singles}" says what a missing field
// gives in place of its own fallback; "{{" and "}}" are braces.
class NamePattern {
public:
    struct Parsed;
    // The pattern, or why it is none ("unknown field '{foo}'").
    static Parsed parse(const QString &text);

    // The fields a pattern may name, in the order --help lists them.
    static QStringList fieldNames();

    // The result's path below its folder, without ".m4a": every name in it
    // non-empty, without a "/" or a control character, not starting with
    // "." or "~" (hidden, or a backup's), and short enough for a file name.
    // input: the source, for {name} and {folder} and the title's fallback.
    QString render(const NameTags &tags, const QString &input) const;

private:
    struct Piece {
        QString text;     // literal text, when field is empty
        QString field;
        int width = 0;    // numbers padded with zeros to this many digits
        std::optional<QString> fallback;
    };
    QList<Piece> pieces_;
};

struct NamePattern::Parsed {
    std::optional<NamePattern> pattern;
    QString error;
};
