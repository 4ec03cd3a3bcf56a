/*
 * Drives the voicemail screen model over scripted messages, recordings and playback, and checks
 * what the view would read from it: the chosen message, transcript, audio state, progress and
 * delete confirmation. Each test keeps hold of the fakes its model works on, filling them before
 * the model is made and changing them later to script the next answer. Work the model starts
 * finishes on the Qt event loop, so results are read after settle() or a wait for a condition. One
 * test swaps in the real GStreamer player and playback files, and the last loads the QML screen
 * over the model.
 */
#include "lib/features/softphone/presentation/screens/voicemail_screen_model.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "lib/core/audio/active_playback_folders.h"
#include "lib/core/audio/ephemeral_audio_file_factory.h"
#include "lib/core/audio/gst_audio_player.h"
#include "lib/core/audio/wav_synthesis.h"
#include "lib/core/diagnostics/app_log.h"
#include "lib/features/softphone/presentation/screens/ephemeral_voicemail_audio_files.h"
#include "support/fake_audio_player.h"
#include "support/fake_time.h"
#include "support/ui/fake_voicemail_screen.h"
#include "support/ui/qml_view_harness.h"

namespace nembra {
namespace {

using namespace std::chrono_literals;
using testing::detailsWithAudio;
using testing::voicemail;

// The fakes are fixture members and each model is a local of the test body, so the model is
// destroyed before the services it was built on.
class VoicemailScreenModelTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }

    // Returns a model whose first load has already had its event loop passes, so the box, the
    // details and any failure switch must be set before the call. A load listed in source.held is
    // still open on return, and the model then reports isLoading().
    std::unique_ptr<VoicemailScreenModel> makeModel() {
        auto model = std::make_unique<VoicemailScreenModel>(VoicemailScreenModel::Services{
            .source = source, .files = files, .player = player, .clock = time, .timers = time});
        settle();
        return model;
    }

    // Makes several passes because handling one event can post the next. The fake clock is not
    // moved here. Deferred deletions are sent by hand because processEvents() does not deliver
    // them when no event loop is running.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // The list's rows of an earlier list are gone, not only hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The box after the session applied the recorded moves.
    void applyMoves() {
        // A move is recorded as "id>folder": "a>saved" splits into the id "a" and the folder
        // "saved". The moves are replayed in the order they were made, so for a message moved
        // twice the last folder wins.
        for (const QString& move : source.moves) {
            const QString id = move.section('>', 0, 0);
            for (VoicemailMessage& message : source.box) {
                if (message.id() == id) {
                    message = voicemail(id, move.section('>', 1), message.name());
                }
            }
        }
    }

    testing::FakeVoicemailSource source;
    testing::FakeVoicemailAudioFiles files;
    testing::FakeAudioPlayer player;
    testing::FakeTime time;
};

// Entering the filter shows "a" without any click, and that must not mark it as heard. Calling
// selectMessage() on the same message is what records the move to saved.
TEST_F(VoicemailScreenModelTest, OpeningAMessageInNewMarksItButTheAutomaticChoiceDoesNot) {
    source.box = {voicemail("a", "new"), voicemail("b", "new", "Grace Hopper"),
                  voicemail("c", "saved")};
    auto model = makeModel();
    model->selectFilter("newMessages");
    EXPECT_EQ(model->activeId(), "a");
    EXPECT_TRUE(source.moves.isEmpty());
    model->selectMessage("a");
    EXPECT_EQ(source.moves, QStringList{"a>saved"});
    applyMoves();
    model->refresh();
    settle();
    // With "a" gone from the new messages the model falls to "b" by itself. Its details are
    // loaded, yet it stays unread and no second move is recorded.
    EXPECT_EQ(model->shownMessage()->id(), "b");
    EXPECT_TRUE(model->shownMessage()->isUnread());
    EXPECT_EQ(source.moves, QStringList{"a>saved"});
    EXPECT_EQ(source.loads.last(), "b");
}

TEST_F(VoicemailScreenModelTest, AStaleLoadIsDroppedAndAnEmptyViewDeletesThePlaybackFile) {
    source.box = {voicemail("a", "saved"), voicemail("b", "saved", "Grace Hopper")};
    source.details = {{"a", detailsWithAudio("a", "From A")},
                      {"b", detailsWithAudio("b", "From B")}};
    // Holding the answer for "a", the automatic first choice, keeps that load open while "b" is
    // selected and loaded.
    source.held = {"a"};
    auto model = makeModel();
    EXPECT_TRUE(model->isLoading());
    model->selectMessage("b");
    settle();
    // The answer for "a" now comes after the one for "b". The transcript must stay with "b", and a
    // count of one made file shows that the late recording was not even written out for playback.
    source.release("a");
    settle();
    EXPECT_EQ(model->transcriptText(), "From B");
    EXPECT_TRUE(model->audioReady());
    EXPECT_EQ(files.made, 1);
    EXPECT_EQ(files.live.size(), 1);
    // No message is in the trash, so nothing is shown, and the playback file of "b" has to go with
    // it.
    model->selectFilter("trash");
    settle();
    EXPECT_FALSE(model->hasDetail());
    EXPECT_TRUE(model->visibleMessageMaps().isEmpty());
    EXPECT_TRUE(files.live.isEmpty());
}

