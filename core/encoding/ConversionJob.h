// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"
#include "core/media/CopiedFormats.h"
#include "core/media/InputFormats.h"
#include "core/media/Loudness.h"
#include "core/media/ResultFit.h"
#include "core/media/SourceRecord.h"

#include <QCryptographicHash>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// One track of an album image, cut from its input as its cue sheet says.
struct TrackCut {
    int number = 0; // its TRACK number on the sheet
    int count = 0;  // the sheet's tracks
    // Where it lies in the input: in CD frames (75 a second), as a cue sheet
    // gives them, or in samples (the sheet a FLAC file carries itself).
    bool inFrames = true;
    qint64 start = 0;
    qint64 end = -1; // -1: the input's end
    // The tags the sheet gives it, by TagLib's names (TITLE, ARTIST,
    // TRACKNUMBER, ...), over the input's own.
    QHash<QString, QString> tags;

    // Its first sample and the one after its last (-1: the input's end),
    // at the input's rate; frames fall on whole samples at the rates of CDs
    // and DVDs (44.1, 48, 88.2, 96 kHz), else on the nearest.
    qint64 firstSample(int sampleRate) const { return samplesAt(start, sampleRate); }
    qint64 endSample(int sampleRate) const { return end < 0 ? -1 : samplesAt(end, sampleRate); }
    // SourceRecord::part: "3:f1234-f5678", "3:s1234--".
    QString part() const
    {
        const QString unit = QLatin1String(inFrames ? "f" : "s");
        return QStringLiteral("%1:%2%3-%4")
            .arg(number)
            .arg(unit)
            .arg(start)
            .arg(end < 0 ? QStringLiteral("-") : unit + QString::number(end));
    }
    // SourceRecord::sheetTags.
    QString tagsDigest() const
    {
        QStringList fields;
        for (auto tag = tags.constBegin(); tag != tags.constEnd(); ++tag)
            fields << tag.key() + QLatin1Char('=') + tag.value();
        fields.sort();
        return QString::fromLatin1(
            QCryptographicHash::hash(fields.join(QChar(0)).toUtf8(), QCryptographicHash::Blake2b_256).toHex().left(32));
    }
    bool operator==(const TrackCut &) const = default;

private:
    qint64 samplesAt(qint64 position, int sampleRate) const
    {
        return inFrames ? (position * sampleRate + 37) / 75 : position;
    }
};

// One row of a run, planned before any encoder starts: what the encoder
// reads, the final name of its result, the "-ab" value and the input's
// length; or, for a row that is not converted, why.
struct ConversionJob {
    int row = 0;         // its place in the run, handed back in every signal
    QString input;
    QString output;      // the final name; empty when the row is skipped
    QString rate;        // the encoder's "-ab" value
    double seconds = 0;  // the input's duration, 0 when unknown
    int sampleRate = 0;  // the input's, in Hz; 0 when unknown
    NamedFormat named;   // what the encoder is told of the input by its name
    QString skipReason;  // empty when the row is converted
    FileIdentity replaces; // what stood at `output` when planned: the one file it may replace
    bool copyAudio = false;  // the input's AAC audio goes into the result as it is: no "-ab", no loss
    // The input itself goes to `output` as it is, its record added to its
    // tag (CopyAsItIs): no encoder at all.
    std::optional<CopiedFormat> copied;
    QString rateAsked;       // the rate as the result's record keeps it (RecordedRate)
    ResultFit fit;           // what the result is made to fit beyond its audio
    std::optional<QString> within; // its record's (SourceRecord::within)
    std::optional<TrackCut> track; // a track of its input, which is an album image
    QList<TrackCut> chapters;      // an album image kept whole: its tracks, as the result's chapters
    bool earlier = false;    // its result stands from an earlier run, complete, of this input unchanged, at this rate
    // No encoder is needed: an earlier result of the same audio at this rate
    // is moved from `movesFrom` (its own input gone) to `output`, or, with
    // `movesFrom` empty, gets the input's tags where it stands at `output`.
    // `updates` is what that result recorded.
    QString movesFrom;
    FileIdentity movesFromIdentity; // the file planned to be moved: no other is
    std::optional<SourceRecord> updates;
    // The input's digests, known without reading it when it was planned.
    std::shared_ptr<const KnownDigests> knownDigests;

    bool runs() const { return skipReason.isEmpty() && !earlier; }
    bool encodes() const { return runs() && !updates && !copied; }
};

// What became of a row: converted, or not and why, in words a person reads.
struct JobOutcome {
    bool converted = false;
    QString reason;
    bool stopped = false; // ended by a stop, which is no failure of the file
    bool skipped = false; // decided by the plan: no encoder ran
    bool earlier = false; // converted by an earlier run and left as it was
    bool moved = false;   // an earlier result of its audio was moved to its place, not encoded again
    bool retagged = false; // its earlier result took its tags, not encoded again
    QString note;         // converted, but from a damaged input: how ("the input ends early at 0:16")
    QString leftOut;      // converted, but without a part of the input too large to carry: which
    // Its input's loudness, measured as it was encoded, for its album's
    // figures; none unless the fit asks for it and it could be measured.
    std::shared_ptr<const LoudnessMeter> loudness;

    // All a converted row's notes, as its line and its tooltip show them.
    QString shownNote() const
    {
        return note.isEmpty() || leftOut.isEmpty() ? QString(note + leftOut) : QString(note + QStringLiteral("; ") + leftOut);
    }
};

// A row ended by a stop: not converted, and no failure of the file either.
inline JobOutcome StoppedOutcome()
{
    return {.reason = QStringLiteral("stopped"), .stopped = true};
}
