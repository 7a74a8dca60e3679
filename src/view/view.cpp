#include "view/view.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/fd_write.h"
#include "common/printer.h"
#include "view/codes.h"
#include "view/tty.h"

namespace {

// The cell as the shadow keeps it: a blank shows only its background, so
// every blank of one background is the same cell. Never 0.
inline std::uint16_t TermCell(const TermState& term, std::uint8_t c, std::uint8_t a) {
  if (c == 0 || c == ' ') {
    return static_cast<std::uint16_t>(' ' | (TermBgOf(a, term.iceColors) << 12));
  }
  return static_cast<std::uint16_t>(c | (a << 8));
}

inline bool TermBlank(std::uint8_t c) { return c == 0 || c == ' '; }

// Writes the buffer out. A terminal that refuses bytes ends the view: the
// conversion itself goes on.
void TermFlush(TermState& term) {
  if (term.used == 0) return;
  if (term.memory != nullptr) {
    term.memory->append(term.buffer, term.used);
  } else if (!FdWriteAll(term.fd, term.buffer, term.used)) {
    term.active = false;
    termTty.viewFd = -1;
    PrintViewUp(false);
  }
  term.used = 0;
}

// Room for `n` more bytes at the end of the buffer.
inline char* TermReserve(TermState& term, std::size_t n) {
  if (term.used + n > sizeof term.buffer) TermFlush(term);
  return term.buffer + term.used;
}

inline void TermCommit(TermState& term, char* end) {
  term.used = static_cast<std::size_t>(end - term.buffer);
}

void TermEmit(TermState& term, const char* text) {
  TermCommit(term, TermText(TermReserve(term, 64), text));
}

// Cursor right by n (n >= 1) or left (n <= -1).
char* TermHorizontal(char* p, int n) {
  p = TermText(p, "\033[");
  const int size = n < 0 ? -n : n;
  if (size > 1) p = TermNumber(p, static_cast<unsigned>(size));
  *p++ = n < 0 ? 'D' : 'C';
  return p;
}

char* TermPosition(char* p, int row, int col) {
  p = TermText(p, "\033[");
  if (row > 1 || col > 1) p = TermNumber(p, static_cast<unsigned>(row));
  if (col > 1) {
    *p++ = ';';
    p = TermNumber(p, static_cast<unsigned>(col));
  }
  *p++ = 'H';
  return p;
}

// Whether the cells from `from` to `to` - 1 of `row`, already shown, can be
// written again in the colours at hand, and at what cost in bytes.
int TermRewriteCost(const TermState& term, int row, int from, int to) {
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const std::uint8_t ch = term.screen->chars[row - 1][c - 1];
    const std::uint8_t at = term.screen->attrs[row - 1][c - 1];
    if (TermBgOf(at, term.iceColors) != term.bg) return -1;
    if (!TermBlank(ch) && ((at & 15) != term.fg || TermBlinkOf(at, term.iceColors) != term.blink)) {
      return -1;
    }
    cost += kTermGlyphs[ch].size;
  }
  return cost;
}

// Moves the terminal cursor to (row, col) by the shortest known way.
void TermMoveTo(TermState& term, int row, int col) {
  if (term.curRow == row && term.curCol == col) return;
  char* const out = TermReserve(term, 64);
  char best[32];
  char* bestEnd = TermPosition(best, row, col);
  auto consider = [&](const char* candidate, const char* end) {
    if (end - candidate < bestEnd - best) {
      bestEnd = best + (end - candidate);
      std::memcpy(best, candidate, static_cast<std::size_t>(end - candidate));
    }
  };
  char way[32];
  if (term.curRow == row) {
    if (term.curCol != 0) consider(way, TermHorizontal(way, col - term.curCol));
    char* p = way;
    *p++ = '\r';
    if (col > 1) p = TermHorizontal(p, col - 1);
    consider(way, p);
    if (term.curCol != 0 && col > term.curCol && col - term.curCol <= 3) {
      const int cost = TermRewriteCost(term, row, term.curCol, col);
      if (cost >= 0 && cost < bestEnd - best) {
        char* q = out;
        for (int c = term.curCol; c < col; ++c) {
          const TermGlyph& g = kTermGlyphs[term.screen->chars[row - 1][c - 1]];
          for (int i = 0; i < g.size; ++i) *q++ = g.bytes[i];
        }
        TermCommit(term, q);
        term.curCol = col;
        return;
      }
    }
  } else if (term.curRow != 0 && row == term.curRow + 1 && term.curRow != term.scrollBottom &&
             row <= term.termRows) {
    // A line feed never scrolls here: the cursor is off the region's last row.
    char* p = way;
    if (term.lineFeed == 1 && term.curCol != 0 && col == term.curCol) {
      *p++ = '\n';
    } else {
      if (term.lineFeed != 2) *p++ = '\r';
      *p++ = '\n';
      if (col > 1) p = TermHorizontal(p, col - 1);
    }
    consider(way, p);
  }
  std::memcpy(out, best, static_cast<std::size_t>(bestEnd - best));
  TermCommit(term, out + (bestEnd - best));
  term.curRow = row;
  term.curCol = col;
}

