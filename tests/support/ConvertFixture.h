// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestFiles.h"
#include "core/media/MediaInfo.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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

// A whole M4A of AAC audio of the length, at about the rate when one is given.
inline void CheckM4a(const QString &path, double seconds, double kbps = 0)
{
    QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
    const M4aFacts facts = ReadM4a(path);
    QCOMPARE(facts.container, QStringLiteral("MPEG-4"));
    QCOMPARE(facts.codec, QStringLiteral("AAC"));
    QVERIFY2(qAbs(facts.durationMs - seconds * 1000) <= 50, qPrintable(QString::number(facts.durationMs)));
    if (kbps > 0)
        QVERIFY2(qAbs(facts.bitRate - kbps * 1000) <= kbps * 1000 * 0.15, qPrintable(QString::number(facts.bitRate)));
}

// A whole M4A of AAC audio of about the given length.
inline bool IsGoodM4a(const QString &path, double seconds)
{
    const M4aFacts facts = ReadM4a(path);
    return facts.container == QLatin1String("MPEG-4") && facts.codec == QLatin1String("AAC")
        && qAbs(facts.durationMs - seconds * 1000) < 100;
}
