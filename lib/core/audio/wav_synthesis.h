#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <vector>

namespace nembra {

// Mono 16-bit PCM WAV files made from a formula, for tones that are not shipped as files.
inline constexpr int kToneSampleRate = 44100;
inline constexpr int kWavHeaderSize = 44;

// The signal at `seconds` from the start, nominally within -1..1.
using ToneSignal = std::function<double(double seconds)>;

// `duration` of the average of sines at `frequencies`, scaled by `volume`; no frequency gives
// silence. Every tone fades in and out over its first and last 220 samples (5 ms), so it starts
// and ends on 0 without a click.
QByteArray toneWav(std::chrono::microseconds duration, const std::vector<double>& frequencies,
                   double volume = 0.4);
// `duration` of `signal`, with the same fade.
QByteArray toneWav(std::chrono::microseconds duration, const ToneSignal& signal);

// How many samples `duration` holds at the tone sample rate, the remainder dropped.
qint64 toneSampleCount(std::chrono::microseconds duration);

}  // namespace nembra
