// --info: the SAUCE record of each input shown as a small table, and the
// format it would be converted from and why, for people sorting packs;
// nothing is converted.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"

/// Prints the record and the format (options.format when it names one) of
/// each named file on standard output ("-" is standard input); a file that
/// cannot be read gets `muralix: NAME: reason` on standard error. Returns
/// the exit status: 1 when any could not be read. The record's texts are
/// shown as UTF-8 with `utf8` (the locale's), else escaped past ASCII. A
/// BinaryText picture's width is shown too: options.width (--width) when
/// above 0, else as the conversion takes it; and the console the picture
/// would be drawn on with these options (--columns, --lines, --gw,
/// --no-sauce), and why.
int ShowSauceInfo(const std::vector<std::string>& names, const Options& options, bool utf8);
