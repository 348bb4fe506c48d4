#pragma once

#include <QString>
#include <QStringList>

// The name patterns of the files the bundled encoders read.
inline QStringList AudioFilePatterns()
{
    return {QStringLiteral("*.wav"),  QStringLiteral("*.w64"), QStringLiteral("*.rf64"), QStringLiteral("*.flac"),
            QStringLiteral("*.aif"),  QStringLiteral("*.aiff"), QStringLiteral("*.aifc"), QStringLiteral("*.caf"),
            QStringLiteral("*.wv"),   QStringLiteral("*.m4a"), QStringLiteral("*.mp4"),  QStringLiteral("*.mp3"),
            QStringLiteral("*.ogg"),  QStringLiteral("*.oga"), QStringLiteral("*.opus"), QStringLiteral("*.aac")};
}

// The add-files dialog's filters: WAV first, as always, then every format.
inline QString AddFilesFilter()
{
    return QStringLiteral("WAV Files (*.wav);;All audio files (") + AudioFilePatterns().join(QLatin1Char(' '))
         + QLatin1Char(')');
}
