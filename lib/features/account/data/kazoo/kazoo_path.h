#pragma once

#include <QString>

namespace nembra::kazoo {

// An identifier made fit to stand as exactly one segment of a REST path: every character
// outside the unreserved set is percent-encoded, so an id can never climb to or name another
// resource. The empty id, "." and ".." cannot be one segment on the wire (URL handling folds
// them into their neighbours); they fail as an unexpected response, since ids come from the
// service.
QString segment(const QString& id);

}  // namespace nembra::kazoo
