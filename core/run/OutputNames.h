// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"
#include "core/files/PathHelpers.h"
#include "core/media/ResultCache.h"
#include "core/media/SourceRecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>
#include <optional>

// The output of an input: "<folder>/<name without extension>.m4a". With an
// output folder the result goes there, otherwise beside the input.
QString OutputPathFor(const QString &input, const QString *outputFolder, QChar separator = PlatformSeparator());

// Where a row's result goes, or why the row is skipped: one of the two.
struct PlannedOutput {
    QString path;
    QString skipReason;
    // The record of the result standing at `path` when it is this input's,
    // made from it as it is now, with all its audio; none otherwise.
    std::optional<SourceRecord> finished;
};

// Chooses the outputs of one run so that no input is ever replaced and no
// two inputs share an output. Files are compared as files, not as texts: an
// existing file by its device and inode, any other path by its real folder
// and its name, so links and "." or ".." make no difference.
// Names chosen in one run never differ only in case, and in an output
// folder that treats case as equal (a FAT or exFAT disk, asked once per
// folder) an input and a result are compared by case-folded name too.
// A file on disk gives its name away too, unless it is a result that
// records this very input (SameInput): another program's file, a link, a
// folder or the result of another input is never replaced.
class OutputPlanner {
public:
    // ignoresCase: whether a folder's file system treats names that differ
    // only in case as one; FolderIgnoresCase when not given. overwrite: any
    // file at a wanted name but an input or a folder is replaced, as asked.
    // results: what is known of results already, and where to keep what is
    // read; a result the run looked at already is not looked at again;
    // none: every result is read.
    explicit OutputPlanner(const QStringList &inputs,
                           std::function<bool(const QString &folder)> ignoresCase = {}, bool overwrite = false,
                           ResultCache *results = nullptr);

    // A row whose input is not a regular file (or an empty name), whose wanted
    // output would be an input, or whose output name would be longer than a
    // file name may be (NAME_MAX bytes), is skipped. A name that another
    // input of this run has taken, or that a file other than this input's
    // result holds, gives way to "name (2).m4a", "name (3).m4a", ..., none of
    // them an input. Among the names taken on disk, this input's unchanged
    // result is preferred, then its result from before it changed, then the
    // first free name. The same input again gets its own earlier name.
    // relativeName: the wanted output below the folder (outputFolder, else
    // the input's own), "Artist/Album/Song.m4a", in place of the input's
    // name; its folders need not exist yet. ending: the result's, ".m4a",
    // or the input's own for a file copied as it is; relativeName ends
    // with it too.
    // part: the part of the input the result holds (SourceRecord::part), a
    // track of an album image, which is an input of its own.
    PlannedOutput plan(const QString &input, const QString *outputFolder, const QString &relativeName = {},
                       const QString &ending = QStringLiteral(".m4a"), const QString &part = {});

private:
    struct Input {
        struct stat status;
        QString realKey;
    };
    struct Claim {
        FileIdentity input;
        QString part; // of the input, a track of an album image
        PlannedOutput told;
    };
    // standing: what a look at the path, links not followed, found there.
    bool isInput(const QString &path, const QString &realKey, const StandingFile &standing);
    bool ignoresCase(const QString &realKey);
    QString nameKey(const QString &realKey);
    StandingFile examine(const QString &path);

    std::function<bool(const QString &)> probe_;
    bool overwrite_ = false;
    ResultCache *results_ = nullptr;
    RealPaths realPaths_;
    QHash<QString, bool> ignoresCase_;   // by real folder, asked once
    QString lastCaseFolder_;             // the folder asked last, and its answer
    bool lastIgnoresCase_ = false;
    QSet<QString> inputPaths_;           // real folder + name
    QSet<QString> foldedInputPaths_;     // the same, case-folded, once a folder ignores case
    QSet<FileIdentity> inputFiles_;
    QHash<QString, Input> inputs_;       // by the input's name as given
    QHash<QString, Claim> claims_;       // by output (real folder + name)
};

// Whether the file system of a folder (or of its nearest existing parent)
// treats names that differ only in case as one, found by making a small
// hidden file there and asking for it in other case. False when nothing can
// be made there. standingName: a name a file may stand under there; when
// one does, asking for it in other case may tell without writing.
bool FolderIgnoresCase(const QString &folder, const QString &standingName = {});
// The same without writing anything: a name already in the folder asked for
// in other case, or else the kind of disk (FAT, exFAT). False when neither
// tells.
bool FolderSeemsToIgnoreCase(const QString &folder);
