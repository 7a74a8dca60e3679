// The classic program forms: programs that load and run on QBasic 1.1 and
// QuickBASIC 4.5 (--classic), and on GW-BASIC, BASICA and PC-BASIC (--gw).
//
// Both keep every line within 255 bytes, write control bytes inside a string
// literal as CHR$(n) joins and end the last line with CR LF. --gw numbers the
// lines, frees row 25 with KEY OFF and writes the statements GW-BASIC draws
// differently from the console in forms it draws the same way:
// - a LOCATE to column 80 while GW-BASIC may still hold the wrap of a
//   character written in column 80 (it keeps it through such a LOCATE) goes
//   to column 79 first;
// - GW-BASIC makes no line end before a PRINT whose string holds CR or LF,
//   counts only bytes 32-255 for the line end and makes none on row 25; where
//   the console made one and GW-BASIC would not, the program makes it itself,
//   with a LOCATE to the next row or a CHR$(10) first in the string;
// - on row 25 a character after column 80 is written over column 80 instead
//   of wrapping, and cursor up and down leave the row: such a PRINT ends
//   before the wrap, and those two moves, which do nothing on row 25 of the
//   console, are left out.
// The writer calls these routines only in the classic forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"
#include "conversion/conversion.h"
#include "writer/classic_state.h"

/// Bytes `text` takes in a classic literal: quote and every byte 0-31 and 127
/// as a CHR$(n) join.
std::size_t ClassicEscapedSize(std::string_view text);

/// Appends `text` to `literal` escaped for a classic literal; `literal` has
/// the room ClassicEscapedSize asks for.
void ClassicAppendEscaped(TextBuffer& literal, std::string_view text);

/// The longest literal a PRINT statement may carry and keep its line within
/// kClassicLineMax, room for a CHR$(10) put first included.
std::size_t ClassicLiteralRoom(const Conversion& conv);

/// Places the statement `head` + `body` + `tail` by the packing rule, on
/// numbered lines in --gw; counts lines, bytes and GW-BASIC's memory.
void ClassicPlace(Conversion& conv, std::string_view head, std::string_view body,
                  std::string_view tail);

/// Writes `text` as a line of its own (a header line): numbered in --gw.
void ClassicWriteLine(Conversion& conv, std::string_view text);

/// Ends the open line with CR LF: the end of the program.
void ClassicEnd(Conversion& conv);

/// --gw: notes the start of a pending text: `text` its first bytes, and
/// whether the console makes a line end before them.
void ClassicPrintBegin(Conversion& conv, std::string_view text, bool fit);

/// --gw: notes more bytes of the pending text.
void ClassicPrintAdd(Conversion& conv, std::string_view text);

/// --gw: true when text must not join the pending text: the console, pending
/// on row 25, wraps where GW-BASIC would write over column 80.
bool ClassicGwStartsPrint(const Conversion& conv);

/// --gw: true when `text` stays out of the program: cursor up or down on
/// row 25, where the console does not move and GW-BASIC would.
bool ClassicGwLeavesOut(const Conversion& conv, std::string_view text);

/// Writes the pending PRINT (`literal` escaped), with the line end GW-BASIC
/// would not make in --gw, and the state GW-BASIC is left in.
void ClassicPlacePrint(Conversion& conv, std::string_view literal);

/// --gw: places the LOCATE to column 79 that drops GW-BASIC's held wrap
/// before a LOCATE to column 80; true when it did (the column must then be
/// written).
bool ClassicGwLocateColumn(Conversion& conv, int col);

/// --gw: the state GW-BASIC is left in after a LOCATE or CLS.
void ClassicGwMoved(Conversion& conv);

/// The note for standard error when the program breaks a classic limit or
/// is too large for GW-BASIC; "" when it keeps within them.
std::string ClassicLimitNote(const Conversion& conv);
