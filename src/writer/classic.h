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

/// The form of the generated program.
enum class ProgramForm { kDefault, kClassic, kGw };

/// The longest line QBasic, QuickBASIC and GW-BASIC take: bytes with the
/// line's number and its CR LF.
inline constexpr std::size_t kClassicLineMax = 255;

/// Bytes of tokenized program GW-BASIC holds with room left to run it: its
/// data segment of 64 KB takes about 60,300 bytes of program on PC-BASIC,
/// and a PRINT of joined strings needs string space besides.
inline constexpr std::size_t kGwProgramMax = 59500;

/// The highest line number GW-BASIC takes.
inline constexpr std::size_t kGwLineNumberMax = 65529;

/// The classic forms' state, and the limits the default form breaks.
struct ClassicState {
  std::size_t longestLine = 0;  ///< bytes of the longest line so far with CR LF (default: PRINT lines)
  bool rawControl = false;      ///< default form: a byte 0-31 or 127 went raw into a literal
  std::size_t lines = 0;        ///< classic forms: lines begun, the header's included
  std::size_t lineBytes = 0;    ///< classic forms: bytes of the current line, no CR LF yet
  bool lineOpen = false;        ///< classic forms: the current line holds a statement, no CR LF yet
  std::size_t gwBytes = 0;      ///< --gw: bytes GW-BASIC holds of the program so far
  bool gwOverflow = false;      ///< --gw: GW-BASIC may hold a wrap after column 80
  bool printFit = false;        ///< --gw: the console made a line end before the pending text
  bool printFromPending = false;  ///< --gw: the pending text began with the console pending
  int printRow = 1;             ///< --gw: the console's row (1-25) where the pending text began
  bool printFirstIsCell = false;  ///< --gw: the pending text's first byte takes a cell
  std::size_t printWidth = 0;   ///< --gw: bytes 32-255 in the pending text (GW-BASIC's count)
  bool printNewline = false;    ///< --gw: the pending text holds CR or LF
};

/// Bytes `text` takes in a classic literal: quote and every byte 0-31 and 127
/// as a CHR$(n) join.
std::size_t ClassicEscapedSize(std::string_view text);

/// Appends `text` to `literal` escaped for a classic literal; `literal` has
/// the room ClassicEscapedSize asks for.
void ClassicAppendEscaped(TextBuffer& literal, std::string_view text);

/// The longest literal a PRINT statement may carry and keep its line within
/// kClassicLineMax, room for a CHR$(10) put first included.
std::size_t ClassicLiteralRoom();

/// Places the statement `head` + `body` + `tail` by the packing rule, on
/// numbered lines in --gw; counts lines, bytes and GW-BASIC's memory.
void ClassicPlace(std::string_view head, std::string_view body, std::string_view tail);

/// Writes `text` as a line of its own (a header line): numbered in --gw.
void ClassicWriteLine(std::string_view text);

/// Ends the open line with CR LF: the end of the program.
void ClassicEnd();

/// --gw: notes the start of a pending text: `text` its first bytes, and
/// whether the console makes a line end before them.
void ClassicPrintBegin(std::string_view text, bool fit);

/// --gw: notes more bytes of the pending text.
void ClassicPrintAdd(std::string_view text);

/// --gw: true when text must not join the pending text: the console, pending
/// on row 25, wraps where GW-BASIC would write over column 80.
bool ClassicGwStartsPrint();

/// --gw: true when `text` stays out of the program: cursor up or down on
/// row 25, where the console does not move and GW-BASIC would.
bool ClassicGwLeavesOut(std::string_view text);

/// Writes the pending PRINT (`literal` escaped), with the line end GW-BASIC
/// would not make in --gw, and the state GW-BASIC is left in.
void ClassicPlacePrint(std::string_view literal);

/// --gw: places the LOCATE to column 79 that drops GW-BASIC's held wrap
/// before a LOCATE to column 80; true when it did (the column must then be
/// written).
bool ClassicGwLocateColumn(int col);

/// --gw: the state GW-BASIC is left in after a LOCATE or CLS.
void ClassicGwMoved();

/// The note for standard error when the program breaks a classic limit or
/// is too large for GW-BASIC; "" when it keeps within them.
std::string ClassicLimitNote(ProgramForm form);
