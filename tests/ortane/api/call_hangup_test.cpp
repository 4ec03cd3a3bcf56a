// Hanging up through the facade's Call: every track of the connection is stopped, with a debug
// line for each stream and track, before the session ends.
#include <gtest/gtest.h>

#include "ortane/media/media_stream.h"
#include "ortane/media/media_stream_track.h"
#include "tests/ortane/support/rtc_session_fixture.h"

namespace ortane::testing {
namespace {

using CallHangupTest = RtcSessionTest;

TEST_F(CallHangupTest, StopsAndLogsEveryTrackOfTheConnectionThenSaysBye) {
    establishOutgoing();
    connection()->emitRemoteTrack();
    peer.loop.runPending();
    const auto local = connection()->localStreams().front()->audioTracks().front();
    const auto remote = connection()->remoteStreams().front()->audioTracks().front();

    call()->hangup();

    EXPECT_EQ(local->readyState(), MediaStreamTrack::ReadyState::ended);
    EXPECT_EQ(remote->readyState(), MediaStreamTrack::ReadyState::ended);
    EXPECT_TRUE(peer.logged(LogLevel::debug, "Stopping local stream with tracks: 1"));
    EXPECT_TRUE(peer.logged(LogLevel::debug, "Stopping remote stream with tracks: 1"));
    EXPECT_TRUE(peer.logged(LogLevel::debug, "Stopping audio track " + local->id()));
    EXPECT_TRUE(peer.logged(LogLevel::debug, "Stopping audio track " + remote->id()));
    EXPECT_EQ(peer.nextSent().method(), "BYE");
}

}  // namespace
}  // namespace ortane::testing
