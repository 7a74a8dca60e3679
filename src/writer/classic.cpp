#include "writer/classic.h"

#include <algorithm>
#include <initializer_list>

#include "console/console.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

constexpr std::string_view kLineFeedJoin = "\" + CHR$(10) + \"";

// Room a line number takes in --gw: five digits and a blank at most while
// GW-BASIC can load the program at all.
constexpr std::size_t kGwNumberRoom = 6;

bool ClassicIsGw(const Conversion& conv) { return conv.form == ProgramForm::kGw; }

// A byte written as CHR$(n) in a classic literal.
bool ClassicNeedsJoin(unsigned char c) { return c < 32 || c == 127 || c == '"'; }

// A byte the console puts in a cell.
bool ClassicIsCellByte(unsigned char c) {
  return c <= 6 || c == 8 || (c >= 14 && c <= 27) || c >= 32;
}

// Bytes GW-BASIC keeps of one statement once it is tokenized: one byte a
// keyword, two for CHR$, one to three for a number, literals as they are.
std::size_t ClassicGwTokenBytes(std::string_view s) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      const std::size_t close = s.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? s.size() : close + 1;
      bytes += end - i;
      i = end;
    } else if (c == '\'') {
      // A comment: ":", REM and the quote mark, then its text.
      bytes += 3 + (s.size() - i - 1);
      break;
    } else if ((c >= 'A' && c <= 'Z') || c == '$') {
      std::size_t end = i;
      while (end < s.size() && ((s[end] >= 'A' && s[end] <= 'Z') || s[end] == '$')) ++end;
      const std::string_view word = s.substr(i, end - i);
      bytes += word == "CHR$" ? 2 : 1;
      i = end;
    } else if (c >= '0' && c <= '9') {
      long value = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = std::min(value * 10 + (s[i] - '0'), 1000000L);
        ++i;
      }
      bytes += value < 10 ? 1 : value < 256 ? 2 : value < 32768 ? 3 : 5;
    } else {
      ++bytes;
      ++i;
    }
  }
  return bytes;
}

void ClassicEndLine(Conversion& conv) {
  ClassicState& c = conv.writer.classic;
  OutWrite(conv.out, "\r\n");
  c.longestLine = std::max(c.longestLine, c.lineBytes + 2);
  c.lineOpen = false;
}

void ClassicBeginLine(Conversion& conv) {
  ClassicState& c = conv.writer.classic;
  if (c.lineOpen) ClassicEndLine(conv);
  ++c.lines;
  c.lineBytes = 0;
  c.lineOpen = true;
  if (ClassicIsGw(conv)) {
    const std::string number = std::to_string(c.lines * 10) + " ";
    OutWrite(conv.out, number);
    c.lineBytes = number.size();
    // The link to the next line, the number, and the zero that ends the line.
    c.gwBytes += 5;
  }
}

void ClassicPlaceParts(Conversion& conv, std::initializer_list<std::string_view> parts) {
  ClassicState& c = conv.writer.classic;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  bool newLine = true;
  if (conv.allowMultiple) {
    // The default form's packing, without the empty line it leaves before
    // a long first statement.
    newLine = !c.lineOpen || conv.writer.outLineLength + size >= 78;
    conv.writer.outLineLength = newLine ? size : conv.writer.outLineLength + size;
  }
  if (newLine) {
    ClassicBeginLine(conv);
  } else {
    OutWrite(conv.out, ": ");
    c.lineBytes += 2;
    c.gwBytes += 2;
  }
  for (std::string_view part : parts) {
    if (!part.empty()) OutWrite(conv.out, part);
  }
  if (ClassicIsGw(conv)) {
    // Tokenized whole: a literal's text is no keyword.
    std::string statement;
    statement.reserve(size);
    for (std::string_view part : parts) statement += part;
    c.gwBytes += ClassicGwTokenBytes(statement);
  }
  c.lineBytes += size;
  if (!conv.allowMultiple) ClassicEndLine(conv);
}

}  // namespace

std::size_t ClassicEscapedSize(std::string_view text) {
  std::size_t size = text.size();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // " + CHR$(n) + " between two quotes, n of one to three digits.
    if (ClassicNeedsJoin(c)) size += (c < 10 ? 15 : c < 100 ? 16 : 17) - 1;
  }
  return size;
}

void ClassicAppendEscaped(TextBuffer& literal, std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!ClassicNeedsJoin(c)) {
      literal += ch;
      continue;
    }
    char join[24] = "\" + CHR$(";
    std::size_t n = 9;
    if (c >= 100) join[n++] = static_cast<char>('0' + c / 100);
    if (c >= 10) join[n++] = static_cast<char>('0' + c / 10 % 10);
    join[n++] = static_cast<char>('0' + c % 10);
    for (char tail : std::string_view(") + \"")) join[n++] = tail;
    literal += std::string_view(join, n);
  }
}

std::size_t ClassicLiteralRoom(const Conversion& conv) {
  // PRINT, the quotes and ";", the CR LF, and in --gw the number and a
  // CHR$(10) put first.
  const std::size_t fixed = 7 + 2 + 2;
  return kClassicLineMax - fixed - (ClassicIsGw(conv) ? kGwNumberRoom + kLineFeedJoin.size() : 0);
}

