// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/FileIdentity.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

struct stat;

// What a result says of the input it was made from, kept in the result as a
// free-form MP4 field. Only a file that carries it is a result of this
// program: another program's M4A at a result's name is never replaced, and
// a folder walk never takes such a result for an input.
struct SourceRecord {
    QString name;          // the input's file name, without its folder
    QString place;         // a digest of the input's real path: the folder itself stays private
    qint64 size = -1;      // in bytes
    qint64 modifiedNs = 0; // the input's modification time, in ns since 1970
    quint64 samples = 0;   // the input's samples the result's edit list keeps; 0 when unknown
    QString rate;          // the rate asked: "same" for the input's own, else kbit/s
    QString content;       // a digest of the input's bytes (ContentDigest); empty when unknown
    qint64 changedNs = 0;  // the input's status change time (ctime), which no one can set back; 0 when unknown
    QString audio;         // a digest of the bytes its tags leave alone (ContentDigest); empty when unknown
    // The input's folder below the folder a mirror keeps in step ("Artist/
    // Album", "" at its top), for results whose names do not follow it;
    // none for any other result.
    std::optional<QString> within;
    // The part of the input the result holds, for a track of an album
    // image: "3:1234-5678", its number and samples [first, end), the end
    // "-" for the input's end; empty for the whole input. Another part of
    // the same file is another input.
    QString part;
    // A digest of the tags a track's cue sheet gives it: a sheet retitled
    // since gets its result retagged.
    QString sheetTags;

    bool isValid() const { return !name.isEmpty() && size >= 0; }
    bool operator==(const SourceRecord &) const = default;
};

// The field's name, as TagLib names free-form MP4 items.
inline constexpr char SourceRecordKey[] = "----:org.tunemill:source";

// The `place` of a record, from the input's RealPathKey.
QString PlaceOfRealPath(const QString &realPathKey);

// The rate asked as a record keeps it.
QString RecordedRate(bool inputsOwnRate, qint16 constantKbps);

// The record of an input as it is now, links followed; invalid when the file
// cannot be examined. An open input is examined through its descriptor.
// realPathKey: the input's RealPathKey, when already known.
SourceRecord RecordOfInput(const QString &input, const QString &rate, const QString &realPathKey = {});
// The same from the input's status, already taken; place: its place, when
// already known.
SourceRecord RecordOfStatus(const QString &input, const struct stat &info, const QString &rate,
                            const QString &place = {});
SourceRecord RecordOfOpenInput(const QString &input, int descriptor, const QString &rate);

// Digests of a file's bytes, read once with pread so that the descriptor's
// offset stays as it was; both empty when a read fails or `stop` is set.
//   content: all its bytes (BLAKE2b-256, in hex)
//   audio:   what a tagger leaves alone (UntaggedSpan): "md5:" and a FLAC
//            file's own MD5 of its decoded samples where it has one, else
//            "b2:" and the BLAKE2b-256 of the bytes of the span. Editing
//            tags around the audio keeps it; any other edit changes it.
struct Digests {
    QString content;
    QString audio;
};
Digests ContentDigest(int descriptor, const std::atomic<bool> *stop = nullptr);
Digests ContentDigestOf(const QString &path);
// The audio digest alone: for a FLAC file with its MD5 only its header is
// read. Empty when a read fails.
QString AudioDigestOf(const QString &path);

// An input as it was when found to be the very file a record was made
// from, unchanged: its identity and change time. While it still is that
// file with that change time (no one can set one back), it holds the
// bytes the record's digests are of, wherever it has moved.
struct FoundSource {
    FileIdentity file;
    qint64 changedNs = 0;

    bool operator==(const FoundSource &) const = default;
};

inline size_t qHash(const FoundSource &source, size_t seed = 0)
{
    return qHashMulti(seed, source.file, source.changedNs);
}

// Digests of an input known without reading it, and the file as it was
// when they were known: they hold for it while it is the same file with
// the same size and times.
struct KnownDigests {
    Digests digests;
    FileIdentity file;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool holdFor(const struct stat &info) const;
};
// The digests a record keeps, known of its found source; none when either
// is unknown.
std::optional<KnownDigests> DigestsOfFoundSource(const SourceRecord &record, const FoundSource &source);

// The same file, unchanged: its name, size and modification time, and the
// same bytes. Another file of the same name, size and time (restored from
// an archive, or touched) is not the same. The bytes are known the same
// without reading them when the input is still at its place, not changed
// since (its change time); else only the digest of the input tells
// (NeedsContent). A record made before digests were kept is judged by its
// name, size and time alone, as it was. A file moved to another folder is
// the same; a renamed or edited one is not.
bool SameContent(const SourceRecord &recorded, const SourceRecord &input);
// Whether only the input's digest, not yet in `input`, can tell SameContent.
bool NeedsContent(const SourceRecord &recorded, const SourceRecord &input);
// The same input: unchanged, or still at the place it was read from (an
// input edited in place is still the input of its earlier result).
bool SameInput(const SourceRecord &recorded, const SourceRecord &input);

// The record as the field's values ("name=song.wav", ...), and back.
QStringList SourceRecordFields(const SourceRecord &record);
std::optional<SourceRecord> SourceRecordFromFields(const QStringList &fields);

// What stands at a result's name, links not followed: only a regular file
// is opened, and only its header and sample table are read.
struct StandingFile {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    FileIdentity identity;
    std::optional<SourceRecord> record; // set only for a result of this program
    bool complete = false;              // its audio's samples all lie inside the file
    FoundSource foundSource;            // where known (ResultCache), the input its record was found of
};
StandingFile ExamineStandingFile(const QString &path);

// The record of a result and whether it holds all its audio (see
// StandingFile), the name followed, in one reading.
StandingFile ExamineResult(const QString &path);

// The record of a result, the name followed; none for any other file.
std::optional<SourceRecord> ReadSourceRecord(const QString &path);
