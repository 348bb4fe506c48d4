// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/run/RunPlan.h"

#include "core/EventPump.h"
#include "core/media/InputFormats.h"
#include "core/run/OutputNames.h"

// One planner serves every row, so a name an earlier row claimed sends a later row to "name (2)".
// A stop returns the rows planned so far.
QList<ConversionJob> PlanRun(const QStringList &inputs, const RunChoices &choices, const InputQuestions &questions,
                             EventPump *pump, const std::function<bool()> &stopped)
{
    OutputPlanner planner(inputs, choices.ignoresCase, choices.overwrite, choices.results);
    QList<ConversionJob> plan;
    plan.reserve(inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        // Events are pumped before each row. A stop is checked after that and keeps the rows
        // already appended.
        if (pump)
            (*pump)();
        if (stopped && stopped())
            break;
        const QString &input = inputs[i];
        // A row beyond rowFolders uses the run's single output folder.
        const QString &folder = i < choices.rowFolders.size() ? choices.rowFolders[i] : choices.outputFolder;
        ConversionJob row;
        row.row = int(i);
        row.input = input;
        row.fit = choices.fit;
        row.track = choices.rowTracks.value(i);
        row.chapters = choices.rowChapters.value(i);
        // Empty for a whole file. The planner uses it to give each track of one image its own
        // claim.
        const QString part = row.track ? row.track->part() : QString();
        const std::optional<CopiedFormat> named = CopiedFormatOfName(input);
        const auto planAt = [&](const QString &ending) {
            return planner.plan(input, choices.besideInput ? nullptr : &folder,
                                choices.relativeName ? choices.relativeName(int(i), input, ending) : QString(), ending,
                                part);
        };
        // A track is encoded: a copy would be the whole album.
        bool copies = named && choices.copiedFormats.contains(*named) && !row.track;
        // A copy keeps the input's own ending from its last dot, e.g. "song.mp3" gives ".mp3".
        PlannedOutput output = planAt(copies ? input.mid(input.lastIndexOf(QLatin1Char('.'))) : QStringLiteral(".m4a"));
        // Only a finished result at the same asked rate and with the same sheet tags digest
        // counts. An empty asked rate never matches.
        const auto earlier = [&](const QString &asked) {
            // A track whose sheet gives it other tags now is retagged, or encoded.
            return choices.skipExisting && output.finished && !asked.isEmpty() && output.finished->rate == asked
                && output.finished->sheetTags == (row.track ? row.track->tagsDigest() : QString());
        };
        // Its name says a format that its content is not: encoded after all.
        if (copies && !output.path.isEmpty() && !earlier(QString::fromLatin1(CopiedRate)) && questions.holdsFormat
            && !questions.holdsFormat(input, *named)) {
            copies = false;
            output = planAt(QStringLiteral(".m4a"));
        }
        const QString asked = output.path.isEmpty() ? QString()
                            : copies                ? QString::fromLatin1(CopiedRate)
                            : questions.rateAsked   ? questions.rateAsked()
                                                    : QString();
        if (output.path.isEmpty()) {
            row.skipReason = output.skipReason;
        } else if (earlier(asked)) {
            row.output = output.path;
            row.earlier = true;
        } else {
            row.output = output.path;
            // The identity of whatever stands at the path now.
            row.replaces = IdentityAt(output.path);
            row.rateAsked = asked;
            if (copies)
                row.copied = named;
            // Copies and spared rows keep their output but get no encoding plan.
            if ((!questions.spared || !questions.spared(row)) && !copies)
                PlanEncoding(row, questions);
        }
        plan.append(std::move(row));
    }
    return plan;
}

void PlanEncoding(ConversionJob &row, const InputQuestions &questions)
{
    const QString &input = row.input;
    // An unsupported format is reported before any rate is asked for.
    if (const QString unsupported = UnsupportedFormatReason(input); !unsupported.isEmpty()) {
        row.skipReason = unsupported;
    } else if (const std::optional<QString> rate = questions.rateOf(input); !rate || rate->isEmpty()) {
        row.skipReason = QStringLiteral("no bit rate could be found for it");
    } else {
        row.rate = *rate;
        const AudioLength length = questions.lengthOf ? questions.lengthOf(input) : AudioLength{};
        row.seconds = length.seconds;
        row.sampleRate = length.sampleRate;
        row.named = FormatByName(input);
        // Audio copied as it is cannot be cut to the sample.
        row.copyAudio = !row.track && questions.copiesAudio && questions.copiesAudio(input);
        // Example: 44100 Hz, first sample 441000, end 882000 gives 10 s. A negative end runs to
        // the length's end, and the result never goes below 0.
        if (row.track && row.sampleRate > 0) {
            const double rate = row.sampleRate;
            const qint64 end = row.track->endSample(row.sampleRate);
            row.seconds = std::max(0.0, (end >= 0 ? end / rate : length.seconds) - row.track->firstSample(row.sampleRate) / rate);
        }
        return;
    }
    // Skipped rows name no output.
    row.output.clear();
    row.replaces = {};
    row.rateAsked.clear();
}
