// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProgressBar>

// The bar's text while no run is going on.
inline constexpr const char *IdleProgressText = "Progress Bar";

// A progress bar that shows a free text (QProgressBar's format would read
// "%p" or "%v" inside a file name as placeholders).
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    QString text() const override { return text_; }
    void setText(const QString &text);

    // Values outside 0..100 are clamped; fractions are rounded.
    void setProgressValue(double value);

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString text_;
};
