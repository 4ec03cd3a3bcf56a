#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

void defineMessageRules(GrammarBuilder&) {}

}  // namespace ortane::grammar
