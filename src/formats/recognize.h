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
};

/// Counts the codes in `text` up to its first byte 26; with `pipesOnly`
/// only the pipe codes (the other counts stay 0).
FormatCounts FormatCount(std::string_view text, bool pipesOnly);

/// The last extension of `name`'s last component, lower case, the dot
/// included; "" when there is none (or the only dot leads the name).
std::string_view FormatExtension(std::string_view name, char (&lower)[8]);
