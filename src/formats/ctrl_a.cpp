#include "ctrl_a.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "console/console.h"

namespace {

constexpr char kCtrlA = 0x01;

// Synchronet's BLINK bit: bit 7 of the attribute, unless the bright
// background flag set it there.
bool CtrlABlink(const Interpreter& ip, const FormatState& fs) {
  return fs.bgBright ? fs.blinkUnder : (FormatAttr(ip) & 0x80) != 0;
}

// Sets `attr` with the flag dropped: bit 7 is then the BLINK bit alone.
void CtrlADropFlag(Interpreter& ip, FormatState& fs, std::uint8_t attr) {
  if (fs.bgBright) attr = static_cast<std::uint8_t>((attr & 0x7F) | (fs.blinkUnder ? 0x80 : 0));
  fs.bgBright = false;
  FormatSetAttr(ip, attr);
}

// A whole attribute, the flag dropped, as Synchronet's attr() sets one.
void CtrlAWhole(Interpreter& ip, FormatState& fs, std::uint8_t attr) {
  fs.bgBright = false;
  FormatSetAttr(ip, attr);
}

// "Normal": grey on black (Synchronet's attr(LIGHTGRAY)).
void CtrlANormal(Interpreter& ip, FormatState& fs) { CtrlAWhole(ip, fs, 0x07); }

void CtrlAPush(const Interpreter& ip, FormatState& fs) {
  if (fs.depth == kFormatStackDepth) return;  // a full stack takes no more
  fs.stack[fs.depth++] = static_cast<std::uint16_t>(FormatAttr(ip) | (fs.bgBright ? 0x100 : 0) |
                                                    (fs.blinkUnder ? 0x200 : 0));
}

void CtrlAPop(Interpreter& ip, FormatState& fs) {
  if (fs.depth > 0) {
    const std::uint16_t saved = fs.stack[--fs.depth];
    fs.bgBright = (saved & 0x100) != 0;
    fs.blinkUnder = (saved & 0x200) != 0;
    FormatSetAttr(ip, static_cast<std::uint8_t>(saved));
    return;
  }
  const std::uint8_t attr = FormatAttr(ip);
  if ((attr & 0x78) != 0 || CtrlABlink(ip, fs)) CtrlANormal(ip, fs);
}

// ^A? : a blank line, where the row above the cursor holds something.
bool CtrlARowAboveHasText(const Interpreter& ip) {
  const int above = ScreenRow(ip.screen) - 1;
  if (above < 1) return false;
  for (std::uint8_t c : ip.screen.chars[above - 1]) {
    if (c != ' ' && c != 0) return true;
  }
  return false;
}

// What a Ctrl-A code does.
enum class CtrlAOp : std::uint8_t {
  kNone,         // nothing on the screen
  kForeground,   // bits 0-2 := value, the flag dropped
  kBackground,   // bits 4-6 := value
  kHigh,         // bit 3 on
  kBlink,        // bit 7 on: blinking
  kBrightBack,   // bit 7 on, as the bright background flag
  kNormal,       // grey on black
  kWhole,        // the whole attribute := value, the flag dropped
  kPush,         // the attribute onto the stack
  kPop,          // the attribute off the stack
  kNormalIfSet,  // normal where blinking or a background is on
  kClear,        // clear the screen
  kHome,         // cursor to (1, 1)
  kEraseLine,    // erase to the end of the line
  kEraseScreen,  // erase to the end of the screen
  kLeft,         // cursor left 1
  kDown,         // cursor down 1, the column kept
  kCarriage,     // CR
  kNewLine,      // a new line unless at column 1
  kBlankLine,    // the same, then a blank line under a line with text
  kCharacter,    // a ^A character
  kStop,         // the end of the display
};

struct CtrlACodeRow {
  char code;
  bool eitherCase;  // the lower case letter is the same code
  CtrlAOp op;
  std::uint8_t value;
};

// The codes Synchronet's display reads after ^A. Every byte not here (^A8
// ^A9, ^AX rainbow, ^A\ continuation, ^Af blink font, ^Az, pauses, delays,
// the time and date, access conditions) does nothing on the screen.
constexpr CtrlACodeRow kCtrlACodes[] = {
    {'K', true, CtrlAOp::kForeground, 0},  // black
    {'B', true, CtrlAOp::kForeground, 1},  // blue
    {'G', true, CtrlAOp::kForeground, 2},  // green
    {'C', true, CtrlAOp::kForeground, 3},  // cyan
    {'R', true, CtrlAOp::kForeground, 4},  // red
    {'M', true, CtrlAOp::kForeground, 5},  // magenta
    {'Y', true, CtrlAOp::kForeground, 6},  // brown ("yellow")
    {'W', true, CtrlAOp::kForeground, 7},  // grey ("white")
    // Backgrounds, the digits in ANSI order.
    {'0', false, CtrlAOp::kBackground, 0}, {'1', false, CtrlAOp::kBackground, 4},
    {'2', false, CtrlAOp::kBackground, 2}, {'3', false, CtrlAOp::kBackground, 6},
    {'4', false, CtrlAOp::kBackground, 1}, {'5', false, CtrlAOp::kBackground, 5},
    {'6', false, CtrlAOp::kBackground, 3}, {'7', false, CtrlAOp::kBackground, 7},
    {'H', true, CtrlAOp::kHigh, 0},          // high intensity
    {'F', false, CtrlAOp::kHigh, 0},         // blink font; without one, high intensity
    {'I', true, CtrlAOp::kBlink, 0},         // blink
    {'E', true, CtrlAOp::kBrightBack, 0},    // bright background
    {'N', true, CtrlAOp::kNormal, 0},        // normal
    {'U', false, CtrlAOp::kWhole, 0x0A},     // user theme, high
    {'u', false, CtrlAOp::kWhole, 0x02},     // user theme, low
    {'V', false, CtrlAOp::kWhole, 0x0F},     // mnemonic, high
    {'v', false, CtrlAOp::kWhole, 0x02},     // mnemonic, low
    {'+', false, CtrlAOp::kPush, 0},         // push the attribute
    {'-', false, CtrlAOp::kPop, 0},          // pop it
    {'_', false, CtrlAOp::kNormalIfSet, 0},  // normal where blink or a background is on
    {'L', true, CtrlAOp::kClear, 0},         // clear the screen
    {'\'', false, CtrlAOp::kHome, 0},        // home
    {'`', false, CtrlAOp::kHome, 0},         // home (a hot-spot before a key: CtrlACodeAt)
    {'>', false, CtrlAOp::kEraseLine, 0},    // clear to end of line
    {'J', true, CtrlAOp::kEraseScreen, 0},   // clear to end of screen
    {'<', false, CtrlAOp::kLeft, 0},         // non-destructive backspace
    {']', false, CtrlAOp::kDown, 0},         // line feed
    {'[', false, CtrlAOp::kCarriage, 0},     // carriage return
    {'/', false, CtrlAOp::kNewLine, 0},      // new line unless at column 1
    {'?', false, CtrlAOp::kBlankLine, 0},    // blank line
    {'A', true, CtrlAOp::kCharacter, 0},     // a ^A character
    {'Z', false, CtrlAOp::kStop, 0},         // end of the display
};

// The table by byte.
struct CtrlAByByte {
  CtrlAOp op[128] = {};
  std::uint8_t value[128] = {};
  constexpr CtrlAByByte() {
    for (const CtrlACodeRow& row : kCtrlACodes) {
      const auto code = static_cast<unsigned char>(row.code);
      op[code] = row.op;
      value[code] = row.value;
      if (row.eitherCase) {
        op[code + 32] = row.op;
        value[code + 32] = row.value;
      }
    }
  }
};
constexpr CtrlAByByte kCtrlAByByte;

}  // namespace

