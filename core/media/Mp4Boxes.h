// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <taglib/mp4atom.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

// An MP4 box as the file holds it, header included, for the fields TagLib
// does not read: every field is read where the box says it is, and a field
// past the box's end reads as 0, so a damaged box never reads past it.
struct Mp4Box {
    TagLib::ByteVector data;

    // Holds at least a full box's header (size, type, version and flags).
    bool ok() const { return data.size() >= 12; }
    int version() const { return ok() ? data[8] : -1; }
    // The number of 4 bytes (8 when wide) at `offset` from the box's start.
    quint64 at(uint offset, bool wide = false) const;
};

// At most the first `most` bytes of a box; none for a missing box or one
// too short to be a full box.
Mp4Box ReadMp4Box(TagLib::File &file, TagLib::MP4::Atom *box, long most);
