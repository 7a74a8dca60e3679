#include "classic.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "common/text.h"
#include "console/console.h"
#include "writer/output.h"

namespace {

constexpr std::string_view kLineFeedJoin = "\" + CHR$(10) + \"";

// Room a line number takes in --gw: five digits and a blank at most while
// GW-BASIC can load the program at all.
constexpr std::size_t kGwNumberRoom = 6;

// Numbered lines and GW-BASIC's statement forms.
bool ClassicIsGw(const Writer& w) { return w.rules->numbered; }

// A byte written as CHR$(n) in a classic literal.
bool ClassicNeedsJoin(unsigned char c) { return c < 32 || c == 127 || c == '"'; }

// Bytes `text` takes in a classic literal: quote and every byte 0-31 and 127
// as a CHR$(n) join.
std::size_t ClassicEscapedSize(std::string_view text) {
  std::size_t size = text.size();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // " + CHR$(n) + " between two quotes, n of one to three digits.
    if (ClassicNeedsJoin(c)) size += (c < 10 ? 15 : c < 100 ? 16 : 17) - 1;
  }
  return size;
}

// Appends `text` to `literal` escaped for a classic literal; `literal` has
// the room ClassicEscapedSize asks for.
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

// The longest literal a PRINT statement may carry and keep its line within
// kClassicLineMax, room for a CHR$(10) put first included.
std::size_t ClassicLiteralRoom(const Writer& w) {
  // PRINT, the quotes and ";", the CR LF, and in --gw the number and a
  // CHR$(10) put first.
  const std::size_t fixed = 7 + 2 + 2;
  return kClassicLineMax - fixed - (ClassicIsGw(w) ? kGwNumberRoom + kLineFeedJoin.size() : 0);
}

void ClassicEndLine(Writer& w) {
  ClassicState& c = w.writer.classic;
  OutWrite(w.out, "\r\n");
  c.longestLine = std::max(c.longestLine, c.lineBytes + 2);
  c.lineOpen = false;
}

void ClassicBeginLine(Writer& w) {
  ClassicState& c = w.writer.classic;
  if (c.lineOpen) ClassicEndLine(w);
  ++c.lines;
  c.lineBytes = 0;
  c.lineOpen = true;
  if (ClassicIsGw(w)) {
    const std::string number = std::to_string(c.lines * 10) + " ";
    OutWrite(w.out, number);
    c.lineBytes = number.size();
    // The link to the next line, the number, and the zero that ends the line.
    c.gwBytes += 5;
  }
}

// Places the statement made of `parts` by the packing rule, on numbered
// lines in --gw; counts lines, bytes and GW-BASIC's memory.
void ClassicPlaceParts(Writer& w, std::initializer_list<std::string_view> parts) {
  ClassicState& c = w.writer.classic;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  bool newLine = true;
  if (w.options.allowMultiple) {
    // The default form's packing, without the empty line it leaves before
    // a long first statement.
    newLine = !c.lineOpen || w.writer.outLineLength + size >= 78;
    w.writer.outLineLength = newLine ? size : w.writer.outLineLength + size;
  }
  if (newLine) {
    ClassicBeginLine(w);
  } else {
    OutWrite(w.out, ": ");
    c.lineBytes += 2;
    c.gwBytes += 2;
  }
  for (std::string_view part : parts) {
    if (!part.empty()) OutWrite(w.out, part);
  }
  if (ClassicIsGw(w)) {
    // Tokenized whole: a literal's text is no keyword.
    std::string statement;
    statement.reserve(size);
    for (std::string_view part : parts) statement += part;
    c.gwBytes += ClassicGwTokenBytes(statement);
  }
  c.lineBytes += size;
  if (!w.options.allowMultiple) ClassicEndLine(w);
}

void ClassicPlace(Writer& w, std::string_view head, std::string_view body, std::string_view tail) {
  ClassicPlaceParts(w, {head, body, tail});
}

void ClassicPlaceShort(Writer& w, const WriterShort& s) {
  ClassicPlaceParts(w, {std::string_view(s.text, s.size)});
}

void ClassicWriteLine(Writer& w, std::string_view text) {
  ClassicBeginLine(w);
  OutWrite(w.out, text);
  w.writer.classic.lineBytes += text.size();
  if (ClassicIsGw(w)) w.writer.classic.gwBytes += ClassicGwTokenBytes(text);
  ClassicEndLine(w);
}

void ClassicEnd(Writer& w) {
  if (w.writer.classic.lineOpen) ClassicEndLine(w);
}

