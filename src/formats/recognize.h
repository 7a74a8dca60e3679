// Which format an input is in: the rules in their order, and the count of
// each text format's codes in the input's first bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "formats/format_table.h"

/// The codes of each text format found in `text`, counted as recognition
/// counts them (each format's rules say what a code of it is), by the
/// format's place in FormatTable().
struct FormatCounts {
  std::size_t codes[kFormatsMax] = {};
  /// Codes drawn as text rather than read, as a legend of pipe codes right
  /// after the SGR sequences that set their colours (not in `codes`).
  std::size_t texts[kFormatsMax] = {};
};

/// True when the pipe code `code` (0-31) at `at` in `text` follows an SGR
/// sequence (ESC [ ... m) that set the colour it sets.
bool FormatPipeAfterItsSgr(std::string_view text, std::size_t at, int code);

/// Counts the codes in `text` up to its first byte 26 of the formats whose
/// place in FormatTable() is set in `counted` (the other counts stay 0).
/// Where a format's shapes of codes that are none are the most, none of its
/// codes counts.
FormatCounts FormatCount(std::string_view text, const bool (&counted)[kFormatsMax]);

/// The colour an SGR sequence's parameters `params` (the bytes between
/// ESC [ and m) set, in the screen's numbering: -1 where it sets none.
struct FormatSgrColours {
  int fg = -1;    ///< 0-7
  int bg = -1;    ///< 0-7
  int bold = -1;  ///< 1 bright, 0 not, -1 not said
};
FormatSgrColours FormatSgrColoursOf(std::string_view params);
