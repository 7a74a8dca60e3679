// The ANSI interpreter: separates escape sequences from picture text, keeps
// the text attribute and the saved cursor position, and carries out each
// sequence through the statement writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

/// The interpreter's run-wide state.
struct InterpreterState {
  /// Empty = no sequence open. Inside one: a marker blank, then every byte
  /// since the ESC that opened it.
  TextBuffer escBuffer;
  int sgrFg = 0;     ///< foreground, 0-7 in the program's colour numbers
  int sgrBg = 0;     ///< background, 0-7
  int sgrBold = 0;   ///< 1: bright foreground (+8)
  int sgrBlink = 0;  ///< 1: blinking (+16)
  int savedRow = 0;  ///< saved cursor row; 0 until the first save or restore
  int savedCol = 0;  ///< saved cursor column; 0 likewise
  /// Saves and restores so far: whether a stretch of input used the saved
  /// position, for the conversion over threads.
  std::uint32_t saves = 0;
  std::uint32_t restores = 0;
};

extern thread_local constinit InterpreterState interp;

/// Closes any open sequence; attribute and saved position back to 0.
void InterpreterReset();

/// The interpreter's only entry: each byte of `text` in order, exactly as if
/// passed one at a time.
void ProcessChars(std::string_view text);

/// One byte by the full rules, with no shortcut: the reference that
/// ProcessChars on longer strings must match.
void ProcessByte(char c);

/// Runs once for each completed sequence: checks its form, splits off the
/// final letter and the parameter text, and dispatches to one handler.
void FinishSequence();

// The handlers, each given the parameter text of its sequence.

/// SGR "m": sets the text attribute field by field.
void SetAttributes(std::string_view& param);
/// EL "K": erases part of the row in 7 on 0, then returns to the cursor.
void EraseInLine(std::string_view param);
/// CBT "Z": back to the previous tab stop of the row.
void BackTab();
/// RCP "u": back to the saved position (the current one when none is saved).
void RestorePosition();
/// SCP "s": remembers the cursor position.
void SavePosition();
/// "E": prints line feeds.
void LineFeeds(std::string_view param);
/// CUU "A": up, stopping at row 1.
void CursorUp(std::string_view param);
/// CUD "B": down, stopping at row 24.
void CursorDown(std::string_view param);
/// CUF "C": right, stopping at column 80.
void CursorRight(std::string_view param);
/// CUB "D": left, stopping at column 1.
void CursorLeft(std::string_view param);
/// "U" and ED "2J": clears the screen in 7 on 0.
void ClearControl();
/// CUP "H" with no parameters: to (1, 1).
void CursorHome();
/// CUP "H" and HVP "f": to a row and column.
void CursorPosition(std::string_view param);

/// The number a parameter text stands for: decimal with blanks skipped, or
/// "&" octal; a "%" or "&" suffix that does not fit is "Type mismatch".
double NumberValue(std::string_view text);

/// Nearest integer, halves to even; "Overflow" outside -32768..32767.
int NearestInt(double x);
