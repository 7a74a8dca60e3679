// Which format an input is in: the rules in their order, and the count of
// each text format's codes in the input's first bytes.
#pragma once

#include <cstddef>
#include <string_view>

/// The codes of each text format found in `text`, counted as recognition
/// counts them.
struct FormatCounts {
  std::size_t avatar = 0;   ///< ^V and a command byte 0x01-0x0E or 0x19
  std::size_t ctrlA = 0;    ///< ^A and a code character or a byte 0x80-0xFF
  std::size_t pcboard = 0;  ///< @X and two uppercase hexadecimal digits
  std::size_t wildcat = 0;  ///< @, two uppercase hexadecimal digits, @
  std::size_t pipe = 0;     ///< |00-|31, where they are at least half of all | and two digits
  /// |00-|31 right after an SGR sequence that set the colour they set: a
  /// legend of the codes drawn in their colours, text rather than codes
  /// (not in `pipe`)
  std::size_t legend = 0;
};

/// True when the pipe code `code` (0-31) at `at` in `text` follows an SGR
/// sequence (ESC [ ... m) that set the colour it sets.
bool FormatPipeAfterItsSgr(std::string_view text, std::size_t at, int code);

/// Counts the codes in `text` up to its first byte 26; with `pipesOnly`
/// only the pipe codes (the other counts stay 0).
FormatCounts FormatCount(std::string_view text, bool pipesOnly);

/// The last extension of `name`'s last component, lower case, the dot
/// included; "" when there is none (or the only dot leads the name).
std::string_view FormatExtension(std::string_view name, char (&lower)[8]);

/// The colour an SGR sequence's parameters `params` (the bytes between
/// ESC [ and m) set, in the screen's numbering: -1 where it sets none.
struct FormatSgrColours {
  int fg = -1;    ///< 0-7
  int bg = -1;    ///< 0-7
  int bold = -1;  ///< 1 bright, 0 not, -1 not said
};
FormatSgrColours FormatSgrColoursOf(std::string_view params);
