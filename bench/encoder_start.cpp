// SPDX-License-Identifier: GPL-3.0-or-later
// Times what a run spends before its first file: making the bundled encoder
// ready (the median of many runs), and then starting it through the
// program's own child process until it has answered "-version".
#include "core/encoding/ChildProcess.h"
#include "core/encoding/Encoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>

namespace {
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 41;
    const QByteArray image = EncoderImageForThisSystem();
    QList<double> ready, answered;
    QString where;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const DeployedEncoder encoder(image);
        ready << msSince(timer);
        where = encoder.program();

        ChildProcess child;
        QEventLoop loop;
        int result = -1;
        QObject::connect(&child, &ChildProcess::finished, &loop, [&](int code) {
            result = code;
            loop.quit();
        });
        timer.restart();
        child.start(encoder.program(), {QStringLiteral("-hide_banner"), QStringLiteral("-version")});
        loop.exec();
        answered << msSince(timer);
        if (result != 0)
            qFatal("the encoder did not answer -version: %d", result);
    }
    std::printf("deploy  ready %.2f ms  -version through the run's child process %.2f ms  (%d runs; program %s)\n",
                median(ready), median(answered), runs, qPrintable(where));
    return 0;
}
