/*
 * Maps enumerators to fixed texts made of the type name, a dot and the enumerator's name. The
 * views point at string literals, so they stay valid for the whole run.
 */
#include "ortane/base/enums.h"

namespace ortane {

std::string_view toString(Direction value) {
    // Any value but incoming reads as outgoing, so a third enumerator would need its own branch
    // here.
    return value == Direction::incoming ? "Direction.incoming" : "Direction.outgoing";
}

std::string_view toString(Originator value) {
    switch (value) {
        case Originator::local:
            return "Originator.local";
        case Originator::remote:
            return "Originator.remote";
        case Originator::system:
            return "Originator.system";
    }
    // Reached by a value that matches no enumerator, such as one cast from an integer.
    return "Originator.unknown";
}

std::string_view toString(SdpType value) {
    return value == SdpType::offer ? "SdpType.offer" : "SdpType.answer";
}

std::string_view toString(DtmfMode value) {
    return value == DtmfMode::INFO ? "DtmfMode.INFO" : "DtmfMode.RFC2833";
}

std::string_view toString(TransportStatus value) {
    switch (value) {
        case TransportStatus::connecting:
            return "TransportStatus.connecting";
        case TransportStatus::connected:
            return "TransportStatus.connected";
        case TransportStatus::disconnected:
            return "TransportStatus.disconnected";
    }
    return "TransportStatus.unknown";
}

std::string_view toString(TransportType value) {
    return value == TransportType::WS ? "TransportType.WS" : "TransportType.TCP";
}

}  // namespace ortane
