// The ANSI interpreter: separates escape sequences from picture text, keeps
// the text attribute and the saved cursor position, and carries out each
// sequence through the statement writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/conversion.h"

/// The interpreter's only entry: each byte of `text` in order, exactly as if
/// passed one at a time.
void ProcessChars(Conversion& conv, std::string_view text);

/// One byte by the full rules, with no shortcut: the reference that
/// ProcessChars on longer strings must match.
void ProcessByte(Conversion& conv, char c);

/// Runs once for each completed sequence: checks its form, splits off the
/// final letter and the parameter text, and dispatches to one handler.
void FinishSequence(Conversion& conv);

// The handlers, each given the parameter text of its sequence.

/// SGR "m": sets the text attribute field by field.
void SetAttributes(Conversion& conv, std::string_view& param);
/// EL "K": erases part of the row in 7 on 0, then returns to the cursor.
void EraseInLine(Conversion& conv, std::string_view param);
/// CBT "Z": back to the previous tab stop of the row.
void BackTab(Conversion& conv);
/// RCP "u": back to the saved position (the current one when none is saved).
void RestorePosition(Conversion& conv);
/// SCP "s": remembers the cursor position.
void SavePosition(Conversion& conv);
/// "E": prints line feeds.
void LineFeeds(Conversion& conv, std::string_view param);
/// CUU "A": up, stopping at row 1.
void CursorUp(Conversion& conv, std::string_view param);
/// CUD "B": down, stopping at row 24.
void CursorDown(Conversion& conv, std::string_view param);
/// CUF "C": right, stopping at column 80.
void CursorRight(Conversion& conv, std::string_view param);
/// CUB "D": left, stopping at column 1.
void CursorLeft(Conversion& conv, std::string_view param);
/// "U" and ED "2J": clears the screen in 7 on 0.
void ClearControl(Conversion& conv);
/// CUP "H" with no parameters: to (1, 1).
void CursorHome(Conversion& conv);
/// CUP "H" and HVP "f": to a row and column.
void CursorPosition(Conversion& conv, std::string_view param);

/// The number a parameter text stands for: decimal with blanks skipped, or
/// "&" octal; a "%" or "&" suffix that does not fit is "Type mismatch".
double NumberValue(std::string_view text);

/// Nearest integer, halves to even; "Overflow" outside -32768..32767.
int NearestInt(double x);
