// Synchronet's Ctrl-A codes (^A and one byte: colours, attribute stack,
// cursor moves, clears) and its @-codes (@CLS@, @GOTOXY:x,y@, @CENTER@ ...),
// the way Synchronet's message display reads them.
#pragma once

#include "decode.h"

/// The rules of Ctrl-A art, which its row of the formats' table names.
extern const FormatRules kCtrlARules;

/// Carries out the Ctrl-A code ^A `c` that stands alone (inside @!..@):
/// the codes that read further bytes take none.
void CtrlACode(Interpreter& ip, FormatState& fs, char c);
