#pragma once

#include "core/ProgressSink.h"

#include <QProgressBar>

// A progress bar that shows a free text (QProgressBar's format would read
// "%p" or "%v" inside a file name as placeholders).
class ProgressBar : public QProgressBar, public ProgressSink {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget *parent = nullptr);

    QString text() const override { return text_; }
    void setText(const QString &text);

    void setProgressText(const QString &text) override { setText(text); }
    void setProgressValue(double value) override;

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString text_;
};
