// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The name patterns of the files the bundled encoders read.
QStringList AudioFilePatterns();

// True when the file name ends with one of AudioFilePatterns' extensions,
// without regard to case.
bool IsAudioFileName(const QString &name);

// The music among the files of one folder (full paths): those with an audio
// extension. Which of them this program made is for their records to say.
QStringList MusicAmong(const QStringList &files);

// What the encoder is told of an input by its name's extension, which it
// never sees itself: the demuxer of a format its content does not reveal,
// and the channel layouts for a decoder that names none (Speex), without
// which the AAC encoder refuses the sound. Empty when nothing needs telling.
struct NamedFormat {
    QString demuxer;
    QString channelLayouts;
};
NamedFormat FormatByName(const QString &input);

// Why a file of a kind the encoder cannot read is not converted, named by
// its extension ("MIDI music (.mid) is not supported"); empty for others.
QString UnsupportedFormatReason(const QString &input);

// The add-files dialog's filters: every format first, so the dialog opens
// on all of a library's audio, then WAV alone, as always.
inline QString AddFilesFilter()
{
    return QStringLiteral("All audio files (") + AudioFilePatterns().join(QLatin1Char(' '))
         + QStringLiteral(");;WAV Files (*.wav)");
}
