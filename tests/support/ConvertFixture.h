#pragma once

#include "convert/MediaInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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
    double durationMs = 0, bitRate = 0;
};

inline M4aFacts ReadM4a(const QString &path)
{
    MediaInfoLibrary info;
    return {info.get(path, MediaInfoStream::General, QStringLiteral("Format")),
            info.get(path, MediaInfoStream::Audio, QStringLiteral("Format")),
            info.get(path, MediaInfoStream::General, QStringLiteral("Duration")).toDouble(),
            info.get(path, MediaInfoStream::General, QStringLiteral("OverallBitRate")).toDouble()};
}

// Processes whose program lies in a folder (argv[0] starts with it).
inline int ProcessesFrom(const QString &folder)
{
    int count = 0;
    QDirIterator proc(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (proc.hasNext()) {
        QFile cmdline(proc.next() + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(QFile::encodeName(folder)))
            ++count;
    }
    return count;
}
