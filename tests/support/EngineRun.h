// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestFiles.h"
#include "core/encoding/ConversionEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QTimer>

#include <algorithm>

// One run of an engine to its end, with what it reported.
struct EngineRun {
    // Keyed by row, so a second jobFinished for the same row replaces the first.
    QMap<int, JobOutcome> outcomes;
    QList<double> progress;
    QList<int> started;
    int mostAtOnce = 0; // encoders seen running at the same time
    bool stopped = false;
    bool ended = false;
    // Counts every finished signal, so a test can tell a single end from a repeated one.
    int ends = 0;

    QTimer encoders; // counts the encoder processes alive at once

    explicit EngineRun(ConversionEngine &engine, bool countEncoders = false)
    {
        // Each lambda captures this, so the EngineRun must outlive any signal the engine emits.
        QObject::connect(&engine, &ConversionEngine::jobStarted, &engine, [this](int row) { started << row; });
        if (countEncoders) {
            QObject::connect(&encoders, &QTimer::timeout, &engine, [this] {
                // Samples only when the event loop runs, as in waitForEnd. An encoder that starts
                // and ends between two samples is not counted.
                mostAtOnce = std::max(mostAtOnce, int(ChildrenOf(QCoreApplication::applicationPid()).size()));
            });
            encoders.start(1);
        }
        QObject::connect(&engine, &ConversionEngine::jobFinished, &engine,
                         [this](int row, const JobOutcome &outcome) { outcomes.insert(row, outcome); });
        QObject::connect(&engine, &ConversionEngine::progressChanged, &engine, [this](double p) { progress << p; });
        QObject::connect(&engine, &ConversionEngine::finished, &engine, [this](bool s) {
            stopped = s;
            ended = true;
            ++ends;
        });
    }
    // Returns true as soon as finished has been seen, or false once the deadline passes; the
    // default is 120000 ms, two minutes.
    bool waitForEnd(int ms = 120000)
    {
        QDeadlineTimer deadline(ms);
        while (!ended && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return ended;
    }
};
