// The SAUCE record at the end of an input, read before anything of it is
// converted, for every kind of input alike: a regular file (its last bytes,
// by position), memory (its end, also of a stream or a pack member that
// InHold read whole), a stream or a reader otherwise (read ahead as far as
// the input buffer goes). The input is ended before the record and its
// comment block, so the record is never converted.
#pragma once

#include "input/input.h"
#include "sauce/sauce.h"

/// The record at the end of an input, as far as it is known before the input is read.
struct SauceAtEnd {
  SauceRecord record;    ///< the record; absent when there is none, or none is known yet
  bool settled = true;   ///< false: a stream longer than what was read ahead; its end is kept back
};

/// Reads the record of the input attached to `in` and ends the input before
/// it. A stream that goes on past what was read ahead or held keeps back
/// the bytes from where a record could begin instead: a record there is cut
/// off at its end (SauceReadDropped), unconverted.
SauceAtEnd SauceReadInput(InState& in);

/// After an unsettled stream has ended: the record its end held; absent when none.
SauceRecord SauceReadDropped(const InState& in);
