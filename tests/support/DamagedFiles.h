// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Damaged inputs made at test time: FLAC made with sox, then a frame
// overwritten or the file cut, as a bad disk or an interrupted copy leaves it.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QString RunForOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One entry of what Debian's ffprobe shows of a file ("format_tags=iTunSMPB").
inline QString ProbeEntry(const QString &path, const QString &entry)
{
    return RunForOutput(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                    entry, QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
        .trimmed();
}

// A minute of tone as FLAC, made with sox.
inline bool MakeFlac(const QString &path, double seconds = 60)
{
    return QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                                     QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                                     QStringLiteral("16"), path, QStringLiteral("synth"),
                                                     QString::number(seconds), QStringLiteral("sine"),
                                                     QStringLiteral("440")})
        == 0;
}

// Where the FLAC frame holding `seconds` starts, in seconds, and its bytes.
struct FramePlace {
    double seconds = -1;
    qint64 offset = 0;
    qint64 size = 0;
};
inline FramePlace FrameAt(const QString &path, double seconds)
{
    const QStringList packets = RunForOutput(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                                QStringLiteral("-show_entries"),
                                                                QStringLiteral("packet=pts_time,duration_time,pos,size"),
                                                                QStringLiteral("-of"), QStringLiteral("csv=p=0"), path})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &packet : packets) {
        const QStringList f = packet.split(QLatin1Char(','));
        if (f.size() >= 4 && f[0].toDouble() <= seconds && seconds < f[0].toDouble() + f[1].toDouble())
            return {f[0].toDouble(), f[3].toLongLong(), f[2].toLongLong()};
    }
    return {};
}

// Eight zero bytes in the middle of the frame at `seconds`: that frame no
// longer decodes. The frame's start, in seconds.
inline double Damage(const QString &path, double seconds)
{
    const FramePlace frame = FrameAt(path, seconds);
    QFile file(path);
    if (frame.seconds < 0 || !file.open(QIODevice::ReadWrite) || !file.seek(frame.offset + frame.size / 2)
        || file.write(QByteArray(8, '\0')) != 8)
        return -1;
    return frame.seconds;
}

// The file cut in the middle of the frame at `seconds`, as an interrupted
// copy leaves it. The frame's start, in seconds.
inline double Cut(const QString &path, double seconds)
{
    const FramePlace frame = FrameAt(path, seconds);
    QFile file(path);
    return frame.seconds >= 0 && file.resize(frame.offset + frame.size / 2) ? frame.seconds : -1;
}