void ClassicPlace(Conversion& conv, std::string_view head, std::string_view body,
                  std::string_view tail) {
  ClassicPlaceParts(conv, {head, body, tail});
}

void ClassicWriteLine(Conversion& conv, std::string_view text) {
  ClassicBeginLine(conv);
  OutWrite(conv.out, text);
  conv.writer.classic.lineBytes += text.size();
  if (ClassicIsGw(conv)) conv.writer.classic.gwBytes += ClassicGwTokenBytes(text);
  ClassicEndLine(conv);
}

void ClassicEnd(Conversion& conv) {
  if (conv.writer.classic.lineOpen) ClassicEndLine(conv);
}

void ClassicPrintBegin(Conversion& conv, std::string_view text, bool fit) {
  ClassicState& c = conv.writer.classic;
  c.printFit = fit;
  c.printFromPending = ScreenPending(conv.screen);
  c.printRow = conv.screen.row;
  c.printFirstIsCell = !text.empty() && ClassicIsCellByte(static_cast<unsigned char>(text[0]));
  c.printWidth = 0;
  c.printNewline = false;
  ClassicPrintAdd(conv, text);
}

void ClassicPrintAdd(Conversion& conv, std::string_view text) {
  ClassicState& c = conv.writer.classic;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    c.printWidth += b >= 32 ? 1 : 0;
    c.printNewline = c.printNewline || b == '\n' || b == '\r';
  }
}

bool ClassicGwStartsPrint(const Conversion& conv) {
  return ClassicIsGw(conv) && ScreenPending(conv.screen) && conv.screen.row == kScreenRows;
}

bool ClassicGwLeavesOut(const Conversion& conv, std::string_view text) {
  return ClassicIsGw(conv) && text.size() == 1 && (text[0] == 30 || text[0] == 31) &&
         conv.screen.row == kScreenRows && !ScreenPending(conv.screen);
}

void ClassicPlacePrint(Conversion& conv, std::string_view literal) {
  ClassicState& c = conv.writer.classic;
  std::string_view first;
  if (ClassicIsGw(conv)) {
    // GW-BASIC's own line end before the string, where it stands in column
    // 80 (its overflow position) for the console's pending column.
    const int col = c.printFromPending ? kScreenColumns : conv.writer.pendingStartCol;
    const bool gwFits = c.printRow == kScreenRows || col == 1 || c.printNewline ||
                        static_cast<std::size_t>(col - 1) + c.printWidth <= kScreenColumns;
    // From column 80 on rows 1-24 a character wraps as the line end would.
    const bool wraps = c.printFromPending && c.printRow < kScreenRows && c.printFirstIsCell;
    if (c.printFit && gwFits && !wraps) {
      if (c.printFromPending && c.printRow < 24) {
        // A row below: where GW-BASIC stands after column 80 (overflow, or
        // already on the next row) does not matter to a LOCATE.
        ClassicPlaceParts(conv, {"LOCATE", NumberText(c.printRow + 1), ",", NumberText(1)});
      } else {
        first = kLineFeedJoin;
      }
    }
  }
  ClassicPlaceParts(conv, {"PRINT \"", first, literal, "\";"});
  c.gwOverflow = ScreenPending(conv.screen) || (c.gwOverflow && conv.screen.col == kScreenColumns);
}

bool ClassicGwLocateColumn(Conversion& conv, int col) {
  if (!ClassicIsGw(conv) || !conv.writer.classic.gwOverflow || col != kScreenColumns) return false;
  ClassicPlaceParts(conv, {"LOCATE, 79"});
  conv.writer.classic.gwOverflow = false;
  return true;
}

void ClassicGwMoved(Conversion& conv) {
  conv.writer.classic.gwOverflow =
      conv.writer.classic.gwOverflow && conv.screen.col >= kScreenColumns;
}

std::string ClassicLimitNote(const Conversion& conv) {
  const ProgramForm form = conv.form;
  const ClassicState& c = conv.writer.classic;
  if (form == ProgramForm::kDefault) {
    std::string note;
    if (c.longestLine > kClassicLineMax) {
      note = "a line of " + std::to_string(c.longestLine) + " bytes (QBasic and GW-BASIC take " +
             std::to_string(kClassicLineMax) + ")";
    }
    if (c.rawControl) {
      note += note.empty() ? "" : " and ";
      note += "control bytes inside string literals";
    }
    if (note.empty()) return "";
    return "the program has " + note +
           "; --classic keeps within QBasic's limits, --gw within GW-BASIC's";
  }
  if (form == ProgramForm::kGw && (c.gwBytes > kGwProgramMax || c.lines * 10 > kGwLineNumberMax)) {
    return "the program has " + std::to_string(c.lines) + " lines and takes about " +
           std::to_string(c.gwBytes) + " bytes in GW-BASIC, which loads about " +
           std::to_string(kGwProgramMax) + " bytes and numbers lines up to " +
           std::to_string(kGwLineNumberMax) + ": too large to load";
  }
  if (c.longestLine > kClassicLineMax) {
    return "a line of " + std::to_string(c.longestLine) + " bytes could not be split";
  }
  return "";
}
