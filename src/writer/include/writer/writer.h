// The statement writer: turns drawing actions into BASIC statements, packs
// them into output lines, and performs every action on the console too.
//
// Text is drawn at once but written later, as one PRINT statement for a
// stretch of text; every other statement first writes out the pending text,
// so the file follows the console's order of events. What differs between
// the program forms is in their rules (writer/form.h), picked at reset.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "writer/writer_state.h"

/// The header's lines that come from the picture, settled before any
/// statement of it is written.
struct ProgramHeader {
  std::string credit;  ///< line 2 naming the picture's makers; "" = the usual line
  /// What the usual line 2 calls the picture, with its article: its format's
  /// words ("an XBin picture").
  std::string_view picture = "an ANSI art picture";
  std::string title;   ///< the picture's title, for _TITLE with QB64's forms; "" = none
  bool ice = false;    ///< iCE picture: the program turns blinking off (bright backgrounds)
  bool palette = false;  ///< the picture brings its own 16 colours: paletteRgb
  std::array<std::uint8_t, 48> paletteRgb{};  ///< red, green and blue of each, 0-63
  /// The console's size: other than 80x25, the start line sets it with WIDTH.
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

/// The WIDTH statement that sets a console of `rows` by `columns` from the
/// usual 80x25 ("WIDTH 40", "WIDTH 80, 50"); "" for 80x25.
std::string WriterWidthStatement(int rows, int columns);

/// Writes the program's header with the date of the options: five lines
/// (numbered in --gw), the fifth beginning with the WIDTH statement of a
/// console other than 80x25, the blink switch of an iCE picture, QB64's title, and
/// where the picture brings a palette (and COLOR statements are written) a
/// line for each colour that differs from the screen's own: QB64's exact
/// _PALETTECOLOR, else PALETTE with the nearest of the 64 EGA colours.
void WriteHeader(Writer& w, const ProgramHeader& header);

/// The EGA colour (0-63: bits 0-2 blue, green, red at two thirds, bits 3-5 at
/// one third) nearest to a colour of 6-bit channels.
int WriterEgaColor(int red, int green, int blue);

/// Places one statement: its own line in one-per-line mode; otherwise on the
/// current line while the line's statements stay under 78 characters.
void EmitStatement(Writer& w, std::string_view statement);

/// With `flush` the pending text is written as a PRINT statement first;
/// then `text` joins the pending text and is drawn on the console.
void PrintText(Writer& w, std::string_view text, bool flush);

/// Sets the console colour; writes a COLOR statement for the numbers that
/// differ from the last ones written, when COLOR statements are allowed.
void SetColor(Writer& w, int fg, int bg);

/// True when SetColor(w, fg, bg) would change nothing: the console already has
/// the colours and no COLOR statement would be written. Asked before every
/// run of text: the tests are combined without branches, since which of them
/// fails follows the picture.
inline bool WriterColorIsCurrent(const Writer& w, int fg, int bg) {
  return (static_cast<unsigned>(fg) <= 31u) & (static_cast<unsigned>(bg) <= 15u) &
         (w.screen.attr == ScreenAttribute(fg, bg)) &
         ((!w.options.allowColor) | ((fg == w.writer.lastFg) & (bg == w.writer.lastBg)));
}

/// The longest prefix of `text` that PrintText(w, byte, 0), called once per
/// byte, would only add to the pending text and draw, with no PRINT written,
/// no wrap and no text bound reached; adds and draws it, returns its length.
/// Every byte must take a cell and need no escaping. Returns 0 where the
/// next byte needs the full path.
std::size_t WriterPrintRun(Writer& w, std::string_view text);

/// Writes the pending text, then LOCATE for the parts the console does not
/// already show, then moves the console cursor. A row or column below 1
/// means the current one, and is written back into the caller's variable.
void LocateCursor(Writer& w, int& row, int& col);

/// Writes the pending text, then CLS, then clears the console.
void ClearScreen(Writer& w);

/// The end of the program, after the last pending text: the classic forms
/// end their last line.
void WriterEnd(Writer& w);

/// True when the program's form lets its body be converted over threads.
bool WriterAllowsThreads(const Writer& w);

/// The note for standard error when a default program breaks a limit of the
/// classic BASICs, naming the forms that keep them; "" when it keeps them.
std::string WriterAdviceNote(const Writer& w);

/// The note for standard error when a classic program breaks a limit of its
/// own BASIC (too large for GW-BASIC, a line that could not be split); "" when
/// it keeps them.
std::string WriterLimitNote(const Writer& w);

/// The note for standard error when the program was written in parts: how
/// many, and their names; "" for a program of one part.
std::string WriterChainNote(const Writer& w);
