/*
 * Turns a list of inputs into planned rows before any encoder starts. One OutputPlanner chooses
 * every output, and the caller's questions supply bit rate and duration. Rows keep input order,
 * and skipped rows stay in the list with their reason.
 */
#include "core/RunPlan.h"

#include "core/EventPump.h"
#include "core/RunRules.h"

QList<PlannedRow> PlanRun(const QStringList &inputs, const RunChoices &choices, const InputQuestions &questions,
                          EventPump *pump)
{
    // One planner for all rows, so names taken by earlier rows are known to later ones.
    OutputPlanner planner(inputs);
    QList<PlannedRow> plan;
    plan.reserve(inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString &input = inputs[i];
        // Rows beyond the end of rowFolders use outputFolder.
        const QString &folder = i < choices.rowFolders.size() ? choices.rowFolders[i] : choices.outputFolder;
        if (pump)
            (*pump)();
        PlannedRow row;
        row.input = input;
        const PlannedOutput output = planner.plan(input, choices.besideInput ? nullptr : &folder);
        if (output.path.isEmpty()) {
            row.skipReason = output.skipReason;
        } else if (const std::optional<QString> rate = questions.rateOf(input); !rate || rate->isEmpty()) {
            row.skipReason = QStringLiteral("no bit rate could be found for it");
        } else {
            row.output = output.path;
            row.rate = *rate;
            // secondsOf may be unset, giving 0 (unknown).
            row.seconds = questions.secondsOf ? questions.secondsOf(input) : 0.0;
        }
        plan.append(row);
    }
    return plan;
}
