#include "classic.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "common/failure.h"
#include "common/shown.h"
#include "common/text.h"
#include "console/console.h"
#include "writer/chain.h"
#include "writer/output.h"

namespace {

constexpr std::string_view kLineFeedJoin = "\" + CHR$(10) + \"";

// Room a line number takes in --gw: five digits and a blank at most while
// GW-BASIC can load the program at all.
constexpr std::size_t kGwNumberRoom = 6;

// Bytes the statements joining a line after its first may add: under 78
// characters in all, and ": " before each (a statement takes three at least).
constexpr std::size_t kClassicLineRest = 128;

// Numbered lines and GW-BASIC's statement forms.
bool ClassicIsGw(const Writer& w) { return w.rules->numbered; }

// The bytes of the part being written, its open line's included: the
// measure of a --classic part's budget (--gw's is gwBytes).
std::size_t ClassicPartBytes(const ClassicState& c) {
  return c.part.bytes + (c.lineOpen ? c.lineBytes : 0);
}

// What the part being written takes of its budget so far, in its form's
// measure.
std::size_t ClassicBudgetUsed(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  return ClassicIsGw(w) ? c.gwBytes : ClassicPartBytes(c);
}

// A byte written as CHR$(n) in a classic literal.
bool ClassicNeedsJoin(unsigned char c) { return c < 32 || c == 127 || c == '"'; }

// Bytes one byte takes in a classic literal: quote and every byte 0-31 and
// 127 as a CHR$(n) join, " + CHR$(n) + " between two quotes, n of one to
// three digits.
std::size_t ClassicEscapedByte(unsigned char c) {
  return ClassicNeedsJoin(c) ? (c < 10 ? 15 : c < 100 ? 16 : 17) : 1;
}

// Bytes `text` takes in a classic literal.
std::size_t ClassicEscapedSize(std::string_view text) {
  std::size_t size = 0;
  for (char ch : text) size += ClassicEscapedByte(static_cast<unsigned char>(ch));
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
  c.part.bytes += c.lineBytes + 2;
  c.lineBytes = 0;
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

// Where the program stands before a statement, for a CHAIN there: its
// cursor, and what the runtime then holds besides, which a part might not
// hand on to the next.
struct ClassicPoint {
  enum Kind {
    kFree,     // nothing: the next part goes on from the cursor
    kPending,  // the wrap after the character in column 80 of `row`, which the console
               // still shows: the next part writes that character again
    kHeld,     // a wrap the next part cannot set again: no place to chain but at need
  };
  Kind kind = kHeld;
  int row = 1;
  int col = 1;
};

// Where the program stands before a statement, as its caller tells it: where
// the console does (the console has not drawn it yet), where the pending
// text began (the PRINT of it, which the console has drawn already), or
// inside what the writer places at once, no place for a CHAIN.
enum class ClassicAt { kConsole, kPrint, kInside };

// Before a statement that the console has not drawn yet: the program stands
// where the console does.
ClassicPoint ClassicConsolePoint(const Writer& w) {
  const bool held = ClassicIsGw(w) && w.writer.classic.gwOverflow;
  const ClassicPoint::Kind kind = ScreenPending(w.screen) ? ClassicPoint::kPending
                                  : held                  ? ClassicPoint::kHeld
                                                          : ClassicPoint::kFree;
  return {kind, w.screen.row, w.screen.col};
}

// Before the PRINT of the pending text, which the console has drawn already:
// the program stands where the text began, and a wrap held there may have
// been written over since.
ClassicPoint ClassicPrintPoint(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  const bool held = c.printFromPending || (ClassicIsGw(w) && c.gwOverflow);
  return {held ? ClassicPoint::kHeld : ClassicPoint::kFree, c.printRow, w.writer.pendingStartCol};
}

ClassicPoint ClassicPointAt(const Writer& w, ClassicAt at) {
  switch (at) {
    case ClassicAt::kConsole: return ClassicConsolePoint(w);
    case ClassicAt::kPrint: return ClassicPrintPoint(w);
    case ClassicAt::kInside: break;
  }
  return ClassicPoint{};
}

void ClassicPlaceParts(Writer& w, std::initializer_list<std::string_view> parts,
                       ClassicAt at = ClassicAt::kInside);
void ClassicEnd(Writer& w);

// A file name as a string expression: quote and control bytes joined.
std::string ClassicStringOf(std::string_view text) {
  std::string storage(ClassicEscapedSize(text) + 2, '\0');
  TextBuffer literal{storage.data(), 0, storage.size()};
  literal += '"';
  ClassicAppendEscaped(literal, text);
  literal += '"';
  return storage;
}

// A file name as a string expression in printable ASCII only: every other
// byte, and the quote, joined as CHR$(n), so that the program text never
// carries a byte that could steer a terminal it is shown on, and CHAIN
// still names the file's very bytes.
std::string ClassicNameOf(std::string_view name) {
  std::string literal = "\"";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '"') {
      literal += ch;
      continue;
    }
    literal += "\" + CHR$(";
    literal += std::to_string(c);
    literal += ") + \"";
  }
  literal += '"';
  return literal;
}

