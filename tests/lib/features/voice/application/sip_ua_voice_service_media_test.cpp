/*
 * Drives the voice service through its harness with scripted media devices and a fake renderer,
 * and checks what reaches the service state. The device tests fill the fake device list, await a
 * refresh and then read both the published lists and the recorded captures. The last two push an
 * event in through the fakes and call settle() before they look at the outcome.
 */
#include <gtest/gtest.h>

#include "tests/lib/features/voice/application/voice_service_harness.h"

namespace nembra::testing {
namespace {

class VoiceMediaTest : public ::testing::Test, public VoiceServiceHarness {};

TEST_F(VoiceMediaTest, ListsDevicesWithFallbackLabelsAndCapturesWithProcessingOn) {
    // A blank label counts as missing: " " on mic-1 is shown as "Microphone" and "" on speaker-1
    // as "Speaker". The unknown kind goes into no list, so five devices give two inputs, one
    // output and one camera.
    media.devices = {{"cam-1", "videoinput", "Camera"},
                     {"mic-1", "audioinput", " "},
                     {"speaker-1", "audiooutput", ""},
                     {"other", "somethingelse", "?"},
                     {"mic-2", "audioinput", "USB Headset"}};
    await(service->refreshAudioDevices(true));
    ASSERT_EQ(state().audioInputs().size(), 2);
    EXPECT_EQ(state().audioInputs()[0].label(), u"Microphone");
    EXPECT_EQ(state().audioInputs()[1].label(), u"USB Headset");
    ASSERT_EQ(state().audioOutputs().size(), 1);
    EXPECT_EQ(state().audioOutputs()[0].label(), u"Speaker");
    ASSERT_EQ(state().videoInputs().size(), 1);
    EXPECT_EQ(state().selectedCameraId(), u"system");

    // The permission capture is released once the lists are known.
    ASSERT_EQ(media.captures.size(), 1u);
    EXPECT_EQ(media.captures[0].audio->deviceId, "");  // "system" before any list

    // "system" routes and captures from the first listed device.
    EXPECT_EQ(media.selectedInput, "mic-1");
    EXPECT_EQ(media.selectedOutput, "speaker-1");
}

TEST_F(VoiceMediaTest, APermissionRefusalIsShownButTheListsStillCome) {
    media.failGetUserMedia = "denied";
    await(service->refreshAudioDevices(true));
    EXPECT_EQ(state().error(), u"Microphone permission was not granted.");
    // This input comes from the harness's own devices, as the test has set none yet.
    EXPECT_EQ(state().audioInputs().size(), 1);

    // Without any microphone "system" captures with no device named.
    media.failGetUserMedia.reset();
    media.devices = {{"speaker-1", "audiooutput", "Built-in Speaker"}};
    await(service->refreshAudioDevices(true));
    EXPECT_EQ(state().error(), std::nullopt);
    EXPECT_TRUE(state().audioInputs().isEmpty());
    // Refreshed twice because a capture picks its device from the list known beforehand: the first
    // refresh still had the earlier microphone, the second starts from an empty list.
    await(service->refreshAudioDevices(true));
    EXPECT_EQ(media.captures.back().audio->deviceId, "");
}

TEST_F(VoiceMediaTest, ARoutingFailureOfTheRemoteStreamReachesTheErrorHooks) {
    registerPhone();
    auto call = incomingCall();
    renderer->failOutput = "device busy";
    ortane::CallState remote;
    remote.state = ortane::CallStateEnum::STREAM;
    remote.originator = ortane::Originator::remote;
    remote.stream = std::make_shared<ortane::MediaStream>("remote-1");
    facade().emitCall(call, remote);
    settle();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(uncaughtErrorText(reported[0]),
              u"ortane_voice_service._attachRemoteStream: device busy");
    // The stream plays on the current output and the call goes on.
    EXPECT_EQ(renderer->sources.back(), remote.stream);
    EXPECT_EQ(state().currentCall()->remoteStream()->id(), u"remote-1");
}

TEST_F(VoiceMediaTest, DeviceChangesAfterDisposeAreNotHeard) {
    await(service->refreshAudioDevices(false));
    // Counted after the refresh, so its own notifications don't blur the comparison.
    const int before = notifications;
    service->dispose();
    media.devices.push_back({"mic-2", "audioinput", "USB"});
    media.emitDeviceChange();
    settle();
    EXPECT_EQ(notifications, before);
}

}  // namespace
}  // namespace nembra::testing
