// Renegade's and Mystic's pipe codes: | and two digits, 00-15 a foreground,
// 16-23 a background, 24-31 a background with bit 7.
#pragma once

#include "decode.h"

/// The rules of pipe-code art, which its row of the formats' table names.
extern const FormatRules kPipeRules;