// A byte the console puts in a cell.
bool ClassicIsCellByte(unsigned char c) { return WriterIsCharacterByte(c); }

// --gw: notes more bytes of the pending text.
void ClassicPrintAdd(Writer& w, std::string_view text) {
  ClassicState& c = w.writer.classic;
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    c.printWidth += b >= 32 ? 1 : 0;
    c.printNewline = c.printNewline || b == '\n' || b == '\r';
  }
}

// --gw: notes the start of a pending text: `text` its first bytes, and
// whether the console makes a line end before them.
void ClassicPrintBegin(Writer& w, std::string_view text, bool fit) {
  ClassicState& c = w.writer.classic;
  c.printFit = fit;
  c.printFromPending = ScreenPending(w.screen);
  c.printRow = w.screen.row;
  c.printFirstIsCell = !text.empty() && ClassicIsCellByte(static_cast<unsigned char>(text[0]));
  c.printWidth = 0;
  c.printNewline = false;
  ClassicPrintAdd(w, text);
}

// --gw: true when text must not join the pending text: the console, pending
// on row 25, wraps where GW-BASIC would write over column 80.
bool ClassicGwStartsPrint(const Writer& w) {
  return ClassicIsGw(w) && ScreenPending(w.screen) && w.screen.row == kScreenRows;
}

// --gw: true when `text` stays out of the program: cursor up or down on
// row 25, where the console does not move and GW-BASIC would.
bool ClassicGwLeavesOut(const Writer& w, std::string_view text) {
  return ClassicIsGw(w) && text.size() == 1 && (text[0] == 30 || text[0] == 31) &&
         w.screen.row == kScreenRows && !ScreenPending(w.screen);
}

// Writes the pending PRINT (already escaped), with the line end GW-BASIC
// would not make in --gw, and the state GW-BASIC is left in.
void ClassicPlacePrint(Writer& w) {
  const std::string_view literal = w.writer.pendingText;
  ClassicState& c = w.writer.classic;
  std::string_view first;
  if (ClassicIsGw(w)) {
    // GW-BASIC's own line end before the string, where it stands in column
    // 80 (its overflow position) for the console's pending column.
    const int col = c.printFromPending ? kScreenColumns : w.writer.pendingStartCol;
    const bool gwFits = c.printRow == kScreenRows || col == 1 || c.printNewline ||
                        static_cast<std::size_t>(col - 1) + c.printWidth <= kScreenColumns;
    // From column 80 on rows 1-24 a character wraps as the line end would.
    const bool wraps = c.printFromPending && c.printRow < kScreenRows && c.printFirstIsCell;
    if (c.printFit && gwFits && !wraps) {
      if (c.printFromPending && c.printRow < 24) {
        // A row below: where GW-BASIC stands after column 80 (overflow, or
        // already on the next row) does not matter to a LOCATE.
        ClassicPlaceParts(w, {"LOCATE", NumberText(c.printRow + 1), ",", NumberText(1)});
      } else {
        first = kLineFeedJoin;
      }
    }
  }
  ClassicPlaceParts(w, {"PRINT \"", first, literal, "\";"});
  c.gwOverflow = ScreenPending(w.screen) || (c.gwOverflow && w.screen.col == kScreenColumns);
}

// The longest start of `text` that ends with a line end and whose literal
// takes at most `room` bytes; all of `text` when there is none. A PRINT that
// begins after a line end starts in column 1, where no line end comes first,
// so the runtime draws the pieces as the console draws the whole.
std::string_view ClassicPiece(std::string_view text, std::size_t room) {
  if (ClassicEscapedSize(text) <= room) return text;
  std::size_t used = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    used += ClassicEscapedSize(text.substr(i, 1));
    if (used > room) break;
    if (text[i] == '\n' || text[i] == '\r') cut = i + 1;
  }
  return cut == 0 ? text : text.substr(0, cut);
}

