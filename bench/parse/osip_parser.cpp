/*
 * Wraps libosip2: the constructor runs the library's set-up before any parse, and each parse
 * builds and frees a message of its own.
 */
#include "bench/parse/osip_parser.h"

#include <osipparser2/osip_parser.h>

namespace nembra::bench {

OsipParser::OsipParser() {
    parser_init();
}

bool OsipParser::parse(std::string_view message) const {
    osip_message_t* sip = nullptr;
    if (osip_message_init(&sip) != 0) {
        return false;
    }
    bool accepted = osip_message_parse(sip, message.data(), message.size()) == 0;
    osip_message_free(sip);
    return accepted;
}

}  // namespace nembra::bench