void CtrlACode(Interpreter& ip, FormatState& fs, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) {  // cursor right byte - 127
    FormatCursorRight(ip, byte - 127);
    return;
  }
  const std::uint8_t attr = FormatAttr(ip);
  const std::uint8_t value = kCtrlAByByte.value[byte];
  switch (kCtrlAByByte.op[byte]) {
    case CtrlAOp::kNone: break;
    case CtrlAOp::kForeground:
      CtrlADropFlag(ip, fs, static_cast<std::uint8_t>((attr & 0xF8) | value));
      break;
    case CtrlAOp::kBackground:
      FormatSetAttr(ip, static_cast<std::uint8_t>((attr & 0x8F) | value << 4));
      break;
    case CtrlAOp::kHigh: FormatSetAttr(ip, attr | 0x08); break;
    case CtrlAOp::kBlink:
      if (fs.bgBright) fs.blinkUnder = true;
      FormatSetAttr(ip, attr | 0x80);
      break;
    case CtrlAOp::kBrightBack:  // bit 7, remembered as a flag
      if (!fs.bgBright) fs.blinkUnder = (attr & 0x80) != 0;
      fs.bgBright = true;
      FormatSetAttr(ip, attr | 0x80);
      break;
    case CtrlAOp::kNormal: CtrlANormal(ip, fs); break;
    case CtrlAOp::kWhole: CtrlAWhole(ip, fs, value); break;
    case CtrlAOp::kPush: CtrlAPush(ip, fs); break;
    case CtrlAOp::kPop: CtrlAPop(ip, fs); break;
    case CtrlAOp::kNormalIfSet:
      if ((attr & 0x70) != 0 || CtrlABlink(ip, fs)) CtrlANormal(ip, fs);
      break;
    case CtrlAOp::kClear: ClearControl(ip); break;
    case CtrlAOp::kHome: CursorHome(ip); break;
    case CtrlAOp::kEraseLine: FormatEraseLine(ip); break;
    case CtrlAOp::kEraseScreen: FormatEraseToEnd(ip); break;
    case CtrlAOp::kLeft: CursorLeft(ip, ""); break;
    case CtrlAOp::kDown: CursorDown(ip, ""); break;
    case CtrlAOp::kCarriage: FormatDraw(ip, "\r"); break;
    case CtrlAOp::kNewLine:
      if (ScreenColumn(ip.screen) > 1) FormatNewLine(ip);
      break;
    case CtrlAOp::kBlankLine:
      if (ScreenColumn(ip.screen) > 1) FormatNewLine(ip);
      if (CtrlARowAboveHasText(ip)) FormatNewLine(ip);
      break;
    case CtrlAOp::kCharacter: FormatDraw(ip, "\x01"); break;
    case CtrlAOp::kStop: fs.stopped = true; break;
  }
}

