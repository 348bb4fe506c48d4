#pragma once

#include <QString>

// The bar's text while no run is going on.
inline constexpr const char *IdleProgressText = "Progress Bar";

// A progress display with a text and a value from 0 to 100.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setProgressText(const QString &text) = 0;
    // Values outside 0..100 are clamped; fractions are rounded.
    virtual void setProgressValue(double value) = 0;
};
