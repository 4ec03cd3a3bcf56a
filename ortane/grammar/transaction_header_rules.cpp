#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

void defineTransactionHeaderRules(GrammarBuilder&) {}

}  // namespace ortane::grammar
