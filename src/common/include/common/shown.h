// Outside names made safe for a terminal: every file name, member path and
// outside text the program shows (messages, notes, --info, the progress
// line, the summary) goes through ShownName once, so that none of its bytes
// can steer the terminal that shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The length of the UTF-8 sequence of a character that is no control
/// starting at `text[at]` (2-4), or 0 when the bytes there are not one:
/// ASCII, a lone or stray byte, a cut-off, overlong or surrogate sequence,
/// past U+10FFFF, or a C1 control (U+0080-U+009F).
std::size_t ShownUtf8Length(std::string_view text, std::size_t at);

/// True when `text` is well-formed UTF-8 (controls allowed).
bool ShownIsUtf8(std::string_view text);

/// `name` as it is shown: printable ASCII and UTF-8 characters kept; the
/// C0 controls, DEL, C1 controls (a raw byte 0x80-0x9F, or U+0080-U+009F in
/// UTF-8) and every byte that is not part of well-formed UTF-8 written as
/// \xHH, one per byte; a backslash doubled, so that what is shown reads
/// back to the bytes; an empty name as ''.
std::string ShownName(std::string_view name);

/// Appends ShownName(name) to `text`.
void ShownAppend(std::string& text, std::string_view name);
