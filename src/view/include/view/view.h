// The live view: the console drawn on a real terminal while converting. A
// shadow of what the terminal shows is brought up to date with the console
// grid by writing only the cells that differ, through one output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "view/codes.h"

/// The view of one terminal, owned by whoever draws on it (the driver).
struct TermState {
  bool active = false;         ///< the view draws the console on the terminal
  const ScreenState* screen = nullptr;  ///< the console shown, while active
  int fd = -1;                 ///< terminal descriptor, or -1 (memory target)
  std::string* memory = nullptr;  ///< test target instead of `fd`
  bool truecolor = false;      ///< 24-bit VGA palette instead of the 16 SGR colours
  bool iceColors = false;      ///< attribute bit 7 shows a bright background, not blinking
  /// Where the picture says whether it is iCE, read at every refresh (it is
  /// settled once the conversion has read the picture's record); or none.
  const bool* iceSource = nullptr;
  /// Where the picture says whether it brings its own 16 colours (an XBin's
  /// palette, settled with its format), and those colours as 6-bit red,
  /// green and blue (48 bytes), read at every refresh; or none. Shown only
  /// in 24-bit colour: the 16 SGR colours are the terminal's own.
  const bool* paletteSource = nullptr;
  const std::uint8_t* paletteRgbSource = nullptr;
  TermPalette palette = kTermVgaPalette;  ///< the colours drawn in, with `truecolor`
  int termRows = 25;           ///< terminal size, from TIOCGWINSZ
  int termCols = 80;
  int viewRows = 25;           ///< console rows shown: min(console's, termRows)
  int viewCols = 80;           ///< console columns shown: min(console's, termCols)
  int scrollBottom = 24;       ///< last row of the terminal's scroll region
  int shapedRows = 25;         ///< the console's size the view was shaped for
  int shapedCols = 80;
  int lineFeed = 1;            ///< a line feed goes out as: 1 LF, 2 CR LF (tty ONLCR), 0 unknown
  int curRow = 0;              ///< terminal cursor row, 1-based; 0 = unknown
  int curCol = 0;              ///< terminal cursor column; 0 = unknown or wrap pending
  int fg = -1;                 ///< colours the terminal draws in; -1 = its default
  int bg = -1;                 ///< 0-7, 0-15 with iCE colours; -1 = its default
  bool blink = false;          ///< blink is on
  std::uint32_t scrolls = 0;   ///< console scrolls already mirrored
  std::uint16_t shadow[kScreenMaxRows][kScreenMaxColumns];  ///< shown cells; 0 = unknown
  std::size_t used = 0;        ///< bytes waiting in `buffer`
  char buffer[1 << 14];        ///< output buffer, written out when nearly full
};

/// Drops any view, and the mark of colours set outside it, without touching
/// the terminal.
void TermReset(TermState& term);

/// Starts the view of `screen` on terminal `fd`: clears it, hides the cursor,
/// sets the scroll region and draws the console, in 24-bit colour when
/// `truecolor`. Installs the signal guard.
void TermBegin(TermState& term, int fd, const ScreenState& screen, bool truecolor);

/// Starts the view of `screen` on a memory target of the given size (tests,
/// benchmarks).
void TermAttachMemory(TermState& term, std::string* target, int rows, int cols,
                      const ScreenState& screen);

/// Brings the terminal up to date with the console. Cheap when inactive.
void TermRefresh(TermState& term);

/// Last refresh, then leaves the terminal clean: attributes and scroll region
/// reset, cursor visible, on the row below the picture's last shown row (or
/// the terminal's last row when the picture fills it), the picture unscrolled.
void TermEnd(TermState& term);

/// After TermEnd and whatever was written below it (a failure's report and
/// key prompt): the terminal cleared and the picture's last screen drawn
/// again, then left as TermEnd leaves it.
void TermShowAgain(TermState& term);
