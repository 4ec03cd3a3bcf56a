#pragma once

// Rules for single-value and list headers: one X(name) per rule, appended to the grammar's rule list.
#define ORTANE_VALUE_HEADER_RULES(X)
