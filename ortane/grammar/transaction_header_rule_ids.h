#pragma once

// Rules for Via, authentication challenges, Event, subscription state, session timers, Replaces and Reason: one X(name) per rule, appended to the grammar's rule list.
#define ORTANE_TRANSACTION_HEADER_RULES(X)
