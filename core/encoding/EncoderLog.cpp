// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/encoding/EncoderLog.h"

#include <QRegularExpression>

// Each line is matched against one kind at a time, in this order; a line that matches none changes
// nothing.
void EncoderLog::read(const QByteArray &line)
{
    static const QByteArray positionKey("out_time_us=");
    if (line.startsWith(positionKey)) {
        bool ok = false;
        const qint64 us = line.mid(positionKey.size()).trimmed().toLongLong(&ok);
        // The value is in microseconds: "out_time_us=2500000" gives a position of 2.5. A negative
        // or unreadable value leaves the last position standing.
        if (ok && us >= 0)
            position = us / 1e6;
    } else if (line.startsWith("progress=end")) {
        ended = true;
    } else if (line.contains("frames encoded (")) {
        // "  Output stream #0:0 (audio): 431 frames encoded (441000 samples); 429 packets muxed (103 bytes); "
        static const QRegularExpression count(QStringLiteral("\\((\\d+) samples\\); (\\d+) packets muxed"));
        if (const QRegularExpressionMatch match = count.match(QString::fromLatin1(line)); match.hasMatch()) {
            // From the sample line above: samplesEncoded 441000 and framesWritten 429.
            samplesEncoded = match.captured(1).toLongLong();
            framesWritten = match.captured(2).toLongLong();
        }
    } else if (line.startsWith("Error while decoding stream")) {
        // The skip is placed at the last reported position, because the progress report comes
        // before the decoding error in the same stream.
        skipped.append(position);
    } else if (writeError.isEmpty()
               && (line.startsWith("av_interleaved_write_frame()") || line.startsWith("Error writing trailer")
                   || line.startsWith("Error closing file"))) {
        // Only the first write error is kept: once writeError is set, later lines of this kind
        // fall through unmatched.
        writeError = QString::fromLocal8Bit(line).trimmed();
    }
}
