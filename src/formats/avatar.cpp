#include "avatar.h"

#include <algorithm>

#include "console/console.h"

namespace {

constexpr char kClear = 0x0C;   // ^L
constexpr char kRepeat = 0x19;  // ^Y
constexpr char kCommand = 0x16; // ^V
constexpr char kEnd = 0x1A;     // ^Z

// The attribute Avatar starts with and ^L sets: cyan on black.
constexpr std::uint8_t kAvatarDefault = 0x03;

std::uint8_t Byte(std::string_view rest, std::size_t at) {
  return static_cast<std::uint8_t>(rest[at]);
}

// A byte repeated or filled in: 26 and 27 would end the input or open a
// sequence, so they are drawn as blanks.
char AvatarDrawn(char c) { return c == 0x1A || c == 0x1B ? ' ' : c; }

// ^V^L and ^V^M: `rows` rows of `cols` cells from the cursor filled with `c`
// in the current attribute, none past column 80 nor below row 24 after the
// first; the cursor returns.
void AvatarFill(Interpreter& ip, char c, int rows, int cols) {
  const int row = ScreenRow(ip.screen);
  const int col = ScreenColumn(ip.screen);
  const int width = std::min(cols, ip.screen.columns + 1 - col);
  for (int i = 0; i < rows; ++i) {
    if (i > 0) FormatCursorTo(ip, std::min(row + i, ip.screen.rows - 1), col);
    if (width > 0) FormatRepeat(ip, c, static_cast<std::size_t>(width));
  }
  FormatCursorTo(ip, row, col);
}

// The bytes a ^V command takes after its command byte, or -1 for a command
// Avatar has not.
int AvatarParameters(std::uint8_t command) {
  switch (command) {
    case 0x01: return 1;  // ^A a: attribute
    case 0x08: return 2;  // ^H r c: cursor to
    case 0x0A:            // ^J n t l b r: scroll up
    case 0x0B: return 5;  // ^K n t l b r: scroll down
    case 0x0C: return 3;  // ^L a l c: clear area
    case 0x0D: return 4;  // ^M a ch l c: fill area
    case 0x19: return 1;  // ^Y k ...: pattern (then k bytes and a count)
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x09: case 0x0E:
      return 0;
    default: return -1;
  }
}

// ^V and its command at the start of `rest`, the parameters complete (their
// count is AvatarParameters').
void AvatarRunCommand(Interpreter& ip, std::string_view rest) {
  const std::uint8_t attr = FormatAttr(ip);
  switch (Byte(rest, 1)) {
    case 0x01: FormatSetAttr(ip, Byte(rest, 2) & 0x7F); break;       // ^A: attribute, no blink
    case 0x02: FormatSetAttr(ip, attr | 0x80); break;                // ^B: blink on
    case 0x03: CursorUp(ip, ""); break;                              // ^C: up
    case 0x04: CursorDown(ip, ""); break;                            // ^D: down
    case 0x05: CursorLeft(ip, ""); break;                            // ^E: left
    case 0x06: CursorRight(ip, ""); break;                           // ^F: right
    case 0x07: FormatEraseLine(ip); break;                           // ^G: clear to end of line
    case 0x08: FormatCursorTo(ip, Byte(rest, 2), Byte(rest, 3)); break;  // ^H: cursor to
    case 0x0A: case 0x0B: break;                                        // ^J ^K: scroll an area
    case 0x0C:                                                          // ^L: clear an area
      FormatSetAttr(ip, Byte(rest, 2) & 0x7F);
      AvatarFill(ip, ' ', Byte(rest, 3), Byte(rest, 4));
      break;
    case 0x0D:                                                          // ^M: fill an area
      FormatSetAttr(ip, Byte(rest, 2));
      AvatarFill(ip, AvatarDrawn(rest[3]), Byte(rest, 4), Byte(rest, 5));
      break;
    case 0x19: {                                                        // ^Y: a pattern n times
      const std::size_t k = Byte(rest, 2);
      char pattern[255];
      for (std::size_t i = 0; i < k; ++i) pattern[i] = AvatarDrawn(rest[3 + i]);
      for (int n = Byte(rest, 3 + k); n > 0 && k > 0; --n) FormatDraw(ip, std::string_view(pattern, k));
      break;
    }
    default: break;  // ^I insert mode, ^N delete: no counterpart
  }
}

std::size_t AvatarCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  switch (rest[0]) {
    case kEnd: fs.stopped = true; return 1;  // ^Z outside a command's parameters
    case kClear:                             // clear, attribute back to the default
      ClearControl(ip);
      FormatSetAttr(ip, kAvatarDefault);
      return 1;
    case kRepeat:  // ^Y c n: c, n times
      if (rest.size() < 3) break;
      FormatRepeat(ip, AvatarDrawn(rest[1]), Byte(rest, 2));
      return 3;
    case kCommand: {  // ^V and a command
      if (rest.size() < 2) break;
      const int parameters = AvatarParameters(Byte(rest, 1));
      if (parameters < 0) return 1;  // no command: the ^V is dropped, its byte read as plain
      std::size_t size = 2 + static_cast<std::size_t>(parameters);
      if (Byte(rest, 1) == 0x19) {  // the pattern's length is its first parameter
        if (rest.size() < 3) break;
        size += Byte(rest, 2) + 1u;
      }
      if (rest.size() < size) break;
      AvatarRunCommand(ip, rest);
      return size;
    }
    default:  // no code of Avatar's: a character
      FormatDraw(ip, rest.substr(0, 1));
      return 1;
  }
  // Cut off by the end of the bytes: more may come; at the input's end the
  // unfinished command does nothing.
  return last ? rest.size() : 0;
}

constexpr char kAvatarCodes[] = {kClear, kRepeat, kCommand, kEnd};
constexpr FormatSpecials kAvatarSpecials =
    FormatSpecialsOf(std::string_view(kAvatarCodes, sizeof kAvatarCodes));

std::size_t AvatarDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  return FormatDecodeText(ip, fs, bytes, last, kAvatarSpecials, AvatarCode);
}

// For the count: ^V and a command byte 0x01-0x0E or 0x19.
FormatCodeSeen AvatarCountAt(std::string_view text, std::size_t at) {
  const std::uint8_t next = Byte(text, at + 1);
  return (next >= 0x01 && next <= 0x0E) || next == 0x19 ? FormatCodeSeen::kCode
                                                         : FormatCodeSeen::kNone;
}

}  // namespace

const FormatRules kAvatarRules = {
    .endsAtCtrlZ = false,
    .startAttr = kAvatarDefault,
    .decode = AvatarDecode,
    .countStarts = "\x16",
    .countAt = AvatarCountAt,
};