TEST_F(VoicemailScreenModelTest, PlayPauseAndPlayingAgainAfterTheEnd) {
    source.box = {voicemail("a", "saved")};
    source.details = {{"a", detailsWithAudio("a")}};
    auto model = makeModel();
    ASSERT_TRUE(model->audioReady());
    model->togglePlayback();
    settle();
    EXPECT_EQ(model->playerState(), VoicemailScreenModel::PlayerState::playing);
    ASSERT_EQ(player.plays.size(), 1U);
    // The player is given the path of the playback file that is live at this moment.
    EXPECT_EQ(player.plays[0].source.path, files.live.first());
    model->togglePlayback();
    EXPECT_EQ(model->playerState(), VoicemailScreenModel::PlayerState::paused);
    model->togglePlayback();
    EXPECT_EQ(model->playerState(), VoicemailScreenModel::PlayerState::playing);
    player.complete();
    EXPECT_EQ(model->playerState(), VoicemailScreenModel::PlayerState::completed);
    // After the end, toggling starts a new play from zero instead of resuming. The total of two
    // plays also shows that resuming from the pause above did not count as a new play.
    model->togglePlayback();
    settle();
    EXPECT_EQ(player.plays.size(), 2U);
    EXPECT_EQ(model->progress(), 0);
    // seekTo() takes a fraction of the duration: 0.5 of 425,000 ms is 212,500 ms.
    model->seekTo(0.5);
    ASSERT_EQ(player.seeks.size(), 1U);
    EXPECT_EQ(player.seeks[0], 212'500ms);
}

// No details are scripted for "a", so the duration comes from the message itself: 425 s is 7 times
// 60 plus 5, shown as "7:05".
TEST_F(VoicemailScreenModelTest, DurationFallsBackToTheMessageAndTimesAreFormatted) {
    source.box = {voicemail("a", "saved")};
    auto model = makeModel();
    EXPECT_EQ(model->effectiveDuration(), 425'000ms);
    EXPECT_EQ(model->detail()["durationText"], "7:05");
    // Part seconds are cut, not rounded: 247,999 ms counts as 247 s, which is 4:07. Negative
    // durations show as zero. 400,000 s would be 6666:40 and is held at the upper limit of
    // 5999:59.
    const std::pair<std::chrono::milliseconds, QString> cases[] = {
        {0ms, "0:00"}, {247'999ms, "4:07"}, {-5s, "0:00"}, {400'000s, "5999:59"}};
    for (const auto& [duration, text] : cases) {
        EXPECT_EQ(VoicemailScreenModel::formatDuration(duration), text);
    }
}

TEST_F(VoicemailScreenModelTest, DeleteMovesToTrashAndDeleteForeverAsksFirst) {
    source.box = {voicemail("a", "saved"), voicemail("t", "deleted", "Alan Turing")};
    auto model = makeModel();
    // "a" is the message shown by default. Outside the trash, deleting is a move that can be
    // undone, so it happens without a question.
    model->deleteShown();
    EXPECT_EQ(source.moves, QStringList{"a>deleted"});
    EXPECT_FALSE(model->confirmingDelete());
    model->selectFilter("trash");
    model->deleteShown();
    ASSERT_TRUE(model->confirmingDelete());
    EXPECT_EQ(model->confirmText(),
              "The voicemail from Alan Turing cannot be restored after deletion.");
    // Declining must leave the message alone. The loop runs before the check so that a deletion
    // started by mistake would have been recorded by then.
    model->answerDelete(false);
    settle();
    EXPECT_TRUE(source.deletions.isEmpty());
    model->deleteShown();
    model->answerDelete(true);
    settle();
    EXPECT_EQ(source.deletions, QStringList{"t"});
    // Restoring from the trash is recorded as a move to the saved folder.
    model->restore();
    EXPECT_EQ(source.moves.last(), "t>saved");
}

TEST_F(VoicemailScreenModelTest, AnUnopenableRecordingOffersRetryAndBlankTranscriptionsFallBack) {
    source.box = {voicemail("a", "saved")};
    // A transcription of three spaces counts as blank, so the transcript shows the fallback text
    // instead.
    source.details = {{"a", detailsWithAudio("a", "   ")}};
    files.failCreate = true;
    auto model = makeModel();
    const QVariantMap detail = model->detail();
    EXPECT_EQ(detail["audioError"], "The voicemail audio format could not be opened.");
    EXPECT_EQ(detail["playTooltip"], "Voicemail audio unavailable");
    EXPECT_TRUE(detail["showRetry"].toBool());
    EXPECT_EQ(model->transcriptText(), "Call me back about the invoice.");
    files.failCreate = false;
    // retry() loads the details again and does not just repeat the file creation, hence the second
    // "a" in source.loads.
    model->retry();
    settle();
    EXPECT_EQ(source.loads, (QStringList{"a", "a"}));
    EXPECT_TRUE(model->audioReady());
    EXPECT_FALSE(model->detail()["showRetry"].toBool());
}

// Over the real player and playback files: a recording that cannot be decoded is never
// offered as playable, and its playback copy does not stay behind.
TEST_F(VoicemailScreenModelTest, ARecordingThePlayerCannotDecodeIsUnavailableFromTheStart) {
    QTemporaryDir temporary;
    LogRedactor redactor{QStringLiteral("salt")};
    AppLog log{time, time, redactor, QString()};
    EphemeralAudioFileFactory factory(log, time, temporary.path(),
                                      std::make_shared<ActivePlaybackFolders>());
    EphemeralVoicemailAudioFiles realFiles(factory);
    // GStreamer's fakesink discards what it is given, so the test needs no sound device while
    // decoding is still real.
    GstAudioPlayer realPlayer([] { return gst_element_factory_make("fakesink", nullptr); });
    const auto playbackCopies = [&] {
        return QDir(temporary.path())
            .entryList({EphemeralAudioFileFactory::kFolderPrefix + "*"}, QDir::Dirs);
    };

    source.box = {voicemail("a", "saved"), voicemail("b", "saved", "Grace Hopper")};
    // "b" carries a real WAV file, a 300 ms tone of 440 Hz made in memory, as the counterpart that
    // does decode.
    source.details = {
        {"a", detailsWithAudio("a", "Hello")},
        {"b", VoicemailDetails({.messageId = "b",
                                .audio = VoicemailAudio(
                                    {.bytes = toneWav(std::chrono::milliseconds(300), {440.0}),
                                     .mimeType = "audio/wav"})})}};
    // The model is declared after the player, the files and the temporary folder, so it is
    // destroyed before them.
    VoicemailScreenModel model({.source = source,
                                .files = realFiles,
                                .player = realPlayer,
                                .clock = time,
                                .timers = time,
                                .log = &log});
    // The real player answers in its own time, so the test waits for the outcome instead of making
    // a fixed number of passes. Nothing has pressed play: the error must show up without it.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return !model.detail()["audioError"].toString().isEmpty(); }));
    QVariantMap detail = model.detail();
    EXPECT_EQ(detail["audioError"], "The voicemail audio format could not be opened.");
    EXPECT_EQ(detail["playTooltip"], "Voicemail audio unavailable");
    EXPECT_FALSE(detail["audioAvailable"].toBool());
    EXPECT_TRUE(detail["showRetry"].toBool());
    EXPECT_TRUE(playbackCopies().isEmpty()) << playbackCopies().join(", ").toStdString();

    // A recording that decodes is offered.
    model.selectMessage("b");
    ASSERT_TRUE(testing::processEventsUntil([&] { return model.audioReady(); }))
        << model.detail()["audioError"].toString().toStdString();
    detail = model.detail();
    EXPECT_EQ(detail["audioError"].toString(), "");
    EXPECT_EQ(detail["playTooltip"], "Play voicemail");
}

TEST_F(VoicemailScreenModelTest, ViewListsMessagesAndSwitchesFilters) {
    // Created before the view, so that warnings given while the QML loads are collected too.
    testing::QmlWarnings warnings;
    source.box = {voicemail("a", "new"), voicemail("b", "saved", "Grace Hopper")};
    source.details = {{"a", detailsWithAudio("a", "Hello")}};
    auto model = makeModel();
    testing::QmlView view("qrc:/Nembra/Softphone/Screens/VoicemailScreen.qml",
                          {{"model", QVariant::fromValue(model.get())}});
    ASSERT_TRUE(view.errors().isEmpty()) << view.errors().join('\n').toStdString();
    settle();
    ASSERT_NE(view.find("voicemail-item-b"), nullptr);
    // Emits the item's signal directly, without a mouse event, so this step does not depend on
    // where the row is laid out.
    QMetaObject::invokeMethod(view.find("voicemail-item-b"), "clicked");
    EXPECT_EQ(model->activeId(), "b");
    view.click("voicemail-filter-trash");
    settle();
    EXPECT_TRUE(view.find("voicemail-empty-list")->isVisible());
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join('\n').toStdString();
}

}  // namespace
}  // namespace nembra
