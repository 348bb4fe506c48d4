// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Failure.h"

#include <QString>

#include <functional>
#include <utility>

// The text of the error box: description, location and line, the support request.
QString ErrorReportText(const QString &description, const QString &location, int line);

// Numbered-step error handling of one routine. Each statement runs through
// step() or test(); a failure is reported with the statement's number and the
// routine goes on with the next statement.
class ErrorTrap {
public:
    using Reporter = std::function<void(const QString &location, int line, const Failure &)>;

    ErrorTrap(QString location, Reporter reporter)
        : location_(std::move(location)), reporter_(std::move(reporter)) {}

    template <class Statement>
    void step(int line, Statement &&statement)
    {
        try {
            std::forward<Statement>(statement)();
        } catch (const Failure &failure) {
            report(line, failure);
        } catch (const std::exception &e) {
            report(line, Failure(ErrorNumber::InternalError, QString::fromLocal8Bit(e.what())));
        }
    }

    // A condition whose evaluation fails counts as passed, so the statements it
    // guards still run.
    template <class Condition>
    bool test(int line, Condition &&condition)
    {
        bool result = true;
        step(line, [&] { result = std::forward<Condition>(condition)(); });
        return result;
    }

private:
    void report(int line, const Failure &failure)
    {
        if (reporter_)
            reporter_(location_, line, failure);
    }

    QString location_;
    Reporter reporter_;
};