// The file name of the part after the one being written.
std::string ClassicNextPartName(const Writer& w) {
  const std::string& name = w.chain->name;
  return ChainNumberedName(name, ChainNextNumber(name, w.writer.classic.part.nameNumber));
}

void ClassicPlaceColor(Writer& w, int fg, int bg) {
  ClassicPlaceParts(w, {"COLOR ", NumberText(fg), ",", NumberText(bg)});
}

// The start of a part after the first: the colour and the cursor where the
// part before left them, for a runtime that would not keep them through
// CHAIN; a wrap held after the last column set again by writing the
// character in the last column once more, in its colour (with COLOR statements left out, the
// program's colour is the header's throughout).
void ClassicResume(Writer& w, const ClassicPoint& at) {
  const bool colour = w.options.allowColor && w.writer.lastFg >= 0;
  if (at.kind == ClassicPoint::kPending) {
    const int last = w.screen.columns;
    const std::uint8_t ch = w.screen.chars[at.row - 1][last - 1];
    const std::uint8_t attr = w.screen.attrs[at.row - 1][last - 1];
    const std::string row = NumberText(at.row);
    // GW-BASIC keeps a wrap through a LOCATE to the last column, not to the one before.
    if (ClassicIsGw(w)) ClassicPlaceParts(w, {"LOCATE", row, ",", NumberText(last - 1)});
    ClassicPlaceParts(w, {"LOCATE", row, ",", NumberText(last)});
    if (colour) ClassicPlaceColor(w, (attr & 15) | ((attr & 0x80) >> 3), (attr >> 4) & 7);
    ClassicPlaceParts(w, {"PRINT ", ClassicStringOf(std::string(1, static_cast<char>(ch))), ";"});
  }
  if (colour) ClassicPlaceColor(w, w.writer.lastFg, w.writer.lastBg);
  if (at.kind == ClassicPoint::kFree) {
    ClassicPlaceParts(w, {"LOCATE", NumberText(at.row), ",", NumberText(at.col)});
  }
}

// Ends the part being written with CHAIN to the next, and begins that one:
// numbered from 10 again, its first line the mark of every program, then
// the colour and the cursor where this part leaves them (PC-BASIC keeps
// both through CHAIN, and the screen and the key line; QBasic's help says
// nothing of them).
void ClassicChain(Writer& w, const ClassicPoint& at) {
  ClassicState& c = w.writer.classic;
  const ChainOutput& chain = *w.chain;
  c.part.ending = true;
  const std::size_t number = ChainNextNumber(chain.name, c.part.nameNumber);
  const std::string next = ChainNumberedName(chain.name, number);
  if (next.empty()) {
    // Past the last name a part can have: the owner says so, and the
    // program ends here.
    chain.next(chain.context, w.out, c.part.number + 1, next);
    Fail(FailureCode::kPathFileAccessError, FailureSite::kWriter);
  }
  ClassicPlaceParts(w, {"CHAIN ", ClassicNameOf(next)});
  ClassicEnd(w);
  ++c.part.number;
  c.part.nameNumber = number;
  chain.next(chain.context, w.out, c.part.number, next);
  c.lines = 0;
  c.lineBytes = 0;
  c.gwBytes = 0;
  c.part.bytes = 0;
  c.part.chainRoom = 0;
  c.part.near = 0;
  w.writer.outLineLength = 0;
  w.rules->writeLine(w, WriterFirstLine(w));
  w.rules->writeLine(w, ChainPartLine(chain.name, c.part.number));
  ClassicResume(w, at);
  c.part.start = ClassicBudgetUsed(w);
  c.part.ending = false;
}

