// The live view: the console drawn on a real terminal while converting. A
// shadow of what the terminal shows is brought up to date with the console
// grid by writing only the cells that differ, through one output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

/// The view of the terminal: one per process, since a process has one
/// terminal to draw on.
struct TermState {
  bool active = false;         ///< the view draws the console on the terminal
  const ScreenState* screen = nullptr;  ///< the console shown, while active
  int fd = -1;                 ///< terminal descriptor, or -1 (memory target)
  std::string* memory = nullptr;  ///< test target instead of `fd`
  bool truecolor = false;      ///< 24-bit VGA palette instead of the 16 SGR colours
  bool iceColors = false;      ///< attribute bit 7 shows a bright background, not blinking
  int termRows = 25;           ///< terminal size, from TIOCGWINSZ
  int termCols = 80;
  int viewRows = 25;           ///< console rows shown: min(25, termRows)
  int viewCols = 80;           ///< console columns shown: min(80, termCols)
  int scrollBottom = 24;       ///< last row of the terminal's scroll region
  int lineFeed = 1;            ///< a line feed goes out as: 1 LF, 2 CR LF (tty ONLCR), 0 unknown
  int curRow = 0;              ///< terminal cursor row, 1-based; 0 = unknown
  int curCol = 0;              ///< terminal cursor column; 0 = unknown or wrap pending
  int fg = -1;                 ///< colours the terminal draws in; -1 = its default
  int bg = -1;                 ///< 0-7, 0-15 with iCE colours; -1 = its default
  bool blink = false;          ///< blink is on
  std::uint32_t scrolls = 0;   ///< console scrolls already mirrored
  std::uint16_t shadow[kScreenRows][kScreenColumns];  ///< shown cells; 0 = unknown
  std::size_t used = 0;        ///< bytes waiting in `buffer`
  char buffer[1 << 14];        ///< output buffer, written out when nearly full
};

/// The process's one view; every conversion's state is in its Conversion.
extern TermState term;

/// Drops any view, and the mark of colours set outside it, without touching
/// the terminal.
void TermReset();

/// Starts the view of `screen` on terminal `fd`: clears it, hides the cursor,
/// sets the scroll region and draws the console. Installs the signal guard.
void TermBegin(int fd, const ScreenState& screen);

/// Starts the view of `screen` on a memory target of the given size (tests,
/// benchmarks).
void TermAttachMemory(std::string* target, int rows, int cols, const ScreenState& screen);

/// Brings the terminal up to date with the console. Cheap when inactive.
void TermRefresh();

/// Last refresh, then leaves the terminal clean: attributes and scroll region
/// reset, cursor visible, on a fresh line below the picture.
void TermEnd();