namespace {

// ^A" : a file's contents shown here; the name (printable bytes up to a \ or
// /, 255 at most) is passed over, the file never read. Returns the code's length.
std::size_t CtrlAInclude(std::string_view rest, bool last) {
  std::size_t n = 2;
  while (n < rest.size() && n - 2 < 255) {
    const auto c = static_cast<unsigned char>(rest[n]);
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '/') return n;
    ++n;
  }
  return n < rest.size() || n - 2 == 255 || last ? n : 0;
}

// The printed length of a @CENTER@ line: its bytes less Ctrl-A codes (^AA
// draws one) and escape sequences.
int CtrlAPrintedLength(std::string_view text) {
  int length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == kCtrlA && i + 1 < text.size()) {
      length += text[++i] == 'A' || text[i] == 'a' ? 1 : 0;
    } else if (c == 0x1B) {
      while (i + 1 < text.size() && !std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++i;
      ++i;
    } else if (c >= 0x20 && c != 0x7F) {
      ++length;
    }
  }
  return length;
}

std::size_t CtrlADecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last);

// @CENTER@ and the rest of its line: centred, its codes decoded, then a new
// line; the line end after it is taken too. 0 while the line end is still to come.
std::size_t CtrlACenter(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  constexpr std::size_t kCode = 8;  // "@CENTER@"
  std::size_t end = rest.find_first_of("\r\n", kCode);
  if (end == std::string_view::npos) {
    if (!last && rest.size() < kFormatCodeMax) return 0;
    end = std::min(rest.size(), kFormatCodeMax);
  }
  std::string_view text = rest.substr(kCode, end - kCode);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t taken = end;
  if (taken < rest.size() && rest[taken] == '\r') ++taken;
  if (taken < rest.size() && rest[taken] == '\n') ++taken;
  if (!last && taken == rest.size() && rest[taken - 1] == '\r' && taken < kFormatCodeMax) {
    return 0;  // a LF may follow the CR
  }
  FormatDraw(ip, "\r");
  const int length = CtrlAPrintedLength(text);
  if (length < ip.screen.columns) FormatCursorRight(ip, (ip.screen.columns - length) / 2);
  CtrlADecode(ip, fs, text, true);
  fs.skipLineEnds = false;  // the line's own end is taken here
  if (!fs.stopped) FormatNewLine(ip);
  return taken;
}

// The @-codes with a screen operation, and those that do nothing here. An
// action returns false when its argument is not what the code takes: the
// code is then drawn as written.
struct CtrlAAtAction {
  std::string_view name;  // the name, or its first part up to and with ":"
  bool (*act)(Interpreter& ip, FormatState& fs, std::string_view arg);
};

