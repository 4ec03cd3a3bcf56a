#pragma once

#include <string>
#include <string_view>

#include "ortane/ua/ua_settings.h"
#include "tools/sip_phone/sip_phone_options.h"

namespace ortane::tools {

// The user agent settings of one run: the account of the command line over a secure WebSocket,
// registering on every connection, with RFC 4733 DTMF. The password must already be read (from
// --password-file too).
UaSettings phoneUaSettings(const SipPhoneOptions& options);

// The realm of the run: --realm, else the host of the WebSocket URL ("wss://pbx.example:5065/ws"
// gives "pbx.example"; an IPv6 host keeps its brackets).
std::string phoneRealm(const SipPhoneOptions& options);

// The address of record, "sip:<user>@<realm>".
std::string phoneAddressOfRecord(const SipPhoneOptions& options);

}  // namespace ortane::tools
