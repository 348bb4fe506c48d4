// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestFiles.h"
#include "core/MediaInfo.h"

#include <QDir>
#include <QTemporaryDir>


// A private TEMP for the encoder, so tests never share or leave one behind.
struct PrivateTemp {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("TEMP");
    PrivateTemp() { qputenv("TEMP", dir.path().toLocal8Bit()); }
    ~PrivateTemp()
    {
        if (saved.isNull())
            qunsetenv("TEMP");
        else
            qputenv("TEMP", saved);
    }
};

// What libmediainfo reads of a converted file.
struct M4aFacts {
    QString container, codec;
    double durationMs = 0, bitRate = 0; // the audio's rate: tags and covers take room of their own
};

inline M4aFacts ReadM4a(const QString &path)
{
    MediaInfoLibrary info;
    return {info.get(path, MediaInfoStream::General, QStringLiteral("Format")),
            info.get(path, MediaInfoStream::Audio, QStringLiteral("Format")),
            info.get(path, MediaInfoStream::General, QStringLiteral("Duration")).toDouble(),
            info.get(path, MediaInfoStream::Audio, QStringLiteral("BitRate")).toDouble()};
}