// PrintText in the classic forms: control bytes as CHR$(n) joins, and every
// PRINT short enough for its line.
void ClassicAddText(Writer& w, std::string_view text) {
  if (ClassicGwLeavesOut(w, text)) {
    ScreenPrint(w.screen, text);
    return;
  }
  const std::size_t room = ClassicLiteralRoom(w);
  const bool gw = ClassicIsGw(w);
  while (!text.empty()) {
    const std::string_view piece = ClassicPiece(text, room);
    const std::size_t escaped = ClassicEscapedSize(piece);
    if (!w.writer.pendingText.empty() &&
        (WriterJoinWouldDiffer(w, piece) || w.writer.pendingText.size() + escaped > room ||
         ClassicGwStartsPrint(w))) {
      WriterFlushPending(w);
    }
    if (w.writer.pendingText.empty()) {
      w.writer.pendingStartCol = w.screen.col;
      const bool fit =
          piece.size() > static_cast<std::size_t>(kScreenColumns + 1 - w.screen.col) &&
          w.screen.col != 1;
      if (gw) ClassicPrintBegin(w, piece, fit);
    } else if (gw) {
      ClassicPrintAdd(w, piece);
    }
    TextGrow(w.text, w.writer.pendingText.size(), escaped);
    ClassicAppendEscaped(w.writer.pendingText, piece);
    w.writer.pendingRaw += piece.size();
    ScreenPrint(w.screen, piece);
    text.remove_prefix(piece.size());
  }
}

// Run bytes need no joins: the PRINT's line sets the only bound.
std::size_t ClassicRunRoom(Writer& w, std::string_view, std::size_t n) {
  const std::size_t room = ClassicLiteralRoom(w);
  return std::min(n, room - std::min(room, w.writer.pendingText.size()));
}

std::size_t GwRunRoom(Writer& w, std::string_view run, std::size_t n) {
  n = ClassicRunRoom(w, run, n);
  if (n == 0) return 0;
  if (w.writer.pendingText.empty()) {
    ClassicPrintBegin(w, run.substr(0, n), false);
  } else {
    ClassicPrintAdd(w, run.substr(0, n));
  }
  return n;
}

// --gw: the LOCATE to column 79 that drops GW-BASIC's held wrap before a
// LOCATE to column 80; true when it placed one (the column must then be
// written).
bool GwBeforeLocate(Writer& w, int col) {
  if (!w.writer.classic.gwOverflow || col != kScreenColumns) return false;
  ClassicPlaceParts(w, {"LOCATE, 79"});
  w.writer.classic.gwOverflow = false;
  return true;
}

// --gw: the state GW-BASIC is left in after a LOCATE or CLS.
void GwAfterMove(Writer& w) {
  w.writer.classic.gwOverflow = w.writer.classic.gwOverflow && w.screen.col >= kScreenColumns;
}

std::string ClassicLimitNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (c.longestLine > kClassicLineMax) {
    return "a line of " + std::to_string(c.longestLine) + " bytes could not be split";
  }
  return "";
}

std::string GwLimitNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (c.gwBytes > kGwProgramMax || c.lines * 10 > kGwLineNumberMax) {
    return "the program has " + std::to_string(c.lines) + " lines and takes about " +
           std::to_string(c.gwBytes) + " bytes in GW-BASIC, which loads about " +
           std::to_string(kGwProgramMax) + " bytes and numbers lines up to " +
           std::to_string(kGwLineNumberMax) + ": too large to load";
  }
  return ClassicLimitNote(w);
}

}  // namespace

const FormRules kClassicRules = {
    // Line numbers and the classic limits follow the lines in order.
    .threads = false,
    .numbered = false,
    .runWith = "' Run it with a QBasic-compatible BASIC.",
    .emptyLine = "",
    .start = "COLOR 7, 0: CLS",
    .place = ClassicPlace,
    .placeShort = ClassicPlaceShort,
    .placePrint = ClassicPlacePrint,
    .addText = ClassicAddText,
    .runRoom = ClassicRunRoom,
    .beforeLocate = nullptr,
    .afterMove = nullptr,
    .writeLine = ClassicWriteLine,
    .end = ClassicEnd,
    .adviceNote = nullptr,
    .limitNote = ClassicLimitNote,
};

const FormRules kGwRules = {
    .threads = false,
    .numbered = true,
    .runWith = "' Run it with GW-BASIC, BASICA or PC-BASIC.",
    // GW-BASIC takes no line without a number, and shows the function keys
    // on row 25 until KEY OFF.
    .emptyLine = "'",
    .start = "KEY OFF: COLOR 7, 0: CLS",
    .place = ClassicPlace,
    .placeShort = ClassicPlaceShort,
    .placePrint = ClassicPlacePrint,
    .addText = ClassicAddText,
    .runRoom = GwRunRoom,
    .beforeLocate = GwBeforeLocate,
    .afterMove = GwAfterMove,
    .writeLine = ClassicWriteLine,
    .end = ClassicEnd,
    .adviceNote = nullptr,
    .limitNote = GwLimitNote,
};
