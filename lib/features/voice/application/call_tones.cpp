/*
 * Computes the call tones as functions of time in seconds and has toneWav() turn them into bytes.
 * The ring and hang-up tones are kept after the first request, while a key tone is built anew each
 * time from the frequencies its place on the keypad gives.
 */
#include "lib/features/voice/application/call_tones.h"

#include <array>
#include <cmath>
#include <numbers>

#include "lib/core/audio/wav_synthesis.h"

namespace nembra {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double kTwoPi = 2 * std::numbers::pi;

constexpr std::array<double, 4> kRowFrequencies{697, 770, 852, 941};
constexpr std::array<double, 4> kColumnFrequencies{1209, 1336, 1477, 1633};
// The keypad, row by row.
constexpr std::array<const char*, 4> kKeypad{"123A", "456B", "789C", "*0#D"};

}  // namespace

// Made once: every ringing call and every hang-up asks for the same bytes.
QByteArray ringToneWav() {
    static const QByteArray wav = toneWav(microseconds(4'000'000), [](double t) {
        if (t >= 2.0) {
            return 0.0;
        }
        // Two sines can add up to 2, so the factor 0.28 keeps the peak within 0.56 of full scale.
        return (std::sin(kTwoPi * 440 * t) + std::sin(kTwoPi * 480 * t)) * 0.28;
    });
    return wav;
}

QByteArray hangupToneWav() {
    static const QByteArray wav = toneWav(microseconds(1'100'000), [](double t) {
        if (t < 0.3) {
            return 0.0;
        }
        const double u = t - 0.3;
        // With u counted from the end of the silence, the remainder restarts every 0.3 s and
        // sounds for its first 0.2 s: beeps run at 0.3-0.5, 0.6-0.8 and 0.9-1.1 s.
        const bool sounding = u < 0.8 && std::fmod(u, 0.3) < 0.2;
        return sounding ? std::sin(kTwoPi * 400 * t) * 0.45 : 0.0;
    });
    return wav;
}

std::optional<std::pair<double, double>> dtmfFrequencies(const QString& key) {
    if (key.size() != 1) {
        return std::nullopt;
    }
    // A character outside Latin-1 becomes a zero byte here, which the comparison below rules out.
    const char wanted = key.toUpper().at(0).toLatin1();
    for (std::size_t row = 0; row < kKeypad.size(); ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            if (kKeypad[row][column] == wanted && wanted != '\0') {
                // For "5" this is row 1, column 1: 770 and 1336 Hz.
                return std::pair{kRowFrequencies[row], kColumnFrequencies[column]};
            }
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> dtmfToneWav(const QString& key) {
    const auto frequencies = dtmfFrequencies(key);
    if (!frequencies) {
        return std::nullopt;
    }
    return toneWav(milliseconds(200), {frequencies->first, frequencies->second}, 0.32);
}

}  // namespace nembra
