#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

namespace nembra {

// The call tones, synthesised as WAV files.

// 440 and 480 Hz together for 2 s, then 2 s of silence; played in a loop.
QByteArray ringToneWav();
// Three 400 Hz beeps of 0.2 s, 0.1 s apart, after 0.3 s of silence.
QByteArray hangupToneWav();
// The key's two ITU-T Q.23 frequencies for 200 ms; none for a key outside 0-9, *, #, A-D (either
// case).
std::optional<QByteArray> dtmfToneWav(const QString& key);

// The row and column frequency of a DTMF key, in Hz.
std::optional<std::pair<double, double>> dtmfFrequencies(const QString& key);

}  // namespace nembra
