#pragma once

namespace nembra {

// The presence of a colleague's extension. Views treat offline and unknown alike.
enum class Presence {
    available,  // no call in progress
    busy,       // a call being set up, ringing or connected
    offline,
    unknown,  // nothing known
};

}  // namespace nembra
