// The statement writer: turns drawing actions into BASIC statements, packs
// them into output lines, and performs every action on the console too.
//
// Text is drawn at once but written later, as one PRINT statement for a
// stretch of text; every other statement first writes out the pending text,
// so the file follows the console's order of events.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"
#include "console/console.h"
#include "writer/classic.h"

/// The writer's run-wide state.
struct WriterState {
  int allowMultiple = 1;  ///< 1: pack statements into lines; 0: one per line
  int allowColor = 1;     ///< 1: write COLOR statements; 0: leave them out
  std::size_t outLineLength = 0;  ///< statements on the current line, no separators; 0 = none yet
  TextBuffer pendingText;  ///< drawn but not yet written, escaped for a literal
  std::size_t pendingRaw = 0;  ///< bytes of pendingText before escaping
  int pendingStartCol = 1;  ///< console column (1-81) where pendingText began
  int lastFg = 0;  ///< foreground of the last COLOR that carried one
  int lastBg = 0;  ///< background of the last COLOR that carried one
  ProgramForm form = ProgramForm::kDefault;  ///< the program's form, set before the header
  ClassicState classic;  ///< line numbers and limits of the classic forms
};

extern thread_local constinit WriterState writer;

/// Empties the pending text and the line, last colours 0, both switches on.
void WriterReset();

/// Places one statement: its own line in one-per-line mode; otherwise on the
/// current line while the line's statements stay under 78 characters.
void EmitStatement(std::string_view statement);

/// With `flush` 1 the pending text is written as a PRINT statement first;
/// then `text` joins the pending text and is drawn on the console.
void PrintText(std::string_view text, int flush);

/// Sets the console colour; writes a COLOR statement for the numbers that
/// differ from the last ones written, when COLOR statements are allowed.
void SetColor(int fg, int bg);

/// True when SetColor(fg, bg) would change nothing: the console already has
/// the colours and no COLOR statement would be written. Asked before every
/// run of text: the tests are combined without branches, since which of them
/// fails follows the picture.
inline bool ColorIsCurrent(int fg, int bg) {
  return (static_cast<unsigned>(fg) <= 31u) & (static_cast<unsigned>(bg) <= 15u) &
         (screen.attr == ScreenAttribute(fg, bg)) &
         ((writer.allowColor == 0) | ((fg == writer.lastFg) & (bg == writer.lastBg)));
}

/// The longest prefix of `text` that PrintText(byte, 0), called once per
/// byte, would only add to the pending text and draw, with no PRINT written,
/// no wrap and no text bound reached; adds and draws it, returns its length.
/// Every byte must take a cell and need no escaping. Returns 0 where the
/// next byte needs the full path.
std::size_t PrintCharacterRun(std::string_view text);

/// Writes the pending text, then LOCATE for the parts the console does not
/// already show, then moves the console cursor. A row or column below 1
/// means the current one, and is written back into the caller's variable.
void LocateCursor(int& row, int& col);

/// Writes the pending text, then CLS, then clears the console.
void ClearScreen();

/// The end of the program, after the last pending text: the classic forms
/// end their last line.
void WriterEnd();

/// A number as BASIC prints it: a blank or "-", then the digits.
std::string NumberText(int n);