// Before a statement of `size` characters, `tokens` bytes in GW-BASIC:
// ends the part where the statement and the CHAIN after it would pass the
// part's budget. Near the budget's end it waits for a place where the
// runtime holds no wrap; past it, it chains where it is.
// Kept out of line: the statement placement it is called from runs for
// every statement, this only near a part's end.
[[gnu::noinline, gnu::cold]] void ClassicRoom(Writer& w, std::size_t size, std::size_t tokens,
                                              ClassicAt where) {
  ClassicState& c = w.writer.classic;
  const bool gw = ClassicIsGw(w);
  const std::size_t budget = w.chain->budget != 0 ? w.chain->budget : w.rules->partBudget;
  const std::size_t early = std::min<std::size_t>(1024, budget / 8);
  if (c.part.chainRoom == 0) {
    const std::string statement = "CHAIN " + ClassicNameOf(ClassicNextPartName(w));
    // On a line of its own (in --gw: its link, number and end), and the CR
    // LF of the line before it.
    c.part.chainRoom = gw ? 5 + ClassicGwTokenBytes(statement) + 2 : statement.size() + 2 + 2;
    // Below this, with its line and the rest of that line, a statement
    // leaves room enough.
    const std::size_t keep = early + c.part.chainRoom + kClassicLineRest + (gw ? 5 : 2);
    c.part.near = budget > keep ? budget - keep : 0;
  }
  // A part holds at least one statement past its start, however small its
  // budget: no chain of parts that only begin.
  if (ClassicBudgetUsed(w) <= c.part.start) return;
  // The part after the statement on a new line, the statements that may
  // join that line, and the CHAIN.
  const std::size_t used = (gw ? c.gwBytes + tokens + 5 : ClassicPartBytes(c) + 2 + size) +
                           kClassicLineRest + c.part.chainRoom;
  // In --gw, the lines: this one and the CHAIN's.
  const std::size_t lines = gw ? c.lines + 2 : 0;
  const bool near = used > budget - early || (lines + 50) * 10 > kGwLineNumberMax;
  if (!near) return;
  const bool over = used > budget || lines * 10 > kGwLineNumberMax;
  const ClassicPoint at = ClassicPointAt(w, where);
  if (at.kind != ClassicPoint::kHeld || over) ClassicChain(w, at);
}

