#pragma once

namespace nembra {

enum class CallTransferMode {
    blind,  // transfer at once
    warm,   // consult the target first
};

}  // namespace nembra
