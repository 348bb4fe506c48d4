// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tags changed as a tagger changes them, through TagLib.
#include <QFile>
#include <QString>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

// Sets one tag of a file (its property name, "ALBUM"), or takes it out
// when the value is empty; true when saved.
inline bool SetTestTag(const QString &path, const char *key, const QString &value)
{
    TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull())
        return false;
    TagLib::PropertyMap properties = file.file()->properties();
    if (value.isEmpty())
        properties.erase(key);
    else
        properties.replace(key, TagLib::String(value.toStdString(), TagLib::String::UTF8));
    file.file()->setProperties(properties);
    return file.save();
}