bool AtNothing(Interpreter&, FormatState&, std::string_view) { return true; }

// One number, 0-99, for a move.
template <void (*kMove)(Interpreter&, int)>
bool AtMove(Interpreter& ip, FormatState&, std::string_view arg) {
  const int n = FormatNumber(arg, 99);
  if (n >= 0) kMove(ip, n);
  return n >= 0;
}

bool AtGotoXy(Interpreter& ip, FormatState&, std::string_view arg) {
  const std::size_t comma = arg.find(',');
  if (comma == std::string_view::npos) return false;
  const int x = FormatNumber(arg.substr(0, comma), 99);
  const int y = FormatNumber(arg.substr(comma + 1), 99);
  if (x < 0 || y < 0) return false;
  FormatCursorTo(ip, y, x);  // x is the column, y the row
  return true;
}

bool AtFill(Interpreter& ip, FormatState&, std::string_view arg) {
  // The text again and again while the cursor stands before the last column.
  for (int i = 0; i < ip.screen.columns && ip.screen.col < ip.screen.columns; ++i) FormatDraw(ip, arg);
  return true;
}

bool AtCtrlA(Interpreter& ip, FormatState& fs, std::string_view arg) {
  for (char c : arg) CtrlACode(ip, fs, c);
  return true;
}

constexpr CtrlAAtAction kCtrlAAtCodes[] = {
    {"CLS", [](Interpreter& ip, FormatState&, std::string_view) { ClearControl(ip); return true; }},
    {"EOF", [](Interpreter&, FormatState& fs, std::string_view) { return fs.stopped = true; }},
    {"HOME", [](Interpreter& ip, FormatState&, std::string_view) { CursorHome(ip); return true; }},
    {"CLR2EOL", [](Interpreter& ip, FormatState&, std::string_view) { FormatEraseLine(ip); return true; }},
    {"CLREOL", [](Interpreter& ip, FormatState&, std::string_view) { FormatEraseLine(ip); return true; }},
    {"CLR2EOS", [](Interpreter& ip, FormatState&, std::string_view) { FormatEraseToEnd(ip); return true; }},
    {"CRLF", [](Interpreter& ip, FormatState&, std::string_view) { FormatNewLine(ip); return true; }},
    {"PUSHXY", [](Interpreter& ip, FormatState&, std::string_view) { SavePosition(ip); return true; }},
    {"POPXY", [](Interpreter& ip, FormatState&, std::string_view) { RestorePosition(ip); return true; }},
    {"UP:", AtMove<FormatCursorUp>},        // cursor up n
    {"DOWN:", AtMove<FormatCursorDown>},    // cursor down n
    {"LEFT:", AtMove<FormatCursorLeft>},    // cursor left n
    {"RIGHT:", AtMove<FormatCursorRight>},  // cursor right n
    {"GOTOXY:", AtGotoXy},                  // cursor to column x, row y
    {"POS:", AtMove<FormatBlanksTo>},       // blanks up to column n
    {"FILL:", AtFill},                      // a text repeated to the last column
    {"!", AtCtrlA},                         // each character a Ctrl-A code
    // Hot-spots, access conditions (taken as passed), wrapping and pauses.
    {"HOT", AtNothing}, {"HOT:", AtNothing}, {"SYSONLY", AtNothing}, {"IFSEC", AtNothing},
    {"ELSE", AtNothing}, {"ENDIF", AtNothing}, {"WRAP", AtNothing}, {"WORDWRAP", AtNothing},
    {"TRUNCATE", AtNothing}, {"PAUSE", AtNothing}, {"MORE", AtNothing}, {"POFF", AtNothing},
    {"PON", AtNothing}, {"NOSTOP", AtNothing}, {"DELAY:", AtNothing}, {"WAIT:", AtNothing},
};

// A name matches a row whole, or by its first part where the row's name ends
// in ":" or is "!" or "IFSEC" (IFSEC20, IFSEC>=50 ...).
bool CtrlAAtMatch(std::string_view rowName, std::string_view name, std::string_view& arg) {
  const bool prefix = rowName.back() == ':' || rowName == "!" || rowName == "IFSEC";
  if (prefix) return FormatStartsWith(name, rowName, arg);
  arg = {};
  return name == rowName;
}

