// The binary pictures: BinaryText (character and attribute pairs, row after
// row, no header) and XBin (a header with the width and height, an optional
// palette and font, then the cells, optionally run-length compressed). Both
// are drawn cell by cell through the interpreter, the left 80 columns of
// each row.
#pragma once

#include <string_view>

#include "decode.h"
#include "formats/formats.h"

/// The rules of BinaryText and of XBin, which their rows of the formats'
/// table name.
extern const FormatRules kBinRules;
extern const FormatRules kXbinRules;

/// XBin's header read from `head` (the input's first bytes) into `fs`:
/// the cells, the bytes to pass over before them, the font; what the
/// program's header takes from it into `header`, its palette into `program`.
/// A header that cannot be read leaves no cells and its fault in `header`.
void XbinBegin(FormatState& fs, std::string_view head, FormatHeader& header,
               ProgramHeader& program);

/// The width at which the cells `head` (pairs; an odd last byte is no cell)
/// of a picture of `cells` cells (UINT64_MAX: not known) are most alike
/// from row to row, of 40-160 where they divide `cells`; 80 unless another
/// is clearly better.
std::uint32_t BinGuessWidth(std::string_view head, std::uint64_t cells);
