// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// What the encoder tells of its run as it goes, from its error stream, where
// its progress reports come too: in one stream, a decoding error comes
// after the report of the position the encoder had reached.
struct EncoderLog {
    double position = 0;   // the end of the audio written so far, in seconds
    bool ended = false;    // its last report came: the position is the result's end
    QList<double> skipped; // where each part it could not decode was, in seconds
    QString writeError;    // its line on a result it could not write; without
                           // -xerror it may still end with code 0
    // Its closing count, told only by an encoder of a part (its log is
    // verbose): the samples it encoded and the frames it wrote. -1: untold.
    qint64 samplesEncoded = -1;
    qint64 framesWritten = -1;

    // Reads one line of the encoder's error stream.
    void read(const QByteArray &line);
};
