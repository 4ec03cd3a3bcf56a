#pragma once

#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

// The parts of the message rule family, each in its own file; defineMessageRules runs them all.
void defineNameAddrHeaderRules(GrammarBuilder& grammar);
void defineFurtherProductionRules(GrammarBuilder& grammar);

}  // namespace ortane::grammar
