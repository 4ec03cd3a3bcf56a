#pragma once

#include <optional>
#include <string_view>

namespace ortane::tools {

// The state of the first dialog in a dialog-info document (RFC 4235): the text of its first
// <state> element when that is one of the states the package defines ("trying", "proceeding",
// "early", "confirmed", "terminated"); none when the document names no dialog or its state is
// anything else. Only that element is looked at; the document is not otherwise checked.
std::optional<std::string_view> firstDialogState(std::string_view dialogInfo);

}  // namespace ortane::tools
