// The SAUCE record of a conversion's input: read from the end of the input
// before anything is converted, kept out of the picture, and turned into
// the options of the program's header.
#pragma once

#include "conversion/conversion.h"
#include "sauce/sauce.h"

/// Reads the record of the input attached to `conv` (a regular file: its
/// last bytes, by position; a stream or a reader: read ahead as far as the
/// input buffer goes; memory: its end) and ends the input before the record
/// and its comment block. A stream that goes on past the read ahead (or
/// pauses in it) keeps back the bytes from where a record could begin
/// instead: a record there is dropped at its end, unread.
SauceRecord ConversionReadSauce(Conversion& conv);

/// Sets the header's options from `record`: credit, title, and iCE colours
/// when the record sets the flag and `ice` is 0 (1: always, -1: never).
void ConversionTakeSauce(Conversion& conv, const SauceRecord& record, int ice);

/// Unless `ignore` (--no-sauce), ConversionReadSauce; then
/// ConversionTakeSauce with what it read. Returns the record read, absent
/// when ignored or when there is none.
SauceRecord ConversionUseSauce(Conversion& conv, bool ignore, int ice);