// Places the statement made of `parts` by the packing rule, on numbered
// lines in --gw; counts lines, bytes and GW-BASIC's memory. A program that
// may be chained first ends its part when the statement would not fit, `at`
// telling where the program stands before it.
void ClassicPlaceParts(Writer& w, std::initializer_list<std::string_view> parts, ClassicAt at) {
  ClassicState& c = w.writer.classic;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::size_t tokens = 0;
  if (ClassicIsGw(w)) {
    // Tokenized whole: a literal's text is no keyword.
    std::string statement;
    statement.reserve(size);
    for (std::string_view part : parts) statement += part;
    tokens = ClassicGwTokenBytes(statement);
  }
  // The default form's packing, without the empty line it leaves before a
  // long first statement.
  const auto begins = [&w, &c, size] {
    return !w.options.allowMultiple || !c.lineOpen || w.writer.outLineLength + size >= 78;
  };
  bool newLine = begins();
  // A part ends where a line does: the statement that begins a line is
  // looked at, and closely only near the budget's end (or in --gw near the
  // highest line number). In a new part it may join the line that resumes.
  if (newLine && w.chain != nullptr && !c.part.ending) {
    const std::size_t used = ClassicIsGw(w) ? c.gwBytes + tokens : c.part.bytes + c.lineBytes + size;
    if (used > c.part.near || (ClassicIsGw(w) && (c.lines + 52) * 10 > kGwLineNumberMax)) {
      ClassicRoom(w, size, tokens, at);
      newLine = begins();
    }
  }
  if (w.options.allowMultiple) {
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
  c.gwBytes += tokens;
  c.lineBytes += size;
  if (!w.options.allowMultiple) ClassicEndLine(w);
}

void ClassicPlace(Writer& w, std::string_view head, std::string_view body, std::string_view tail) {
  ClassicPlaceParts(w, {head, body, tail}, ClassicAt::kConsole);
}

void ClassicPlaceShort(Writer& w, const WriterShort& s) {
  ClassicPlaceParts(w, {std::string_view(s.text, s.size)}, ClassicAt::kConsole);
}

void ClassicWriteLine(Writer& w, std::string_view text) {
  ClassicBeginLine(w);
  OutWrite(w.out, text);
  w.writer.classic.lineBytes += text.size();
  if (ClassicIsGw(w)) w.writer.classic.gwBytes += ClassicGwTokenBytes(text);
  ClassicEndLine(w);
}

void ClassicEnd(Writer& w) {
  ClassicState& c = w.writer.classic;
  if (c.lineOpen) ClassicEndLine(w);
  c.part.most = std::max(c.part.most, ClassicBudgetUsed(w));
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
  c.printFirstIsCell = !text.empty() && ClassicIsCellByte(static_cast<unsigned char>(text[0]));
  c.printWidth = 0;
  c.printNewline = false;
  ClassicPrintAdd(w, text);
}

// --gw: true when text must not join the pending text: the console, pending
// on the last row, wraps where GW-BASIC would write over the last column.
bool ClassicGwStartsPrint(const Writer& w) {
  return ClassicIsGw(w) && ScreenPending(w.screen) && w.screen.row == w.screen.rows;
}

// --gw: true when `text` stays out of the program: cursor up or down on
// the last row, where the console does not move and GW-BASIC would.
bool ClassicGwLeavesOut(const Writer& w, std::string_view text) {
  return ClassicIsGw(w) && text.size() == 1 && (text[0] == 30 || text[0] == 31) &&
         w.screen.row == w.screen.rows && !ScreenPending(w.screen);
}

// Writes the pending PRINT (already escaped), with the line end GW-BASIC
// would not make in --gw, and the state GW-BASIC is left in.
void ClassicPlacePrint(Writer& w) {
  const std::string_view literal = w.writer.pendingText;
  ClassicState& c = w.writer.classic;
  std::string_view first;
  // The first statement placed stands where the text began; a PRINT after
  // a LOCATE placed here is no place for a CHAIN.
  bool placed = false;
  if (ClassicIsGw(w)) {
    // GW-BASIC's own line end before the string, where it stands in the
    // last column (its overflow position) for the console's pending column.
    const int columns = w.screen.columns;
    const int col = c.printFromPending ? columns : w.writer.pendingStartCol;
    const bool gwFits = c.printRow == w.screen.rows || col == 1 || c.printNewline ||
                        static_cast<std::size_t>(col - 1) + c.printWidth <=
                            static_cast<std::size_t>(columns);
    // From the last column on the scrolling rows a character wraps as the line end would.
    const bool wraps = c.printFromPending && c.printRow < w.screen.rows && c.printFirstIsCell;
    if (c.printFit && gwFits && !wraps) {
      if (c.printFromPending && c.printRow < w.screen.rows - 1) {
        // A row below: where GW-BASIC stands after the last column (overflow, or
        // already on the next row) does not matter to a LOCATE.
        ClassicPlaceParts(w, {"LOCATE", NumberText(c.printRow + 1), ",", NumberText(1)},
                          ClassicAt::kPrint);
        placed = true;
      } else {
        first = kLineFeedJoin;
      }
    }
  }
  ClassicPlaceParts(w, {"PRINT \"", first, literal, "\";"},
                    placed ? ClassicAt::kInside : ClassicAt::kPrint);
  c.gwOverflow = ScreenPending(w.screen) || (c.gwOverflow && w.screen.col == w.screen.columns);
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
    used += ClassicEscapedByte(static_cast<unsigned char>(text[i]));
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
      w.writer.classic.printRow = w.screen.row;
      w.writer.classic.printFromPending = ScreenPending(w.screen);
      const bool fit =
          piece.size() > static_cast<std::size_t>(w.screen.columns + 1 - w.screen.col) &&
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
  if (w.writer.pendingText.empty()) {
    // A run begins where the console is not pending.
    w.writer.classic.printRow = w.screen.row;
    w.writer.classic.printFromPending = false;
  }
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

// --gw: the LOCATE to the column before the last (79) that drops GW-BASIC's
// held wrap before a LOCATE to the last column; true when it placed one (the
// column must then be written).
bool GwBeforeLocate(Writer& w, int col) {
  if (!w.writer.classic.gwOverflow || col != w.screen.columns) return false;
  ClassicPlaceParts(w, {"LOCATE,", NumberText(w.screen.columns - 1)}, ClassicAt::kConsole);
  w.writer.classic.gwOverflow = false;
  return true;
}

// --gw: the state GW-BASIC is left in after a LOCATE or CLS.
void GwAfterMove(Writer& w) {
  w.writer.classic.gwOverflow = w.writer.classic.gwOverflow && w.screen.col >= w.screen.columns;
}

std::string ClassicLineNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (c.longestLine > kClassicLineMax) {
    return "a line of " + std::to_string(c.longestLine) + " bytes could not be split";
  }
  return "";
}

std::string ClassicLimitNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (std::string line = ClassicLineNote(w); !line.empty()) return line;
  if (ClassicPartBytes(c) > kClassicPartMax) {
    return "the program takes " + std::to_string(ClassicPartBytes(c)) + " bytes, more than the " +
           std::to_string(kClassicPartMax) +
           " of one --classic program (QBasic and QuickBASIC take 64 KB of code a module): "
           "too large to be sure it loads";
  }
  return "";
}

