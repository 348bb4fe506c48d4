// SPDX-License-Identifier: GPL-3.0-or-later
// Prints what libmediainfo reads of each file: "container|codec|duration ms".
#include "core/media/MediaInfo.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MediaInfoLibrary info;
    for (int i = 1; i < argc; ++i) {
        // Decodes each argument, one file each, in the local 8-bit encoding the shell used.
        const QString path = QString::fromLocal8Bit(argv[i]);
        // Prints one line per file with fields in a fixed order, so a script can split on '|'.
        std::printf("%s|%s|%s\n", qPrintable(info.get(path, MediaInfoStream::General, QStringLiteral("Format"))),
                    qPrintable(info.get(path, MediaInfoStream::Audio, QStringLiteral("Format"))),
                    qPrintable(info.get(path, MediaInfoStream::General, QStringLiteral("Duration"))));
    }
    // Exits 0 whatever was read: the caller judges the printed fields.
    return 0;
}
