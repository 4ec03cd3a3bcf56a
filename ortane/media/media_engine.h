#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ortane/media/media_device.h"
#include "ortane/media/media_result.h"
#include "ortane/media/media_stream.h"
#include "ortane/media/peer_connection.h"
#include "ortane/media/rtc_configuration.h"

namespace ortane {

// The WebRTC media engine the stack and the voice service work through. Results come back on
// the stack's event loop, never inside the call that asked for them.
class MediaEngine {
public:
    virtual ~MediaEngine() = default;

    virtual void createPeerConnection(const RtcConfiguration& configuration,
                                      MediaCallback<std::unique_ptr<PeerConnection>> done) = 0;

    // Captures the microphone; the device named in the constraints, else the selected input.
    virtual void getUserMedia(const MediaStreamConstraints& constraints,
                              MediaCallback<std::shared_ptr<MediaStream>> done) = 0;

    virtual void enumerateDevices(MediaCallback<std::vector<MediaDeviceInfo>> done) = 0;

    // Fail when the device is not listed; "" picks the system default again.
    virtual void selectAudioInput(const std::string& deviceId, MediaDone done) = 0;
    virtual void selectAudioOutput(const std::string& deviceId, MediaDone done) = 0;

    // Called on the loop whenever a device appears or goes; empty removes it.
    virtual void setDeviceChangeHandler(std::function<void()> handler) = 0;
};

}  // namespace ortane
