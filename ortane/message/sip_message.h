#pragma once

// The SIP messages the stack receives and sends.
#include "ortane/message/incoming_message.h"
#include "ortane/message/outgoing_request.h"
