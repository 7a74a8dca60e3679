// A picture as one SUB of the user's own program (--sub NAME), for QB64 and
// QBasic: SUB NAME, then the header's lines (its comments kept as comments,
// COLOR 7, 0: CLS, the iCE switch where the picture asks for it), the
// picture's statements, END SUB. It uses no variable, so nothing in it can
// clash with the caller's; it leaves the colour as the picture does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The longest name QBasic and QB64 take.
inline constexpr std::size_t kSubNameMax = 40;

/// True when `name` may name a SUB: a letter, then letters and digits, at
/// most kSubNameMax of them, no BASIC keyword and not beginning with FN
/// (which names a DEF FN function), in any case.
bool SubIsName(std::string_view name);

/// A SUB name made from a file name: its stem's letters and digits in upper
/// case, "PIC" first when it does not begin with a letter, "1" after a
/// keyword, cut to kSubNameMax; "PICTURE" when nothing is left.
std::string SubNameFrom(std::string_view fileName);
