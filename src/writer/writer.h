// The statement writer: turns drawing actions into BASIC statements, packs
// them into output lines, and performs every action on the console too.
//
// Text is drawn at once but written later, as one PRINT statement for a
// stretch of text; every other statement first writes out the pending text,
// so the file follows the console's order of events.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "conversion/conversion.h"

/// Places one statement: its own line in one-per-line mode; otherwise on the
/// current line while the line's statements stay under 78 characters.
void EmitStatement(Conversion& conv, std::string_view statement);

/// With `flush` the pending text is written as a PRINT statement first;
/// then `text` joins the pending text and is drawn on the console.
void PrintText(Conversion& conv, std::string_view text, bool flush);

/// Sets the console colour; writes a COLOR statement for the numbers that
/// differ from the last ones written, when COLOR statements are allowed.
void SetColor(Conversion& conv, int fg, int bg);

/// True when SetColor(conv, fg, bg) would change nothing: the console already has
/// the colours and no COLOR statement would be written. Asked before every
/// run of text: the tests are combined without branches, since which of them
/// fails follows the picture.
inline bool WriterColorIsCurrent(const Conversion& conv, int fg, int bg) {
  return (static_cast<unsigned>(fg) <= 31u) & (static_cast<unsigned>(bg) <= 15u) &
         (conv.screen.attr == ScreenAttribute(fg, bg)) &
         ((!conv.allowColor) | ((fg == conv.writer.lastFg) & (bg == conv.writer.lastBg)));
}

/// The longest prefix of `text` that PrintText(conv, byte, 0), called once per
/// byte, would only add to the pending text and draw, with no PRINT written,
/// no wrap and no text bound reached; adds and draws it, returns its length.
/// Every byte must take a cell and need no escaping. Returns 0 where the
/// next byte needs the full path.
std::size_t WriterPrintRun(Conversion& conv, std::string_view text);

/// Writes the pending text, then LOCATE for the parts the console does not
/// already show, then moves the console cursor. A row or column below 1
/// means the current one, and is written back into the caller's variable.
void LocateCursor(Conversion& conv, int& row, int& col);

/// Writes the pending text, then CLS, then clears the console.
void ClearScreen(Conversion& conv);

/// The end of the program, after the last pending text: the classic forms
/// end their last line.
void WriterEnd(Conversion& conv);

/// A number as BASIC prints it: a blank or "-", then the digits.
std::string NumberText(int n);
