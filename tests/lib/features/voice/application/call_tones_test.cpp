/*
 * Checks the generated call sounds sample by sample: length, silent stretches and one exact value
 * from the middle of a tone. The generators return a whole WAV file as bytes, so the helpers skip
 * the header and read 16-bit samples at 44100 per second. Expected sizes follow from that, as 44
 * header bytes plus two bytes per sample.
 */
#include "lib/features/voice/application/call_tones.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <cmath>
#include <numbers>

namespace nembra {
namespace {

constexpr int kHeader = 44;

// The index counts samples, not bytes, and is not range checked, so tests assert the size of the
// data first.
qint16 sampleAt(const QByteArray& wav, qint64 index) {
    return qFromLittleEndian<qint16>(wav.constData() + kHeader + 2 * index);
}

// The end is exclusive, so adjoining ranges can share a boundary. One nonzero sample is enough to
// count as sound.
bool silentBetween(const QByteArray& wav, qint64 from, qint64 to) {
    for (qint64 i = from; i < to; ++i) {
        if (sampleAt(wav, i) != 0) {
            return false;
        }
    }
    return true;
}

TEST(CallTones, RingToneRingsTwoSecondsThenPausesTwo) {
    const QByteArray wav = ringToneWav();
    // Four seconds are 176,400 samples, so 44 + 2 * 176,400 = 352,844 bytes.
    ASSERT_EQ(wav.size(), 352'844);
    EXPECT_EQ(sampleAt(wav, 0), 0);
    EXPECT_EQ(sampleAt(wav, 176'399), 0);
    EXPECT_FALSE(silentBetween(wav, 1000, 2000));
    EXPECT_TRUE(silentBetween(wav, 88'200, 176'400));
    // Sample 1000, past the fade: both sines at 0.28 each.
    const double t = 1000.0 / 44100;
    const double expected =
        (std::sin(2 * std::numbers::pi * 440 * t) + std::sin(2 * std::numbers::pi * 480 * t)) *
        0.28 * 32767;
    EXPECT_EQ(sampleAt(wav, 1000), static_cast<qint16>(std::round(expected)));
}

TEST(CallTones, HangupToneBeepsThreeTimesAfterASilentStart) {
    const QByteArray wav = hangupToneWav();
    // 48,510 samples, or 1.1 s: 0.3 s of silence, then three beeps of 0.2 s with gaps of 0.1 s.
    ASSERT_EQ(wav.size(), 97'064);
    EXPECT_TRUE(silentBetween(wav, 0, 13'230));  // 0.3 s
    // Each span stays 0.01 s inside its beep or gap, so the exact edge samples do not matter.
    const struct {
        double from;
        double to;
        bool sounding;
    } spans[] = {{0.31, 0.49, true},
                 {0.51, 0.59, false},
                 {0.61, 0.79, true},
                 {0.81, 0.89, false},
                 {0.91, 1.09, true}};
    for (const auto& span : spans) {
        SCOPED_TRACE(span.from);
        EXPECT_EQ(!silentBetween(wav, std::lround(span.from * 44100), std::lround(span.to * 44100)),
                  span.sounding);
    }
    EXPECT_EQ(sampleAt(wav, 48'509), 0);
}

TEST(CallTones, DtmfKeysUseTheirRowAndColumnFrequencies) {
    const struct {
        const char* key;
        double row;
        double column;
    } keys[] = {{"1", 697, 1209}, {"2", 697, 1336}, {"3", 697, 1477}, {"A", 697, 1633},
                {"4", 770, 1209}, {"5", 770, 1336}, {"6", 770, 1477}, {"B", 770, 1633},
                {"7", 852, 1209}, {"8", 852, 1336}, {"9", 852, 1477}, {"C", 852, 1633},
                {"*", 941, 1209}, {"0", 941, 1336}, {"#", 941, 1477}, {"D", 941, 1633},
                {"a", 697, 1633}, {"d", 941, 1633}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key);
        const auto frequencies = dtmfFrequencies(QString::fromLatin1(key.key));
        ASSERT_TRUE(frequencies);
        EXPECT_EQ(frequencies->first, key.row);
        EXPECT_EQ(frequencies->second, key.column);
    }
    // Only a single known key is accepted: "11" and " 1" fail although they contain one.
    for (const char* other : {"", "E", "11", "+", " 1"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(dtmfFrequencies(QString::fromLatin1(other)));
        EXPECT_FALSE(dtmfToneWav(QString::fromLatin1(other)));
    }
}

TEST(CallTones, DtmfToneLastsTwoHundredMilliseconds) {
    const auto wav = dtmfToneWav(QStringLiteral("a"));
    ASSERT_TRUE(wav);
    // 0.2 s are 8,820 samples, so 44 + 2 * 8,820 = 17,684 bytes, and 8,819 is the last index.
    EXPECT_EQ(wav->size(), 17'684);
    EXPECT_EQ(*wav, *dtmfToneWav(QStringLiteral("A")));
    EXPECT_EQ(sampleAt(*wav, 0), 0);
    EXPECT_EQ(sampleAt(*wav, 8819), 0);
    const double t = 1000.0 / 44100;
    // The two sines are averaged before the 0.32 gain, unlike the ring tone, where each sine has
    // its own gain.
    const double expected =
        (std::sin(2 * std::numbers::pi * 697 * t) + std::sin(2 * std::numbers::pi * 1633 * t)) / 2 *
        0.32 * 32767;
    EXPECT_EQ(sampleAt(*wav, 1000), static_cast<qint16>(std::round(expected)));
}

}  // namespace
}  // namespace nembra
