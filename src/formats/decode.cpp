#include "decode.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/console.h"

namespace {

constexpr char kEsc = 0x1B;

// A letter ends an escape sequence, as the interpreter's collector has it.
constexpr bool IsFinalLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes of `bytes` up to and including the first letter; all of them
// when there is none.
std::size_t SequenceRest(std::string_view bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && !IsFinalLetter(static_cast<unsigned char>(bytes[n]))) ++n;
  return n < bytes.size() ? n + 1 : n;
}

// A parameter text of one number, for the interpreter's handlers.
struct NumberText {
  char text[16];
  std::size_t size;
  explicit NumberText(int n) {
    size = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text);
  }
  std::string_view view() const { return std::string_view(text, size); }
};

// The rest of an open sequence, `n` bytes, to the interpreter; in a format
// whose input the reader does not end at byte 26, a 26 among them ends it.
void SequenceOn(Interpreter& ip, FormatState& fs, std::string_view bytes) {
  if (!fs.rules->endsAtCtrlZ) {
    if (const std::size_t end = bytes.find('\x1a'); end != std::string_view::npos) {
      bytes = bytes.substr(0, end);
      fs.stopped = true;
    }
  }
  ProcessChars(ip, bytes);
}

}  // namespace

std::size_t FormatDecodeText(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last,
                             const FormatSpecials& specials, FormatCodeFn code) {
  std::size_t at = 0;
  while (at < bytes.size() && !fs.stopped) {
    if (InterpreterInSequence(ip)) {
      const std::size_t n = SequenceRest(bytes.substr(at));
      SequenceOn(ip, fs, bytes.substr(at, n));
      at += n;
      continue;
    }
    std::size_t plain = at;
    while (plain < bytes.size() && !specials[static_cast<unsigned char>(bytes[plain])] &&
           bytes[plain] != kEsc) {
      ++plain;
    }
    if (plain > at) {
      ProcessChars(ip, bytes.substr(at, plain - at));
      at = plain;
      continue;
    }
    if (bytes[at] == kEsc) {
      // The whole sequence at once where it ends here; else the interpreter
      // keeps it open and the next bytes come to the branch above.
      const std::size_t n = 1 + SequenceRest(bytes.substr(at + 1));
      SequenceOn(ip, fs, bytes.substr(at, n));
      at += n;
      continue;
    }
    const std::size_t n = code(ip, fs, bytes.substr(at), last);
    if (n == 0) return at;
    at += n;
  }
  // What follows a code that ended the input is not read.
  return fs.stopped ? bytes.size() : at;
}

void FormatRepeat(Interpreter& ip, char c, std::size_t count) {
  char copies[255];
  count = std::min(count, sizeof copies);
  std::memset(copies, c, count);
  ProcessChars(ip, std::string_view(copies, count));
}

void FormatCursorUp(Interpreter& ip, int n) { CursorUp(ip, NumberText(n).view()); }
void FormatCursorDown(Interpreter& ip, int n) { CursorDown(ip, NumberText(n).view()); }
void FormatCursorRight(Interpreter& ip, int n) { CursorRight(ip, NumberText(n).view()); }
void FormatCursorLeft(Interpreter& ip, int n) { CursorLeft(ip, NumberText(n).view()); }

void FormatCursorTo(Interpreter& ip, int row, int col) {
  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenColumns);
  char text[16];
  char* p = std::to_chars(text, text + 4, row).ptr;
  *p++ = ';';
  p = std::to_chars(p, text + sizeof text, col).ptr;
  CursorPosition(ip, std::string_view(text, static_cast<std::size_t>(p - text)));
}

void FormatBlanksTo(Interpreter& ip, int col) {
  const int from = ScreenColumn(ip.screen);
  const int to = std::min(col, kScreenColumns + 1);
  if (to > from) FormatRepeat(ip, ' ', static_cast<std::size_t>(to - from));
}

void FormatEraseToEnd(Interpreter& ip) {
  const int row = ScreenRow(ip.screen);
  const int col = ScreenColumn(ip.screen);
  EraseInLine(ip, "");
  for (int r = row + 1; r <= kScreenRows; ++r) {
    FormatCursorTo(ip, r, 1);
    EraseInLine(ip, "2");
  }
  FormatCursorTo(ip, row, col);
}

int FormatNumber(std::string_view digits, int cap) {
  if (digits.empty() || digits.size() > 9) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return std::min(n, cap);
}

FormatAtScan FormatAtName(std::string_view rest, bool last, std::string_view& name) {
  std::size_t n = 1;
  while (n < rest.size() && n <= kFormatAtNameMax + 1) {
    const auto c = static_cast<unsigned char>(rest[n]);
    if (c == '@') {
      if (n == 1 || (rest[1] >= '0' && rest[1] <= '9')) return FormatAtScan::kNone;
      name = rest.substr(1, n - 1);
      return FormatAtScan::kName;
    }
    if (c < 0x21 || c > 0x7E) return FormatAtScan::kNone;
    ++n;
  }
  if (n > kFormatAtNameMax + 1 || last) return FormatAtScan::kNone;
  if (n > 1 && rest[1] >= '0' && rest[1] <= '9') return FormatAtScan::kNone;
  return FormatAtScan::kMore;
}

std::size_t FormatMacro(Interpreter& ip, FormatState& fs, std::string_view code) {
  if (fs.macros++ == 0) {
    fs.macroShownSize = std::min(code.size(), kFormatMacroShown);
    std::memcpy(fs.macroShown, code.data(), fs.macroShownSize);
  }
  ProcessChars(ip, code);
  return code.size();
}