// Past the CR and LF bytes at `at` in `bytes`: where they end, and whether
// they reach the end of the bytes (the next bytes may begin with more).
std::size_t CtrlAPastLineEnds(FormatState& fs, std::string_view bytes, std::size_t at) {
  const std::size_t end = std::min(bytes.find_first_not_of("\r\n", at), bytes.size());
  fs.skipLineEnds = end == bytes.size();
  return end;
}

// @CLEAR@: clear the screen; the CR and LF bytes right after it are dropped,
// here and, where they reach the end of `rest`, at the start of the next bytes.
std::size_t CtrlAClear(Interpreter& ip, FormatState& fs, std::string_view rest, std::size_t size) {
  ClearControl(ip);
  return CtrlAPastLineEnds(fs, rest, size);
}

// An @-code: one of the table's, @CLEAR@, @CENTER@, or another name
// (variables, includes, menus) drawn as written.
std::size_t CtrlAAtCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  std::string_view name;
  const std::size_t size = FormatAtCode(ip, rest, last, name);
  if (name.empty()) return size;
  if (name == "CLEAR") return CtrlAClear(ip, fs, rest, size);
  if (name == "CENTER") return CtrlACenter(ip, fs, rest, last);
  for (const CtrlAAtAction& code : kCtrlAAtCodes) {
    std::string_view arg;
    if (CtrlAAtMatch(code.name, name, arg) && code.act(ip, fs, arg)) return size;
  }
  return FormatMacro(ip, fs, rest.substr(0, size));
}

// The codes that read more than ^A and one byte, or none: NUL, FF, @, and
// ^A before the end, a NUL, a file's name or a hot-spot. Apart from the
// common codes, so that those take no part of this one's work.
[[gnu::noinline]] std::size_t CtrlAOtherCode(Interpreter& ip, FormatState& fs,
                                             std::string_view rest, bool last) {
  switch (rest[0]) {
    case '\0': fs.stopped = true; return 1;      // the display's text ends
    case '\f': ClearControl(ip); return 1;       // FF: clear screen
    case '@': return CtrlAAtCode(ip, fs, rest, last);
    default: break;
  }
  if (rest.size() < 2) {
    if (!last) return 0;
    FormatDraw(ip, "\x01");  // a ^A at the very end is a character
    return 1;
  }
  const char c = rest[1];
  if (c == '\0') {  // ^A before the NUL that ends the text is a character
    FormatDraw(ip, "\x01");
    return 1;
  }
  if (c == '"') {  // print a file: the name is passed over
    return CtrlAInclude(rest, last);
  }
  if (c == '~') return 2;  // a hot-spot: its key is shown as the next byte
  // ^A`: a hot-spot before a key of 0x20 and up, else home.
  if (rest.size() < 3 && !last) return 0;
  if (rest.size() < 3 || static_cast<unsigned char>(rest[2]) < 0x20) CursorHome(ip);
  return 2;
}

// ^A and its byte, or a byte that is a code alone (NUL, FF, @).
std::size_t CtrlACodeAt(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  if (rest[0] == kCtrlA && rest.size() >= 2) {
    const char c = rest[1];
    if (c != '\0' && c != '"' && c != '~' && c != '`') {
      CtrlACode(ip, fs, c);
      return 2;
    }
  }
  return CtrlAOtherCode(ip, fs, rest, last);
}

constexpr FormatSpecials kCtrlASpecials = FormatSpecialsOf(std::string_view("\x01\0\f@", 4));

std::size_t CtrlADecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  const std::size_t skipped = fs.skipLineEnds ? CtrlAPastLineEnds(fs, bytes, 0) : 0;
  return skipped + FormatDecodeText(ip, fs, bytes.substr(skipped), last, kCtrlASpecials, CtrlACodeAt);
}

// The characters that make ^A a Ctrl-A code for the count: letters,
// digits and the punctuation Synchronet gives a meaning; not a blank, so
// a lone smiley does not count.
constexpr bool CtrlAIsCodeCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string_view("+-_<>[]'`/\\?,;.!@#$%^&*()\"~").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

FormatCodeSeen CtrlACountAt(std::string_view text, std::size_t at) {
  return CtrlAIsCodeCharacter(static_cast<unsigned char>(text[at + 1])) ? FormatCodeSeen::kCode
                                                                        : FormatCodeSeen::kNone;
}

}  // namespace

const FormatRules kCtrlARules = {
    .endsAtCtrlZ = true,
    .startAttr = 0x07,
    .decode = CtrlADecode,
    .countStarts = "\x01",
    .countAt = CtrlACountAt,
};