void TermPutCell(TermState& term, int row, int col, std::uint8_t ch, std::uint8_t at) {
  TermMoveTo(term, row, col);
  char* p = TermReserve(term, 64);
  p = TermColorCodes(p, term.fg, term.bg, term.blink, at, TermBlank(ch), term.truecolor,
                     term.iceColors, &term.palette);
  const TermGlyph& g = kTermGlyphs[ch];
  for (int i = 0; i < g.size; ++i) *p++ = g.bytes[i];
  TermCommit(term, p);
  term.shadow[row - 1][col - 1] = TermCell(term, ch, at);
  // Writing the last column leaves the terminal's wrap pending: column unknown.
  term.curCol = col == term.termCols ? 0 : col + 1;
}

void TermMeasure(TermState& term) {
  if (term.fd < 0) return;  // a memory target keeps the size it was given
  term.termRows = 24;
  term.termCols = 80;
  struct winsize size {};
  if (term.fd >= 0 && ::ioctl(term.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    term.termRows = size.ws_row;
    term.termCols = size.ws_col;
  }
  // The terminal driver may turn each line feed into CR LF on its way out.
  struct termios modes {};
  term.lineFeed = 0;
  if (term.fd >= 0 && ::tcgetattr(term.fd, &modes) == 0) {
    term.lineFeed = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0 ? 2 : 1;
  }
}

// Everything shown is forgotten: the terminal is cleared, the scroll region
// set to the console's scrolling rows, and every cell drawn afresh.
void TermShape(TermState& term) {
  const int rows = term.screen->rows;
  const int cols = term.screen->columns;
  term.shapedRows = rows;
  term.shapedCols = cols;
  term.viewRows = term.termRows < rows ? term.termRows : rows;
  term.viewCols = term.termCols < cols ? term.termCols : cols;
  term.scrollBottom = term.termRows < rows - 1 ? term.termRows : rows - 1;
  TermEmit(term, "\033[0m\033[?25l\033[r\033[H\033[2J");
  char* p = TermText(TermReserve(term, 32), "\033[1;");
  p = TermNumber(p, static_cast<unsigned>(term.scrollBottom));
  *p++ = 'r';
  TermCommit(term, p);
  term.fg = term.bg = -1;
  term.blink = false;
  term.curRow = term.curCol = 0;
  std::memset(term.shadow, 0, sizeof term.shadow);
  term.scrolls = term.screen->scrolls;
}

// The console's scrolls since the last refresh, done on the terminal too, so
// that scrolling art costs a line feed a row instead of a redraw.
void TermMirrorScrolls(TermState& term) {
  const std::uint32_t delta = term.screen->scrolls - term.scrolls;
  term.scrolls = term.screen->scrolls;
  if (delta == 0 || delta >= static_cast<std::uint32_t>(term.scrollBottom)) return;
  // The rows that come in take the background at hand; that of the last
  // scrolled-in row is the likeliest to fit.
  char* p = TermReserve(term, 64);
  const std::uint8_t last = term.screen->attrs[term.screen->rows - 2][term.screen->columns - 1];
  p = TermColorCodes(p, term.fg, term.bg, term.blink, last, true, term.truecolor, term.iceColors,
                     &term.palette);
  TermCommit(term, p);
  const int col = term.curRow == term.scrollBottom && term.curCol != 0 ? term.curCol : 1;
  TermMoveTo(term, term.scrollBottom, col);
  const int n = static_cast<int>(delta);
  p = TermReserve(term, 32);
  for (int i = 0; i < n; ++i) *p++ = '\n';
  TermCommit(term, p);
  const int keep = term.scrollBottom - n;
  std::memmove(term.shadow[0], term.shadow[n], sizeof term.shadow[0] * static_cast<std::size_t>(keep));
  const std::uint16_t blank = TermCell(term, ' ', static_cast<std::uint8_t>(term.bg << 4));
  for (int r = keep; r < term.scrollBottom; ++r) {
    for (int c = 0; c < kScreenMaxColumns; ++c) term.shadow[r][c] = blank;
  }
  term.curCol = term.lineFeed == 2 ? 1 : term.lineFeed == 1 ? col : 0;
}

// The picture's own colours, once it is known to bring them: every cell,
// and the colours the terminal draws in, are set again.
void TermTakePalette(TermState& term) {
  if (!term.truecolor || term.paletteSource == nullptr) return;
  const TermPalette wanted = *term.paletteSource && term.paletteRgbSource != nullptr
                                 ? TermPaletteOf6Bit(term.paletteRgbSource)
                                 : kTermVgaPalette;
  if (std::memcmp(&wanted, &term.palette, sizeof wanted) == 0) return;
  term.palette = wanted;
  term.fg = term.bg = -1;
  term.blink = false;
  TermEmit(term, "\033[0m");
  std::memset(term.shadow, 0, sizeof term.shadow);
}

void TermDraw(TermState& term) {
  if (term.iceSource != nullptr && *term.iceSource != term.iceColors) {
    // Every cell with bit 7 shows differently now: all are drawn again.
    term.iceColors = *term.iceSource;
    std::memset(term.shadow, 0, sizeof term.shadow);
  }
  TermTakePalette(term);
  if (termTty.reshape) {
    termTty.reshape = 0;
    TermMeasure(term);
    TermShape(term);
  } else if (term.shapedRows != term.screen->rows || term.shapedCols != term.screen->columns) {
    // The picture asked for another console once its record was read.
    TermShape(term);
  }
  TermMirrorScrolls(term);
  for (int r = 1; r <= term.viewRows; ++r) {
    const std::uint8_t* chars = term.screen->chars[r - 1].data();
    const std::uint8_t* attrs = term.screen->attrs[r - 1].data();
    std::uint16_t* shown = term.shadow[r - 1];
    for (int c = 1; c <= term.viewCols; ++c) {
      if (shown[c - 1] != TermCell(term, chars[c - 1], attrs[c - 1])) {
        TermPutCell(term, r, c, chars[c - 1], attrs[c - 1]);
      }
    }
  }
}

}  // namespace

