#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EventPump;

// What a run takes from the window, once, when it starts: changes made
// during the run apply to the next one.
struct RunChoices {
    bool besideInput = false; // else every result goes to outputFolder
    QString outputFolder;
    // One folder per row in place of outputFolder, for results that keep the
    // folders they were found in; empty when every row uses outputFolder.
    QStringList rowFolders;
};

// One row of a run, decided before any encoder starts.
struct PlannedRow {
    QString input;
    QString output;      // the final name; empty when the row is skipped
    QString rate;        // the encoder's "-ab" value
    double seconds = 0;  // the input's duration, 0 when unknown
    QString skipReason;  // empty when the row is converted

    bool runs() const { return skipReason.isEmpty(); }
};

// What the plan asks of an input: its "-ab" value (nothing when none can be
// found) and its duration in seconds (0 when unknown).
struct InputQuestions {
    std::function<std::optional<QString>(const QString &input)> rateOf;
    std::function<double(const QString &input)> secondsOf;
};

// Plans every row: its output and "(2)" name, or why it is skipped (not a
// regular file, its output would be an input, no bit rate). The same rows
// and choices give the same plan whatever runs it afterwards. The pump lets
// the window answer while a long list is looked at.
QList<PlannedRow> PlanRun(const QStringList &inputs, const RunChoices &choices, const InputQuestions &questions,
                          EventPump *pump = nullptr);
