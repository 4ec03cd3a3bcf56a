#include "ortane/grammar/grammar_builder.h"

namespace ortane::grammar {

void defineValueHeaderRules(GrammarBuilder&) {}

}  // namespace ortane::grammar
