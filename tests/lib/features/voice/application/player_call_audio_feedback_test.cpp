/*
 * Drives PlayerCallAudioFeedback with two fake players and checks what reaches them. The fixture
 * moves both fakes into the object and keeps raw pointers, so a test acts through feedback and
 * reads the outcome from the recorded plays, stops and call names. The first player takes the
 * looping ring tone, the second the short effects. The tones are real files in a temporary folder,
 * so their sizes tell which tone was played.
 */
#include "lib/features/voice/application/player_call_audio_feedback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "lib/core/diagnostics/app_log.h"
#include "lib/features/voice/application/call_tones.h"
#include "support/fake_audio_player.h"
#include "support/fake_time.h"
#include "support/qt_test_application.h"
#include "support/run_task.h"

namespace nembra {
namespace {

using testing::FakeAudioPlayer;

class PlayerCallAudioFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests pump Qt's event loop, which needs an application object.
        testing::ensureCoreApplication();
        auto ringPlayer = std::make_unique<FakeAudioPlayer>();
        auto effectPlayer = std::make_unique<FakeAudioPlayer>();
        // The raw pointers must be taken before the moves below empty the unique_ptrs. They stay
        // valid as long as feedback lives.
        ring = ringPlayer.get();
        effect = effectPlayer.get();
        feedback = std::make_unique<PlayerCallAudioFeedback>(
            log, std::move(ringPlayer), std::move(effectPlayer),
            std::make_unique<GeneratedAudioFileCache>(log, folder()));
    }

    QString folder() const { return temp.path(); }
    // QFileInfo reports 0 for a file that does not exist, so a size match also proves that the
    // tone was written to disk.
    qint64 sizeOf(const AudioFileSource& source) const { return QFileInfo(source.path).size(); }

    // Members are destroyed in reverse order, so feedback goes first and the folder is removed
    // last, after its user. The same order builds time and redactor before log, which is made from
    // them.
    QTemporaryDir temp;
    testing::FakeTime time;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    FakeAudioPlayer* ring = nullptr;
    FakeAudioPlayer* effect = nullptr;
    std::unique_ptr<PlayerCallAudioFeedback> feedback;
};

TEST_F(PlayerCallAudioFeedbackTest, RingsInALoopOnceUntilStopped) {
    testing::runTask(feedback->startRingtone());
    // The second start finds the ring tone already wanted and adds no play, so the count below
    // stays at 1.
    testing::runTask(feedback->startRingtone());
    ASSERT_EQ(ring->plays.size(), 1u);
    EXPECT_TRUE(ring->plays[0].looping);
    EXPECT_DOUBLE_EQ(ring->plays[0].volume, 0.8);
    EXPECT_EQ(sizeOf(ring->plays[0].source), 352'844);

    testing::runTask(feedback->stopRingtone());
    testing::runTask(feedback->stopRingtone());
    EXPECT_EQ(ring->stops, 1);
    // Rings again after a stop.
    testing::runTask(feedback->startRingtone());
    // One play from before the stop and one from after it.
    EXPECT_EQ(ring->plays.size(), 2u);
}

TEST_F(PlayerCallAudioFeedbackTest, StopWithoutRingingLeavesThePlayerAlone) {
    testing::runTask(feedback->stopRingtone());
    EXPECT_TRUE(ring->calls.empty());
}

TEST_F(PlayerCallAudioFeedbackTest, AStopDuringStartingPlaybackSilencesIt) {
    // With plays held, the fake records the play but the start task stays unfinished until
    // finishPlay, which opens the gap in which the stop arrives.
    ring->holdPlays = true;
    auto start = feedback->startRingtone();
    ASSERT_TRUE(testing::processEventsUntil([&] { return ring->plays.size() == 1; }));
    testing::runTask(feedback->stopRingtone());
    ring->finishPlay();
    testing::runTask(std::move(start));
    // The last call has to be a stop, otherwise a play that completes late would leave the phone
    // ringing.
    EXPECT_EQ(ring->calls.back(), "stop");
    EXPECT_EQ(ring->stops, 2);  // the stop, and the start giving up
}

TEST_F(PlayerCallAudioFeedbackTest, AFailedStartIsLoggedAndLetsTheNextStartTry) {
    ring->failNextPlay = "no sound server";
    // The error is both logged and passed on to the caller.
    EXPECT_THROW(testing::runTask(feedback->startRingtone()), std::runtime_error);
    EXPECT_EQ(log.entries().back().operation(),
              QStringLiteral("player_call_audio_feedback.startRingtone"));
    testing::runTask(feedback->startRingtone());
    // The failed attempt is not among the recorded plays, so 1 is the retry. It also shows that
    // the failure did not leave the ring tone marked as running.
    EXPECT_EQ(ring->plays.size(), 1u);
}

TEST_F(PlayerCallAudioFeedbackTest, EffectsCutTheToneBeforeAndPlayOnce) {
    testing::runTask(feedback->playHangupTone());
    testing::runTask(feedback->playDtmfTone(QStringLiteral("5")));
    // A key without a tone is ignored before the player is touched: no play, and no stop that
    // would cut the tone before it.
    testing::runTask(feedback->playDtmfTone(QStringLiteral("x")));
    ASSERT_EQ(effect->plays.size(), 2u);
    EXPECT_EQ(sizeOf(effect->plays[0].source), 97'064);
    EXPECT_DOUBLE_EQ(effect->plays[0].volume, 0.5);
    EXPECT_EQ(sizeOf(effect->plays[1].source), 17'684);
    EXPECT_DOUBLE_EQ(effect->plays[1].volume, 0.5);  // a DTMF tone keeps the player's volume
    EXPECT_FALSE(effect->plays[1].looping);
    // Two groups of three calls for three requests: the hangup tone and the 5 give stop, once,
    // play each, and the x gives nothing.
    const std::vector<std::string> expected{"stop", "once", "play", "stop", "once", "play"};
    EXPECT_EQ(effect->calls, expected);
}

TEST_F(PlayerCallAudioFeedbackTest, DisposeReleasesBothPlayers) {
    testing::runTask(feedback->startRingtone());
    testing::runTask(feedback->dispose());
    EXPECT_EQ(ring->disposals, 1);
    EXPECT_EQ(effect->disposals, 1);
    // The ring tone is no longer wanted, so a stop does nothing more.
    testing::runTask(feedback->stopRingtone());
    // Disposing while ringing releases the player without a separate stop call.
    EXPECT_EQ(ring->stops, 0);
}

}  // namespace
}  // namespace nembra
