// The console's face on a real terminal: a shadow of what the terminal shows,
// brought up to date with the console grid by writing only the cells that
// differ, through one output buffer. Every cell goes out as its code page 437
// glyph in UTF-8, so no byte of the input ever reaches the terminal as itself.
// Also the keyboard side: the terminal modes for a key wait, restored on every
// path, signals included.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

/// One code page 437 glyph in UTF-8: 1 to 3 bytes.
struct TermGlyph {
  std::uint8_t size;
  char bytes[3];
};

/// The glyph of each of the 256 character codes (0 shows as a blank).
extern const std::array<TermGlyph, 256> kTermGlyphs;

/// The terminal view and the saved keyboard modes: one per process, since a
/// process has one terminal and one set of signal handlers.
struct TermState {
  bool active = false;         ///< the view draws the console on the terminal
  const ScreenState* screen = nullptr;  ///< the console shown, while active
  int fd = -1;                 ///< terminal descriptor, or -1 (memory target)
  std::string* memory = nullptr;  ///< test target instead of `fd`
  bool truecolor = false;      ///< 24-bit VGA palette instead of the 16 SGR colours
  int termRows = 25;           ///< terminal size, from TIOCGWINSZ
  int termCols = 80;
  int viewRows = 25;           ///< console rows shown: min(25, termRows)
  int viewCols = 80;           ///< console columns shown: min(80, termCols)
  int scrollBottom = 24;       ///< last row of the terminal's scroll region
  int lineFeed = 1;            ///< a line feed goes out as: 1 LF, 2 CR LF (tty ONLCR), 0 unknown
  int curRow = 0;              ///< terminal cursor row, 1-based; 0 = unknown
  int curCol = 0;              ///< terminal cursor column; 0 = unknown or wrap pending
  int fg = -1;                 ///< colours the terminal draws in; -1 = its default
  int bg = -1;
  int blink = 0;               ///< 1 while blink is on
  std::uint32_t scrolls = 0;   ///< console scrolls already mirrored
  std::uint16_t shadow[kScreenRows][kScreenColumns];  ///< shown cells; 0 = unknown
  std::size_t used = 0;        ///< bytes waiting in `buffer`
  char buffer[1 << 14];        ///< output buffer, written out when nearly full
  volatile std::sig_atomic_t reshape = 0;  ///< size changed or resumed: repaint all
  volatile std::sig_atomic_t keysRaw = 0;  ///< `saved` holds the modes to restore
  volatile std::sig_atomic_t tinted = 0;   ///< colours set outside the view; reset on exit
  struct termios saved {};     ///< keyboard modes before a key wait
  struct termios raw {};       ///< keyboard modes during a key wait
};

extern TermState term;

/// Drops any view and key mode without touching the terminal.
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

/// The SGR sequence that changes the colours from (fg, bg, blink), -1 for the
/// terminal's default, to those of attribute `attr`; only the bg when
/// `blankOnly` (the other parts do not show on a blank). Updates the three.
void TermAppendColor(std::string& out, int& fg, int& bg, int& blink, std::uint8_t attr,
                     bool blankOnly, bool truecolor);

/// True when COLORTERM asks for 24-bit colour.
bool TermWantsTruecolor();

/// Marks colours as set outside the view (the usage screen): a signal resets them.
void TermTinted(bool on);

/// Installs handlers for interrupt, termination, stop and resize signals that
/// restore the keyboard modes and the terminal before the default action.
void TermGuard();

/// Keyboard on standard input without line editing or echo, for a key wait.
/// False when standard input is not a terminal.
bool TermKeysRaw();

/// Puts the keyboard modes back as TermKeysRaw found them.
void TermKeysRestore();

/// Waits up to `millis` for a key on standard input, leaving it unread.
/// True when one arrived. Needs TermKeysRaw.
bool TermWaitKey(long millis);

/// After a run-time failure, with both standard streams on a terminal:
/// "Hit any key to return to system", typeahead discarded, one key read.
void TermKeyPrompt();
