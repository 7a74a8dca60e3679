// PCBoard's @X colour codes and macros, and Wildcat!'s @XY@ colour codes,
// the same attribute bytes without the X.
#pragma once

#include "decode.h"