std::string ClassicChainNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (c.part.number < 2 || w.chain == nullptr) return "";
  const std::string& name = w.chain->name;
  std::string note = "the program is written in " + std::to_string(c.part.number) + " parts, " +
                     ShownName(name) + ", " + ShownName(ChainPartName(name, 2));
  if (c.part.number > 3) note += ", ...";
  if (c.part.number > 2) {
    note += " and " + ShownName(ChainNumberedName(name, c.part.nameNumber));
  }
  note += ClassicIsGw(w)
              ? ", each within the about " + std::to_string(kGwProgramMax) + " bytes GW-BASIC loads"
              : ", each within " + std::to_string(kClassicPartMax) +
                    " bytes (QBasic and QuickBASIC take 64 KB of code a module)";
  note += "; run the first, it chains to the next";
  if (!ChainIsDosName(name)) {
    note += "; the name is no DOS name (8.3), so DOS will not find the parts";
  }
  return note;
}

std::string GwLimitNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  if (c.gwBytes > kGwProgramMax || c.lines * 10 > kGwLineNumberMax) {
    return "the program has " + std::to_string(c.lines) + " lines and takes about " +
           std::to_string(c.gwBytes) + " bytes in GW-BASIC, which loads about " +
           std::to_string(kGwProgramMax) + " bytes and numbers lines up to " +
           std::to_string(kGwLineNumberMax) + ": too large to load";
  }
  return ClassicLineNote(w);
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
    .chainNote = ClassicChainNote,
    .partBudget = kClassicPartMax,
    .option = "--classic",
    .basic = "QBasic and QuickBASIC",
    .dosNames = true,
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
    .chainNote = ClassicChainNote,
    .partBudget = kGwProgramMax,
    .option = "--gw",
    .basic = "GW-BASIC",
    .subs = false,
    .dosNames = true,
};
