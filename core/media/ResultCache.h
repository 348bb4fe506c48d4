// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/PathHelpers.h"
#include "core/media/SourceRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What was read of results (ExamineStandingFile), kept for the rest of a run
// and, for the folders given, between runs: a result is not read again while
// its device, inode, size and modification and change times are the ones
// it was read at. No one can set a change time back, so a result written,
// retagged or renamed since is read again. A mirror of an unchanged library
// then reads no result at all, and works out no place of a source again.
class ResultCache {
public:
    // storeFolder: the private folder the files are kept in; empty: nothing
    // is kept between runs.
    explicit ResultCache(QString storeFolder = {});

    // Reads what was kept for the results below `folder` (a copy DEST/NAME).
    void load(const QString &folder);
    // Keeps, for each loaded folder, what this run saw below it, each in a
    // new file renamed over the last. Results not seen go from it.
    void save() const;

    // As ExamineStandingFile.
    StandingFile examine(const QString &path);
    // The same, once a run: a result this run examined already is taken as
    // that look found it, not looked at again.
    StandingFile examineOnce(const QString &path);
    // A result this run made and checked, with all its audio, as it stands
    // at `path` now: not read again. source: its input, where known.
    void remember(const QString &path, const SourceRecord &record, const FoundSource &source = {});
    // The input the record of the result at `path` (as this run examined it)
    // was made from, found unchanged: its digests are then known wherever
    // it moves (StandingFile::foundSource).
    void sourceFound(const QString &path, const FoundSource &source);

    // Whether a file is, as it is now (its change time), the found source
    // (sourceFound) of a result of all of it, not of a track: the run that
    // found it looked for a cue sheet inside it and found none, and no
    // sheet was put into it since. Every run that keeps a store looks.
    bool knownWhole(const QString &input);

    // PlaceOfRealPath, each worked out once: kept with the results whose
    // records hold it.
    QString placeOf(const QString &realPathKey);
    // The same of a file named as found, each folder's real path found once.
    QString placeOfFile(const QString &path);

private:
    struct Entry {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool complete = false;
        std::optional<SourceRecord> record;
        FoundSource source;
        bool stored = false;    // read from a store
        bool seen = false;      // in this run, as it is now
        bool placeKept = false; // the store holds where its record's place was worked out from
    };
    QString storeFile(const QString &folder) const;
    static bool statusOf(const QString &path, Entry &entry);
    void see(const QString &path, Entry entry);

    QString storeFolder_;
    QStringList folders_;             // loaded, each ending with '/'
    QHash<QString, Entry> entries_;   // from earlier runs, and as this run saw them
    QHash<QString, QString> places_;  // by real path
    RealPaths realPaths_;
    bool learnt_ = false;             // this run saw what no store holds
    bool placesWorkedOut_ = false;    // and worked out places it did not hold
    QSet<FoundSource> wholeSources_;  // see knownWhole, listed when first asked
    bool wholeSourcesListed_ = false;
};

// $XDG_CACHE_HOME/tunemill/results, or ~/.cache/tunemill/results; empty
// when neither is known.
QString DefaultResultStore();
