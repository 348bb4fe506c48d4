// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <numbers>

// What a test WAV file holds: a sine tone at half scale, so that no sample
// clips whatever the format.
struct WavSpec {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16; // 8 (unsigned), 16, 24, 32; 32 with floatSamples
    bool floatSamples = false;
    bool extensible = false; // WAVE_FORMAT_EXTENSIBLE header
    double seconds = 1.0;
    double frequency = 440.0;
};

namespace WavWriterDetail {
inline void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

inline void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Speaker positions of the usual layouts; 0 ("no assignment") for others.
inline quint32 channelMask(int channels)
{
    static const quint32 masks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels >= 1 && channels <= 8 ? masks[channels - 1] : 0;
}

inline void putSample(QByteArray &out, const WavSpec &spec, double value)
{
    if (spec.floatSamples) {
        const float f = float(value);
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        put32(out, bits);
        return;
    }
    if (spec.bitsPerSample == 8) {
        out.append(char(quint8(128 + std::lround(value * 127.0))));
        return;
    }
    const double scale = std::ldexp(1.0, spec.bitsPerSample - 1) - 1.0;
    const quint32 v = quint32(qint32(std::lround(value * scale)));
    for (int byte = 0; byte < spec.bitsPerSample / 8; ++byte)
        out.append(char((v >> (8 * byte)) & 0xFF));
}
}

// The bytes of a WAV file; empty for a spec no WAV file can have.
inline QByteArray WavBytes(const WavSpec &spec)
{
    using namespace WavWriterDetail;
    const bool validBits = spec.floatSamples ? spec.bitsPerSample == 32
                                             : (spec.bitsPerSample == 8 || spec.bitsPerSample == 16
                                                || spec.bitsPerSample == 24 || spec.bitsPerSample == 32);
    if (!validBits || spec.channels < 1 || spec.channels > 64 || spec.sampleRate < 1 || !(spec.seconds >= 0))
        return {};

    const quint16 formatPcm = 1, formatFloat = 3, formatExtensible = 0xFFFE;
    const quint16 sampleFormat = spec.floatSamples ? formatFloat : formatPcm;
    const quint16 tag = spec.extensible ? formatExtensible : sampleFormat;
    const int blockAlign = spec.channels * spec.bitsPerSample / 8;
    const quint32 frames = quint32(std::llround(spec.seconds * spec.sampleRate));

    QByteArray data;
    data.reserve(qsizetype(frames) * blockAlign);
    for (quint32 frame = 0; frame < frames; ++frame) {
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * spec.frequency * frame / spec.sampleRate);
        for (int channel = 0; channel < spec.channels; ++channel)
            putSample(data, spec, value);
    }

    QByteArray fmt;
    put16(fmt, tag);
    put16(fmt, quint16(spec.channels));
    put32(fmt, quint32(spec.sampleRate));
    put32(fmt, quint32(spec.sampleRate) * quint32(blockAlign));
    put16(fmt, quint16(blockAlign));
    put16(fmt, quint16(spec.bitsPerSample));
    if (spec.extensible) {
        put16(fmt, 22);
        put16(fmt, quint16(spec.bitsPerSample)); // valid bits
        put32(fmt, channelMask(spec.channels));
        // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the format tag in the first
        // field of {0000xxxx-0000-0010-8000-00AA00389B71}.
        put32(fmt, sampleFormat);
        put16(fmt, 0x0000);
        put16(fmt, 0x0010);
        fmt.append("\x80\x00\x00\xAA\x00\x38\x9B\x71", 8);
    } else if (tag != formatPcm) {
        put16(fmt, 0); // no extra bytes; only plain PCM may leave the count out
    }

    QByteArray chunks;
    chunks.append("WAVE");
    chunks.append("fmt ");
    put32(chunks, quint32(fmt.size()));
    chunks.append(fmt);
    if (tag != formatPcm) { // every format but plain PCM needs its frame count
        chunks.append("fact");
        put32(chunks, 4);
        put32(chunks, frames);
    }
    chunks.append("data");
    put32(chunks, quint32(data.size()));
    chunks.append(data);
    if (data.size() % 2)
        chunks.append('\0'); // chunks start on even offsets

    QByteArray file("RIFF");
    put32(file, quint32(chunks.size()));
    file.append(chunks);
    return file;
}

// Writes a WAV file; false for an impossible spec or when the file cannot be
// written.
inline bool WriteWav(const QString &path, const WavSpec &spec)
{
    const QByteArray bytes = WavBytes(spec);
    if (bytes.isEmpty())
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}