void TermReset(TermState& term) {
  if (term.active && term.fd >= 0) PrintViewUp(false);
  term.active = false;
  term.fd = -1;
  term.memory = nullptr;
  term.used = 0;
  termTty.viewFd = -1;
  termTty.reshape = 0;
  term.iceColors = false;
  term.iceSource = nullptr;
  term.paletteSource = nullptr;
  term.paletteRgbSource = nullptr;
  term.palette = kTermVgaPalette;
}

void TermBegin(TermState& term, int fd, const ScreenState& screen, bool truecolor) {
  TermReset(term);
  term.fd = fd;
  term.screen = &screen;
  term.truecolor = truecolor;
  TermGuard();
  TermMeasure(term);
  // Push what the terminal showed into its scrollback rather than erase it.
  char* p = TermText(TermReserve(term, 600), "\033[0m\033[r");
  p = TermPosition(p, term.termRows, 1);
  const int lines = term.termRows < 500 ? term.termRows : 500;
  for (int i = 0; i < lines; ++i) *p++ = '\n';
  TermCommit(term, p);
  term.active = true;
  termTty.viewFd = fd;
  // Messages meanwhile wait below the picture.
  PrintViewUp(true);
  TermShape(term);
  TermRefresh(term);
}

void TermAttachMemory(TermState& term, std::string* target, int rows, int cols,
                      const ScreenState& screen) {
  TermReset(term);
  term.memory = target;
  term.screen = &screen;
  term.lineFeed = 1;
  term.termRows = rows;
  term.termCols = cols;
  term.active = true;
  TermShape(term);
}

void TermRefresh(TermState& term) {
  if (!term.active) return;
  TermDraw(term);
  TermFlush(term);
}

namespace {

// The last row of the view that shows something: a glyph, or a background
// other than black; 0 when every row is blank.
int TermLastShownRow(const TermState& term) {
  for (int r = term.viewRows; r >= 1; --r) {
    for (int c = 1; c <= term.viewCols; ++c) {
      const std::uint8_t ch = term.screen->chars[r - 1][c - 1];
      if (!TermBlank(ch) || TermBgOf(term.screen->attrs[r - 1][c - 1], term.iceColors) != 0) {
        return r;
      }
    }
  }
  return 0;
}

}  // namespace

void TermEnd(TermState& term) {
  if (!term.active) return;
  TermDraw(term);
  // The picture stays as it is: the cursor goes to the row below its last
  // shown row, or to the terminal's last row when it fills the terminal,
  // without a line end that would scroll it.
  TermEmit(term, "\033[0m\033[r");
  const int row = std::min(TermLastShownRow(term) + 1, term.termRows);
  char* p = TermPosition(TermReserve(term, 32), row, 1);
  p = TermText(p, "\033[?25h");
  TermCommit(term, p);
  TermFlush(term);
  term.active = false;
  termTty.viewFd = -1;
  if (term.fd >= 0) PrintViewUp(false);
}

void TermShowAgain(TermState& term) {
  if (term.screen == nullptr || (term.fd < 0 && term.memory == nullptr)) return;
  term.active = true;
  termTty.viewFd = term.fd;
  TermShape(term);
  TermEnd(term);
}
