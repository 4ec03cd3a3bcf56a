/*
 * Checks generated tones byte by byte: the 44.1 kHz mono header, the sample count, the fades at
 * both ends, and the clamping and mixing of signals. Most tests pass a constant function as the
 * signal, so that a stored sample shows the fade factor directly. The expected values are worked
 * out by hand from the 16-bit full scale of 32767.
 */
#include "lib/core/audio/wav_synthesis.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace nembra {
namespace {

using std::chrono::microseconds;

quint32 u32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
quint16 u16(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}
// Each sample takes two bytes after the header, little-endian and signed.
qint16 sample(const QByteArray& bytes, qint64 index) {
    return qFromLittleEndian<qint16>(bytes.constData() + kWavHeaderSize + 2 * index);
}

TEST(WavSynthesis, WritesTheMonoPcmHeader) {
    const QByteArray wav = toneWav(microseconds(10'000), {1000});
    // 10 ms at 44,100 samples a second is 441 samples, or 882 bytes of data; the RIFF size is then
    // 36 + 882 = 918.
    const qint64 count = 441;
    ASSERT_EQ(wav.size(), kWavHeaderSize + 2 * count);
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    EXPECT_EQ(u32(wav, 4), 36 + 2 * count);
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(wav.mid(12, 4), "fmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    // Format 1 is plain PCM, followed by the single channel. The byte rate below is 44,100 times
    // the 2 bytes of a sample.
    EXPECT_EQ(u16(wav, 20), 1);
    EXPECT_EQ(u16(wav, 22), 1);
    EXPECT_EQ(u32(wav, 24), 44100u);
    EXPECT_EQ(u32(wav, 28), 88200u);
    EXPECT_EQ(u16(wav, 32), 2);
    EXPECT_EQ(u16(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(wav, 40), 2 * count);
}

TEST(WavSynthesis, CountsSamplesWithTheRemainderDropped) {
    EXPECT_EQ(toneSampleCount(microseconds(1'000'000)), 44100);
    EXPECT_EQ(toneSampleCount(microseconds(22)), 0);  // 0.97 of a sample
    EXPECT_EQ(toneSampleCount(microseconds(23)), 1);  // 1.01 samples
    EXPECT_EQ(toneSampleCount(microseconds(200'000)), 8820);
}

TEST(WavSynthesis, FadesInAndOutOverTwoHundredTwentySamples) {
    const QByteArray wav = toneWav(microseconds(100'000), [](double) { return 1.0; });
    const qint64 count = 4410;
    // The fade factor is the distance to the nearer end divided by 220, at most 1. Both outermost
    // samples are therefore silent, and sample 110 from either end is at half.
    EXPECT_EQ(sample(wav, 0), 0);
    EXPECT_EQ(sample(wav, count - 1), 0);
    EXPECT_EQ(sample(wav, 110), 16384);  // 32767 / 2 = 16383.5, half away from zero
    EXPECT_EQ(sample(wav, 220), 32767);
    EXPECT_EQ(sample(wav, count / 2), 32767);
    EXPECT_EQ(sample(wav, count - 1 - 110), 16384);
}

TEST(WavSynthesis, ShortTonesFadeOverHalfTheirLength) {
    // 10 samples: the ramp spans 5, so sample 1 is at a fifth.
    const QByteArray wav = toneWav(microseconds(227), [](double) { return -1.0; });
    ASSERT_EQ(toneSampleCount(microseconds(227)), 10);
    EXPECT_EQ(sample(wav, 1), -6553);   // -32767 / 5 = -6553.4
    // Sample 5 is 4 away from the end, so its factor is 4/5: -26213.6, rounded to -26214.
    EXPECT_EQ(sample(wav, 5), -26214);  // min(5, 4) / 5
}

TEST(WavSynthesis, ClampsLoudSignalsAndAveragesFrequencies) {
    const QByteArray loud = toneWav(microseconds(100'000), [](double) { return -3.0; });
    // -3 times 32767 is far below the 16-bit range, so the result stops at its lowest value,
    // -32768. Sample 2000 lies clear of both fades.
    EXPECT_EQ(sample(loud, 2000), -32768);
    // An empty list of frequencies has nothing to average and must give silence. The vector type
    // is spelled out because toneWav also accepts a function.
    const QByteArray silent = toneWav(microseconds(100'000), std::vector<double>{});
    for (qint64 i = 0; i < 4410; ++i) {
        ASSERT_EQ(sample(silent, i), 0);
    }
    // Two equal frequencies average to one: the same samples as the single frequency.
    EXPECT_EQ(toneWav(microseconds(50'000), {500, 500}, 0.3),
              toneWav(microseconds(50'000), {500}, 0.3));
}

}  // namespace
}  // namespace nembra
