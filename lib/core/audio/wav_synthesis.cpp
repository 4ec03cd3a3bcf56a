/*
 * Builds a whole WAV file in one byte array: the header step allocates the full size, then the
 * sampling loop writes each faded sample in place behind the header. The frequency overload only
 * wraps a sum of sines as a signal and hands it on, so fading, clamping and rounding happen in one
 * place.
 */
#include "lib/core/audio/wav_synthesis.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace nembra {
namespace {

constexpr qint64 kFadeSamples = 220;

void putUint32(QByteArray& bytes, int offset, quint32 value) {
    qToLittleEndian(value, bytes.data() + offset);
}

void putUint16(QByteArray& bytes, int offset, quint16 value) {
    qToLittleEndian(value, bytes.data() + offset);
}

void putText(QByteArray& bytes, int offset, const char (&text)[5]) {
    std::copy_n(text, 4, bytes.data() + offset);
}

QByteArray wavHeader(qint64 sampleCount) {
    const auto dataSize = static_cast<quint32>(2 * sampleCount);
    QByteArray bytes(kWavHeaderSize + static_cast<qsizetype>(dataSize), '\0');
    putText(bytes, 0, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 100 samples
    // give 200 data bytes and 236 here.
    putUint32(bytes, 4, 36 + dataSize);
    putText(bytes, 8, "WAVE");
    putText(bytes, 12, "fmt ");
    putUint32(bytes, 16, 16);
    putUint16(bytes, 20, 1);  // PCM
    putUint16(bytes, 22, 1);  // mono
    putUint32(bytes, 24, kToneSampleRate);
    putUint32(bytes, 28, kToneSampleRate * 2);
    putUint16(bytes, 32, 2);
    putUint16(bytes, 34, 16);
    putText(bytes, 36, "data");
    putUint32(bytes, 40, dataSize);
    return bytes;
}

double fade(qint64 index, qint64 count) {
    // Short tones shrink the ramp to half their length: with 100 samples the span is 50, so index
    // 25 gives 0.5. A count of 0 or 1 gives span 0, which must not reach the division.
    const qint64 span = std::min(kFadeSamples, count / 2);
    if (span == 0) {
        return 0;
    }
    const qint64 fromEdge = std::min(index, count - 1 - index);
    return std::min(1.0, static_cast<double>(fromEdge) / static_cast<double>(span));
}

qint16 toSample(double value) {
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined.
    const double scaled = std::clamp(value * 32767.0, -32768.0, 32767.0);
    return static_cast<qint16>(std::round(scaled));  // halves away from zero
}

}  // namespace

qint64 toneSampleCount(std::chrono::microseconds duration) {
    return duration.count() * kToneSampleRate / 1'000'000;
}

QByteArray toneWav(std::chrono::microseconds duration, const ToneSignal& signal) {
    const qint64 count = toneSampleCount(duration);
    QByteArray bytes = wavHeader(count);
    for (qint64 i = 0; i < count; ++i) {
        const double seconds = static_cast<double>(i) / kToneSampleRate;
        const qint16 sample = toSample(signal(seconds) * fade(i, count));
        qToLittleEndian(sample, bytes.data() + kWavHeaderSize + 2 * i);
    }
    return bytes;
}

QByteArray toneWav(std::chrono::microseconds duration, const std::vector<double>& frequencies,
                   double volume) {
    // At least 1, so an empty list gives 0 rather than 0 / 0.
    const double divisor = static_cast<double>(std::max<std::size_t>(1, frequencies.size()));
    return toneWav(duration, [&](double seconds) {
        double sum = 0;
        for (const double frequency : frequencies) {
            sum += std::sin(2 * std::numbers::pi * frequency * seconds);
        }
        return sum / divisor * volume;
    });
}

}  // namespace nembra
