// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/EventPump.h"
#include "core/files/FileIdentity.h"
#include "core/media/ResultCache.h"
#include "core/media/SourceRecord.h"
#include "core/encoding/ConversionJob.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A result below a folder's copy that records a file of that folder.
struct MirroredResult {
    QString path;
    QString source;     // the file it records, where it was read
    SourceRecord record;
    FileIdentity identity;
    bool sourceGone = false; // nothing stands at `source` any more
    FoundSource foundSource; // where known, the file its record was found of
};

// The results below `copy` (DEST/NAME) made from files of `folder`. A result
// is the mirror's only when its record names the very path it mirrors:
// `folder`, then the result's own folder below `copy`, then the recorded
// name, proved by the digest of that path the record keeps. A file without
// a record, a result of another folder or of a file outside it, and
// anything in a hidden folder (a run's private files among them) is never
// one. Folders below `copy` that cannot be read are passed over: nothing in
// them is touched, nor anything a link in the copy leads to. found: the
// files of `folder` a walk found this run, known to stand.
QList<MirroredResult> ResultsOfFolder(const QString &folder, const QString &copy, ResultCache &results,
                                      const QSet<QString> &found, EventPump &pump,
                                      const std::function<bool()> &stopped = {});

// The playlists below `copy` that this program wrote from playlists of
// `folder` that are gone, proved as results are (see ResultsOfFolder).
QStringList GonePlaylistsOfFolder(const QString &folder, const QString &copy, EventPump &pump,
                                  const std::function<bool()> &stopped = {});

// One folder kept in step with its copy, as a run finds it.
struct MirrorFolder {
    QString folder; // FOLDER, absolute and clean
    QString copy;   // DEST/NAME
    QList<int> rows; // the rows found in it
    bool readWhole = true; // no folder of it was left out
    QList<MirroredResult> results;
    // The results whose sources are gone and that no row takes over.
    QList<MirroredResult> removals;
    // Why none of them may be removed, said of the folder ("could not be
    // read whole"); empty when they may.
    QString refusal;
    // Results whose sources stand but are encoded again under another name
    // (their audio and their name from tags both changed), by the row that
    // takes their place: removed once that row is converted.
    QList<std::pair<int, MirroredResult>> superseded;
};

// Decides what the mirror does with each folder's earlier results, row by
// row as the plan comes to them. A row about to be encoded whose input
// holds the same audio as an earlier result at the same rate gets that
// result instead (ConversionJob::updates): its own result at its place,
// retagged; or the result of a source that is gone, moved to its place
// (the same bytes under another name or in another folder, or the same
// audio with other tags). Inputs are read for their digests only where a
// result could match them. The results of gone sources that are left are
// the folder's removals, unless the folder could not be read whole, or
// holds no audio at all while results of it stand (an unmounted disk, an
// empty mount point): then its refusal says why.
class MirrorPlan {
public:
    // Reads the results of every folder; the folders must outlive it.
    // inputs: the run's rows' inputs, which MirrorFolder::rows index.
    MirrorPlan(QList<MirrorFolder> &folders, const QStringList &inputs, ResultCache &results, EventPump &pump,
               const std::function<bool()> &stopped = {});
    ~MirrorPlan();
    MirrorPlan(const MirrorPlan &) = delete;
    MirrorPlan &operator=(const MirrorPlan &) = delete;

    // For a row of folders[folder] that would be encoded, with its output
    // and rate asked planned: true when it needs no encoder.
    bool spare(ConversionJob &job, int folder);
    // Once every row is planned: each folder's removals and refusal.
    void finish();

private:
    class Matcher;
    QList<MirrorFolder> &folders_;
    std::vector<std::unique_ptr<Matcher>> matchers_;
};

// Removes a result the mirror no longer needs, if it is still the file that
// was examined, and then the folders this leaves empty, up to `copy`.
// Empty when it is gone (another run may have removed it first); else why
// it is not.
QString RemoveResult(const QString &path, const FileIdentity &identity, const QString &copy);
