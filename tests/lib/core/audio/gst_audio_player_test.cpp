/*
 * Plays short generated tones through a GStreamer player whose output goes to a sink that counts
 * samples, so playback is checked by arithmetic and not by ear. play is awaited as a task, while
 * the end of a sound and its duration arrive through the event loop, which the tests therefore
 * keep running until a condition holds. Between them the tests cover a single pass, looping,
 * pausing with a seek, unplayable files and disposal.
 */
#include "lib/core/audio/gst_audio_player.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "lib/core/audio/wav_synthesis.h"
#include "support/counting_audio_sink.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;

class GstAudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        // GStreamer must be initialised before any element is made; repeated calls do no harm, so
        // each test can do it.
        gst_init(nullptr, nullptr);
    }

    AudioFileSource writeTone(const QString& name, std::chrono::microseconds duration) {
        const QString path = temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toneWav(duration, {440}));
        return {path, QStringLiteral("audio/wav")};
    }

    QTemporaryDir temp;
    testing::CountingAudioSink sink;
    // The player is declared last and so destroyed first, while the sink its callback reaches
    // through this still exists.
    GstAudioPlayer player{[this] { return sink.make(); }};
};

TEST_F(GstAudioPlayerTest, PlaysAFileOnceIntoTheSinkAndReportsTheEnd) {
    const AudioFileSource tone = writeTone("once.wav", 1'100'000us);
    int completions = 0;
    player.setCompletionHandler([&] { ++completions; });

    testing::runTask(player.play(tone, 0.5));
    EXPECT_DOUBLE_EQ(player.volume(), 0.5);
    ASSERT_TRUE(testing::processEventsUntil([&] { return completions == 1; }));
    // 1.1 s at 44,100 samples a second is 48,510, so each sample reached the sink once, with none
    // lost at the end.
    EXPECT_EQ(sink.samples(), 48'510);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(GstAudioPlayerTest, LoopsUntilStopped) {
    const AudioFileSource tone = writeTone("loop.wav", 100'000us);
    int completions = 0;
    player.setCompletionHandler([&] { ++completions; });
    player.setLooping(true);

    testing::runTask(player.play(tone));
    // One pass is 4,410 samples, so passing 13,230 means that a fourth pass has begun.
    ASSERT_TRUE(testing::processEventsUntil([&] { return sink.samples() > 3 * 4410; }));
    player.stop();
    const qint64 played = sink.samples();
    // The condition is never true, so this simply runs the event loop until its limit, giving late
    // samples or a late completion the chance to show up.
    testing::processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(sink.samples(), played);
    EXPECT_EQ(completions, 0);
}

TEST_F(GstAudioPlayerTest, PausedPlaybackKnowsItsDurationAndSeeks) {
    // At a speaker's pace, so the file is still there when the test looks.
    testing::CountingAudioSink speaker(true);
    GstAudioPlayer paced{[&] { return speaker.make(); }};
    bool completed = false;
    paced.setCompletionHandler([&] { completed = true; });
    testing::runTask(paced.play(writeTone("long.wav", 3'000'000us)));
    paced.pause();
    EXPECT_FALSE(paced.isPlaying());
    // The duration can still be unknown right after pausing, hence the optional and the wait.
    ASSERT_TRUE(testing::processEventsUntil([&] { return paced.duration().has_value(); }));
    EXPECT_EQ(*paced.duration(), 3000ms);
    paced.seek(2500ms);
    paced.resume();
    ASSERT_TRUE(testing::processEventsUntil([&] { return completed; }));
    // Only the last half second was played.
    EXPECT_LT(speaker.samples(), 44'100);
    EXPECT_GT(speaker.samples(), 0);
}

TEST_F(GstAudioPlayerTest, FailsToPlayWhatIsNotAudio) {
    const QString path = temp.filePath("broken.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a sound");
    file.close();
    EXPECT_ANY_THROW(testing::runTask(player.play({path, std::nullopt})));
    EXPECT_ANY_THROW(testing::runTask(player.play({temp.filePath("missing.wav"), std::nullopt})));
    EXPECT_FALSE(player.isPlaying());

    // The player still plays a good file afterwards; once disposed it plays nothing.
    testing::runTask(player.play(writeTone("good.wav", 50'000us)));
    testing::runTask(player.dispose());
    // Read only after dispose, because part of the good file may have played by then. A later play
    // must finish without throwing and leave this count unchanged.
    const qint64 played = sink.samples();
    testing::runTask(player.play(writeTone("late.wav", 50'000us)));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(sink.samples(), played);
}

}  // namespace
}  // namespace nembra
