// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ProgressBar.h"

#include <algorithm>
#include <cmath>

ProgressBar::ProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    // The 0..100 range matches setProgressValue's clamp, so every value it passes lies inside.
    setRange(0, 100);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setText(const QString &text)
{
    // Unchanged text returns before the repaint and before textChanged is emitted.
    if (text_ == text)
        return;
    text_ = text;
    update();
    Q_EMIT textChanged(text_);
}

void ProgressBar::setProgressValue(double value)
{
    // QProgressBar ignores values outside its range; clamp them instead.
    const double clamped = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 100.0);
    // lround takes halves away from zero: 99.5 shows as 100.
    setValue(static_cast<int>(std::lround(clamped)));
}
