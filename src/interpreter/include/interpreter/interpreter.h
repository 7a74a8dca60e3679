// The ANSI interpreter: separates escape sequences from picture text, keeps
// the text attribute and the saved cursor position, and carries out each
// sequence through the statement writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interpreter/interpreter_state.h"

/// The interpreter's only entry: each byte of `text` in order, exactly as if
/// passed one at a time.
void ProcessChars(Interpreter& ip, std::string_view text);

/// One byte by the full rules, with no shortcut: the reference that
/// ProcessChars on longer strings must match.
void ProcessByte(Interpreter& ip, char c);

/// True while an escape sequence is open: the bytes that follow are
/// collected up to its final letter.
inline bool InterpreterInSequence(const Interpreter& ip) { return !ip.interp.escBuffer.empty(); }

/// A letter ends a sequence: exactly A-Z and a-z.
constexpr bool InterpreterFinalLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

/// Runs once for each completed sequence: checks its form, splits off the
/// final letter and the parameter text, and dispatches to one handler.
void FinishSequence(Interpreter& ip);

// The handlers, each given the parameter text of its sequence.

/// SGR "m": sets the text attribute field by field.
void SetAttributes(Interpreter& ip, std::string_view& param);

/// Sets the text attribute to the attribute byte `attr` (bits 0-2
/// foreground, 3 bright, 4-6 background, 7 blink) exactly as its whole "m"
/// sequence would, "0;", "1;" when bright, "5;" when blinking, then the
/// background and the foreground: the one way other input formats colour.
inline void SetAttributeByte(Interpreter& ip, std::uint8_t attr) {
  // The IBM colour numbers are the program's: no table between them.
  ip.interp.sgrFg = attr & 7;
  ip.interp.sgrBold = (attr & 8) != 0;
  ip.interp.sgrBg = (attr >> 4) & 7;
  ip.interp.sgrBlink = (attr & 0x80) != 0;
  ip.interp.sgrSet = true;
}

/// The text attribute as an attribute byte: 0x07 before the picture's first
/// colour, as plain text is drawn.
inline std::uint8_t AttributeByte(const Interpreter& ip) {
  const InterpreterState& s = ip.interp;
  if (!s.sgrSet) return 0x07;
  return static_cast<std::uint8_t>(s.sgrFg | (s.sgrBold ? 8 : 0) | (s.sgrBg << 4) |
                                   (s.sgrBlink ? 0x80 : 0));
}

/// EL "K": erases part of the row in 7 on 0, then returns to the cursor.
void EraseInLine(Interpreter& ip, std::string_view param);
/// CBT "Z": back to the previous tab stop of the row.
void BackTab(Interpreter& ip);
/// RCP "u": back to the saved position (the current one when none is saved).
void RestorePosition(Interpreter& ip);
/// SCP "s": remembers the cursor position.
void SavePosition(Interpreter& ip);
/// "E": prints line feeds.
void LineFeeds(Interpreter& ip, std::string_view param);
/// CUU "A": up, stopping at row 1.
void CursorUp(Interpreter& ip, std::string_view param);
/// CUD "B": down, stopping at the last scrolling row (24 of 25).
void CursorDown(Interpreter& ip, std::string_view param);
/// CUF "C": right, stopping at the last column.
void CursorRight(Interpreter& ip, std::string_view param);
/// CUB "D": left, stopping at column 1.
void CursorLeft(Interpreter& ip, std::string_view param);
/// "U" and ED "2J": clears the screen in 7 on 0.
void ClearControl(Interpreter& ip);
/// CUP "H" with no parameters: to (1, 1).
void CursorHome(Interpreter& ip);
/// CUP "H" and HVP "f": to a row and column.
void CursorPosition(Interpreter& ip, std::string_view param);

// The same controls as numeric operations, their numbers already read:
// what the decoders of other formats call, so that no number is written out
// as text to be read again.

/// "K" with `n`: 0 from the cursor to the row's end, 1 from its start to the
/// cursor, 2 the whole row; in 7 on 0, the cursor back where it stood.
void EraseLine(Interpreter& ip, int n);
/// "A", "B", "C", "D" with a count of `n`, within the same limits.
void CursorUpBy(Interpreter& ip, int n);
void CursorDownBy(Interpreter& ip, int n);
void CursorRightBy(Interpreter& ip, int n);
void CursorLeftBy(Interpreter& ip, int n);
/// "H" with a row and a column: a row below 1 is row 1, a column outside
/// the console's is column 1; a row past the console's last is refused.
void CursorTo(Interpreter& ip, int row, int col);
/// `chars` drawn as cells in the current attribute, as plain characters
/// are; a byte the console takes as a control (7-13, 26-31) cannot be put
/// as a cell and is drawn as a blank. Called with no sequence open.
void PutCells(Interpreter& ip, std::string_view chars);

/// The number a parameter text stands for: decimal with blanks skipped, or
/// "&" octal; a "%" or "&" suffix that does not fit is "Type mismatch".
double NumberValue(std::string_view text);

/// Nearest integer, halves to even; "Overflow" outside -32768..32767.
int NearestInt(double x);
