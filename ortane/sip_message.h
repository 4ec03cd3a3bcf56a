#pragma once

// The SIP messages the stack receives and sends.
#include "ortane/incoming_message.h"
#include "ortane/outgoing_request.h"
