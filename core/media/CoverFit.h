// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <optional>

// The JPEG quality a cover is written at: no artefact shows at the sizes
// devices draw covers, and a 600x600 cover stays near 100 kB.
inline constexpr int FittedCoverQuality = 90;

// A picture of more pixels than this is no cover, whatever it claims:
// 8000x8000, beyond the largest scans of a record sleeve. Its decoding
// would cost gigabytes, and a damaged or crafted header can claim any size.
inline constexpr qint64 LargestCoverPixels = 64LL * 1000 * 1000;

// The bytes a result stores for a cover a device with a screen of side
// pixels shows: the picture as it is when it is a baseline JPEG (the kind
// every device decodes) that fits side x side and needs no turning;
// otherwise the picture scaled down to fit side x side, its aspect kept,
// never scaled up, turned as its orientation says, transparency on white,
// in sRGB, as a baseline JPEG of FittedCoverQuality. None when it is no
// JPEG or PNG that can be read, or larger than LargestCoverPixels.
std::optional<QByteArray> FitCover(const QByteArray &picture, int side);
