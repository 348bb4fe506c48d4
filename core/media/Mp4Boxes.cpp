// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/Mp4Boxes.h"

#include <algorithm>

quint64 Mp4Box::at(uint offset, bool wide) const
{
    const uint size = wide ? 8 : 4;
    // Written as two comparisons so that data.size() - offset never wraps: a 12-byte box asked for
    // offset 10 reads 0, since only 2 of the 4 bytes remain.
    if (offset > data.size() || data.size() - offset < size)
        return 0;
    return wide ? quint64(data.toLongLong(offset)) : data.toUInt(offset);
}

Mp4Box ReadMp4Box(TagLib::File &file, TagLib::MP4::Atom *box, long most)
{
    if (!box || box->length < 12 || most <= 0)
        return {};
    file.seek(box->offset);
    return {file.readBlock(static_cast<unsigned long>(std::min(box->length, most)))};
}
