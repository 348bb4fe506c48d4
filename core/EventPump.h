// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>

#include <functional>
#include <utility>

// Lets the window's pending events run during long work, at most once per
// interval: often enough to keep it answering, seldom enough to cost nothing
// in a tight loop. A default pump does nothing (work without a window).
class EventPump {
public:
    static constexpr int IntervalMs = 10;

    EventPump() = default;
    explicit EventPump(std::function<void()> processEvents, int intervalMs = IntervalMs)
        : process_(std::move(processEvents)), intervalMs_(intervalMs) {}

    // Lets events through when the interval has passed since the last time.
    void operator()()
    {
        if (!process_ || (sinceLast_.isValid() && sinceLast_.elapsed() < intervalMs_))
            return;
        now();
    }
    // Lets events through at once.
    void now()
    {
        if (!process_)
            return;
        process_();
        sinceLast_.restart();
    }

private:
    std::function<void()> process_;
    int intervalMs_ = IntervalMs;
    QElapsedTimer sinceLast_;
};
