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

/// The length of the UTF-8 sequence of a bidirectional control starting at
/// `text[at]` (2 or 3), or 0 when there is none: U+061C, U+200E, U+200F,
/// U+202A-U+202E and U+2066-U+2069, which could make a name read reversed
/// or out of order.
std::size_t ShownDirectionLength(std::string_view text, std::size_t at);

/// True when `text` is well-formed UTF-8 (controls allowed).
bool ShownIsUtf8(std::string_view text);

/// `name` as it is shown: printable ASCII and UTF-8 characters kept; the
/// C0 controls, DEL, C1 controls (a raw byte 0x80-0x9F, or U+0080-U+009F in
/// UTF-8), the bidirectional controls (ShownDirectionLength) and every byte
/// that is not part of well-formed UTF-8 written as \xHH, one per byte; a
/// backslash doubled, so that what is shown reads back to the bytes; an
/// empty name as ''.
std::string ShownName(std::string_view name);

/// Appends ShownName(name) to `text`.
void ShownAppend(std::string& text, std::string_view name);

/// `name` as ShownName shows it, in printable ASCII only: every byte outside
/// 0x20-0x7E written as \xHH, for text that must stay ASCII (a program's
/// comments).
std::string ShownAsciiName(std::string_view name);
