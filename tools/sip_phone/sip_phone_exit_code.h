#pragma once

namespace ortane::tools {

// sip-phone's exit status, which the interop scenarios read.
enum class SipPhoneExitCode : int {
    completed = 0,  // the scenario ran to its end
    failed = 1,     // an error event said why
    usage = 2,      // the command line was refused
    timedOut = 3,   // --timeout passed before the scenario ended
};

}  // namespace ortane::tools
