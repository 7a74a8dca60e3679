#include "console/terminal.h"

#include "common/fd_write.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

TermState term;

namespace {

// Code page 437 as Unicode code points: the text-mode glyphs of 0x01-0x1F and
// 0x7F instead of control codes; 0 is a blank cell.
constexpr std::uint16_t kTermCodePoints[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<TermGlyph, 256> TermBuildGlyphs() {
  std::array<TermGlyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    const unsigned cp = kTermCodePoints[i];
    TermGlyph& g = glyphs[i];
    if (cp < 0x80) {
      g = {1, {static_cast<char>(cp), 0, 0}};
    } else if (cp < 0x800) {
      g = {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
    } else {
      g = {3,
           {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))}};
    }
  }
  return glyphs;
}

}  // namespace

constexpr std::array<TermGlyph, 256> kTermGlyphs = TermBuildGlyphs();

namespace {

// The console's colour numbers (blue is 1, red 4) as SGR colour numbers
// (red is 1, blue 4).
constexpr int kTermSgrColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The classic VGA text palette; colour 6 is brown, not dark yellow.
constexpr std::uint8_t kTermPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Leaves the terminal usable whatever state a drawing was cut off in: CAN
// ends any sequence in flight.
constexpr char kTermSignalReset[] = "\x18\033[0m\033[r\033[25;1H\r\n\033[?25h";
constexpr char kTermTintReset[] = "\x18\033[0m";

// The cell as the shadow keeps it: a blank shows only its background, so
// every blank of one background is the same cell. Never 0.
inline std::uint16_t TermCell(std::uint8_t c, std::uint8_t a) {
  if (c == 0 || c == ' ') return static_cast<std::uint16_t>(' ' | ((a & 0x70) << 8));
  return static_cast<std::uint16_t>(c | (a << 8));
}

inline bool TermBlank(std::uint8_t c) { return c == 0 || c == ' '; }

char* TermNumber(char* p, unsigned n) {
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

char* TermText(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

char* TermRgb(char* p, int lead, int color) {
  p = TermNumber(p, static_cast<unsigned>(lead));
  p = TermText(p, ";2");
  for (int i = 0; i < 3; ++i) {
    *p++ = ';';
    p = TermNumber(p, kTermPalette[color][i]);
  }
  return p;
}

// Writes into `p` (room for 48 bytes) the SGR change from the colours in
// (fg, bg, blink) to those of `attr`; nothing when they already match.
char* TermColorCodes(char* p, int& fg, int& bg, int& blink, std::uint8_t attr, bool blankOnly,
                     bool truecolor) {
  const int wantFg = attr & 15;
  const int wantBg = (attr >> 4) & 7;
  const int wantBlink = attr >> 7;
  char* start = p;
  p = TermText(p, "\033[");
  char* params = p;
  auto separate = [&] {
    if (p != params) *p++ = ';';
  };
  if (!blankOnly && fg != wantFg) {
    separate();
    if (truecolor) {
      p = TermRgb(p, 38, wantFg);
    } else {
      p = TermNumber(p, static_cast<unsigned>((wantFg < 8 ? 30 : 90) + kTermSgrColor[wantFg & 7]));
    }
    fg = wantFg;
  }
  if (bg != wantBg) {
    separate();
    if (truecolor) {
      p = TermRgb(p, 48, wantBg);
    } else {
      p = TermNumber(p, static_cast<unsigned>(40 + kTermSgrColor[wantBg]));
    }
    bg = wantBg;
  }
  if (!blankOnly && blink != wantBlink) {
    separate();
    p = TermText(p, wantBlink ? "5" : "25");
    blink = wantBlink;
  }
  if (p == params) return start;
  *p++ = 'm';
  return p;
}

// Writes the buffer out. A terminal that refuses bytes ends the view: the
// conversion itself goes on.
void TermFlush() {
  if (term.used == 0) return;
  if (term.memory != nullptr) {
    term.memory->append(term.buffer, term.used);
  } else if (!FdWriteAll(term.fd, term.buffer, term.used)) {
    term.active = false;
  }
  term.used = 0;
}

// Room for `n` more bytes at the end of the buffer.
inline char* TermReserve(std::size_t n) {
  if (term.used + n > sizeof term.buffer) TermFlush();
  return term.buffer + term.used;
}

inline void TermCommit(char* end) { term.used = static_cast<std::size_t>(end - term.buffer); }

void TermEmit(const char* text) { TermCommit(TermText(TermReserve(64), text)); }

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
int TermRewriteCost(int row, int from, int to) {
  int cost = 0;
  for (int c = from; c < to; ++c) {
    const std::uint8_t ch = term.screen->chars[row - 1][c - 1];
    const std::uint8_t at = term.screen->attrs[row - 1][c - 1];
    if (((at >> 4) & 7) != term.bg) return -1;
    if (!TermBlank(ch) && ((at & 15) != term.fg || (at >> 7) != term.blink)) return -1;
    cost += kTermGlyphs[ch].size;
  }
  return cost;
}

// Moves the terminal cursor to (row, col) by the shortest known way.
void TermMoveTo(int row, int col) {
  if (term.curRow == row && term.curCol == col) return;
  char* const out = TermReserve(64);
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
      const int cost = TermRewriteCost(row, term.curCol, col);
      if (cost >= 0 && cost < bestEnd - best) {
        char* q = out;
        for (int c = term.curCol; c < col; ++c) {
          const TermGlyph& g = kTermGlyphs[term.screen->chars[row - 1][c - 1]];
          for (int i = 0; i < g.size; ++i) *q++ = g.bytes[i];
        }
        TermCommit(q);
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
  TermCommit(out + (bestEnd - best));
  term.curRow = row;
  term.curCol = col;
}

void TermPutCell(int row, int col, std::uint8_t ch, std::uint8_t at) {
  TermMoveTo(row, col);
  char* p = TermReserve(64);
  p = TermColorCodes(p, term.fg, term.bg, term.blink, at, TermBlank(ch), term.truecolor);
  const TermGlyph& g = kTermGlyphs[ch];
  for (int i = 0; i < g.size; ++i) *p++ = g.bytes[i];
  TermCommit(p);
  term.shadow[row - 1][col - 1] = TermCell(ch, at);
  // Writing the last column leaves the terminal's wrap pending: column unknown.
  term.curCol = col == term.termCols ? 0 : col + 1;
}

void TermMeasure() {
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
void TermShape() {
  term.viewRows = term.termRows < kScreenRows ? term.termRows : kScreenRows;
  term.viewCols = term.termCols < kScreenColumns ? term.termCols : kScreenColumns;
  term.scrollBottom = term.termRows < 24 ? term.termRows : 24;
  TermEmit("\033[0m\033[?25l\033[r\033[H\033[2J");
  char* p = TermText(TermReserve(32), "\033[1;");
  p = TermNumber(p, static_cast<unsigned>(term.scrollBottom));
  *p++ = 'r';
  TermCommit(p);
  term.fg = term.bg = -1;
  term.blink = 0;
  term.curRow = term.curCol = 0;
  std::memset(term.shadow, 0, sizeof term.shadow);
  term.scrolls = term.screen->scrolls;
}

// The console's scrolls since the last refresh, done on the terminal too, so
// that scrolling art costs a line feed a row instead of a redraw.
void TermMirrorScrolls() {
  const std::uint32_t delta = term.screen->scrolls - term.scrolls;
  term.scrolls = term.screen->scrolls;
  if (delta == 0 || delta >= static_cast<std::uint32_t>(term.scrollBottom)) return;
  // The rows that come in take the background at hand; that of the last
  // scrolled-in row is the likeliest to fit.
  char* p = TermReserve(64);
  const std::uint8_t last = term.screen->attrs[23][kScreenColumns - 1];
  p = TermColorCodes(p, term.fg, term.bg, term.blink, last, true, term.truecolor);
  TermCommit(p);
  const int col = term.curRow == term.scrollBottom && term.curCol != 0 ? term.curCol : 1;
  TermMoveTo(term.scrollBottom, col);
  const int n = static_cast<int>(delta);
  p = TermReserve(32);
  for (int i = 0; i < n; ++i) *p++ = '\n';
  TermCommit(p);
  const int keep = term.scrollBottom - n;
  std::memmove(term.shadow[0], term.shadow[n], sizeof term.shadow[0] * static_cast<std::size_t>(keep));
  const std::uint16_t blank = TermCell(' ', static_cast<std::uint8_t>(term.bg << 4));
  for (int r = keep; r < term.scrollBottom; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) term.shadow[r][c] = blank;
  }
  term.curCol = term.lineFeed == 2 ? 1 : term.lineFeed == 1 ? col : 0;
}

void TermDraw() {
  if (term.reshape) {
    term.reshape = 0;
    TermMeasure();
    TermShape();
  }
  TermMirrorScrolls();
  for (int r = 1; r <= term.viewRows; ++r) {
    const std::uint8_t* chars = term.screen->chars[r - 1];
    const std::uint8_t* attrs = term.screen->attrs[r - 1];
    std::uint16_t* shown = term.shadow[r - 1];
    for (int c = 1; c <= term.viewCols; ++c) {
      if (shown[c - 1] != TermCell(chars[c - 1], attrs[c - 1])) {
        TermPutCell(r, c, chars[c - 1], attrs[c - 1]);
      }
    }
  }
}

void TermOnSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH || sig == SIGCONT) {
    term.reshape = 1;
    errno = savedErrno;
    return;
  }
  if (term.keysRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
  if (term.active && term.fd >= 0) {
    FdWriteAll(term.fd, kTermSignalReset, sizeof kTermSignalReset - 1);
  } else if (term.tinted) {
    FdWriteAll(STDOUT_FILENO, kTermTintReset, sizeof kTermTintReset - 1);
  }
  if (sig == SIGTSTP) {
    // Stop now with the terminal clean; once continued, take it back.
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    struct sigaction action {};
    action.sa_handler = TermOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    if (term.keysRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &term.raw);
    term.reshape = 1;
    errno = savedErrno;
    return;
  }
  // The default action follows once this handler returns.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = savedErrno;
}

long TermMillisSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

}  // namespace


void TermReset() {
  term.active = false;
  term.fd = -1;
  term.memory = nullptr;
  term.used = 0;
  term.reshape = 0;
  term.tinted = 0;
}

void TermBegin(int fd, const ScreenState& screen) {
  TermReset();
  term.fd = fd;
  term.screen = &screen;
  term.truecolor = TermWantsTruecolor();
  TermGuard();
  TermMeasure();
  // Push what the terminal showed into its scrollback rather than erase it.
  char* p = TermText(TermReserve(600), "\033[0m\033[r");
  p = TermPosition(p, term.termRows, 1);
  const int lines = term.termRows < 500 ? term.termRows : 500;
  for (int i = 0; i < lines; ++i) *p++ = '\n';
  TermCommit(p);
  term.active = true;
  TermShape();
  TermRefresh();
}

void TermAttachMemory(std::string* target, int rows, int cols, const ScreenState& screen) {
  TermReset();
  term.memory = target;
  term.screen = &screen;
  term.lineFeed = 1;
  term.termRows = rows;
  term.termCols = cols;
  term.active = true;
  TermShape();
}

void TermRefresh() {
  if (!term.active) return;
  TermDraw();
  TermFlush();
}

void TermEnd() {
  if (!term.active) return;
  TermDraw();
  TermEmit("\033[0m\033[r");
  char* p = TermPosition(TermReserve(32), term.viewRows, 1);
  p = TermText(p, term.lineFeed == 2 ? "\n\033[?25h" : "\r\n\033[?25h");
  TermCommit(p);
  TermFlush();
  term.active = false;
}

void TermAppendColor(std::string& out, int& fg, int& bg, int& blink, std::uint8_t attr,
                     bool blankOnly, bool truecolor) {
  char codes[64];
  char* end = TermColorCodes(codes, fg, bg, blink, attr, blankOnly, truecolor);
  out.append(codes, static_cast<std::size_t>(end - codes));
}

bool TermWantsTruecolor() {
  const char* value = std::getenv("COLORTERM");
  return value != nullptr && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

void TermTinted(bool on) {
  if (on) TermGuard();
  term.tinted = on ? 1 : 0;
}

void TermGuard() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. a background job's interrupt
    struct sigaction action {};
    action.sa_handler = TermOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

bool TermKeysRaw() {
  // A background job leaves the keyboard alone: changing its modes would stop it.
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
  if (::tcgetattr(STDIN_FILENO, &term.saved) != 0) return false;
  term.raw = term.saved;
  term.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  term.raw.c_cc[VMIN] = 1;
  term.raw.c_cc[VTIME] = 0;
  TermGuard();
  term.keysRaw = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &term.raw) != 0) {
    term.keysRaw = 0;
    return false;
  }
  return true;
}

void TermKeysRestore() {
  if (!term.keysRaw) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
  term.keysRaw = 0;
}

bool TermWaitKey(long millis) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const long left = millis - TermMillisSince(start);
    if (left <= 0) return false;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void TermKeyPrompt() {
  // Keys are neither echoed nor kept from before the prompt shows: the modes
  // change first, and whatever arrives during the short pause is discarded.
  const bool raw = TermKeysRaw();
  constexpr char kPrompt[] = "\r\nHit any key to return to system";
  FdWriteAll(STDOUT_FILENO, kPrompt, sizeof kPrompt - 1);
  struct timespec pause {0, 200000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  if (raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char key[32];
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, key, 1);
    } while (n < 0 && errno == EINTR);
    // The rest of a key that sends several bytes (an arrow key) goes too.
    for (int i = 0; n > 0 && i < 8 && TermWaitKey(30); ++i) {
      n = ::read(STDIN_FILENO, key, sizeof key);
    }
    TermKeysRestore();
  }
  FdWriteAll(STDOUT_FILENO, "\r\n", 2);
}
