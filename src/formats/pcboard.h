// PCBoard's @X colour codes and macros, and Wildcat!'s @XY@ colour codes,
// the same attribute bytes without the X.
#pragma once

#include "decode.h"

/// The rules of PCBoard and of Wildcat! art, which their rows of the
/// formats' table name.
extern const FormatRules kPcboardRules;
extern const FormatRules kWildcatRules;
