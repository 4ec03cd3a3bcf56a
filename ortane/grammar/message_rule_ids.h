#pragma once

// Rules for message first lines, URI forms, name-address headers and further productions: one X(name) per rule, appended to the grammar's rule list.
#define ORTANE_MESSAGE_RULES(X)
