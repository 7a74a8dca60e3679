#include "writer/writer.h"

#include <algorithm>

#include "common/text.h"
#include "console/console.h"
#include "writer/output.h"

WriterState writer;

namespace {

constexpr std::string_view kPrintHead = "PRINT \"";
constexpr std::string_view kPrintTail = "\";";
constexpr std::string_view kQuoteEscape = "\" + CHR$(34) + \"";
constexpr std::string_view kLineFeedEscape = "\" + CHR$(10) + \"";

// Appends the number form of `n` to `text`.
void WriterAppendNumber(std::string& text, int n) {
  char digits[12];
  char* first = digits + sizeof digits;
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--first = n < 0 ? '-' : ' ';
  text.append(first, static_cast<std::size_t>(digits + sizeof digits - first));
}

// EmitStatement for a statement given in three consecutive parts.
void WriterEmitParts(std::string_view head, std::string_view body, std::string_view tail) {
  const std::size_t size = head.size() + body.size() + tail.size();
  if (writer.allowMultiple == 0) {
    OutWrite(head);
    OutWrite(body);
    OutWrite(tail);
    OutWrite("\r\n");
    return;
  }
  if (writer.outLineLength + size < 78) {
    if (writer.outLineLength != 0) OutWrite(": ");
    writer.outLineLength += size;
  } else {
    OutWrite("\r\n");
    writer.outLineLength = size;
  }
  OutWrite(head);
  OutWrite(body);
  OutWrite(tail);
}

// Places the statement scratch, counting it as a text while it is held.
void WriterEmitScratch() {
  TextGrow(0, writer.statement.size());
  EmitStatement(writer.statement);
  TextShrink(writer.statement.size());
}

void WriterFlushPending() {
  if (writer.pendingText.empty()) return;
  const std::size_t size = kPrintHead.size() + writer.pendingText.size() + kPrintTail.size();
  // The statement is a text of its own while the pending text still exists.
  TextGrow(0, size);
  WriterEmitParts(kPrintHead, writer.pendingText, kPrintTail);
  TextShrink(size + writer.pendingText.size());
  writer.pendingText.clear();
  writer.pendingRaw = 0;
}

// A byte the console puts in a cell, so that at the pending position it wraps
// the same way alone as inside a longer PRINT.
bool WriterIsCharacterByte(unsigned char c) {
  return c <= 6 || c == 8 || (c >= 14 && c <= 27) || c >= 32;
}

// A PRINT applies the fit rule once to its whole string, the console to each
// text it is given. Writes the pending text out wherever joining `text` to
// it would make the program's PRINT move differently from the console.
bool WriterJoinWouldDiffer(std::string_view text) {
  const std::size_t room = static_cast<std::size_t>(kScreenColumns + 1 - screen.col);
  const bool fits = text.size() <= room || screen.col == 1;
  if (!fits && !(text.size() == 1 && ScreenPending() &&
                 WriterIsCharacterByte(static_cast<unsigned char>(text[0])))) {
    return true;
  }
  const int start = writer.pendingStartCol;
  return start >= 2 && start <= kScreenColumns &&
         writer.pendingRaw + text.size() > static_cast<std::size_t>(kScreenColumns + 1 - start);
}

void WriterAppendEscaped(std::string_view text) {
  std::size_t escaped = text.size();
  for (char c : text) {
    if (c == '"' || c == '\n') escaped += kQuoteEscape.size() - 1;
  }
  TextGrow(writer.pendingText.size(), escaped);
  for (char c : text) {
    if (c == '"') {
      writer.pendingText += kQuoteEscape;
    } else if (c == '\n') {
      writer.pendingText += kLineFeedEscape;
    } else {
      writer.pendingText += c;
    }
  }
  writer.pendingRaw += text.size();
}

}  // namespace

void WriterReset() {
  writer.allowMultiple = 1;
  writer.allowColor = 1;
  writer.outLineLength = 0;
  writer.pendingText.clear();
  writer.pendingText.reserve(kTextMax);
  writer.pendingRaw = 0;
  writer.pendingStartCol = 1;
  writer.lastFg = 0;
  writer.lastBg = 0;
  writer.statement.clear();
  writer.statement.reserve(kTextMax + 16);
}

void EmitStatement(std::string_view statement) { WriterEmitParts(statement, {}, {}); }

void PrintText(std::string_view text, int flush) {
  if (flush == 1) WriterFlushPending();
  if (text.empty()) return;
  if (!writer.pendingText.empty() && WriterJoinWouldDiffer(text)) WriterFlushPending();
  if (writer.pendingText.empty()) writer.pendingStartCol = screen.col;
  WriterAppendEscaped(text);
  ScreenPrint(text);
}

std::size_t PrintCharacterRun(std::string_view text) {
  if (writer.pendingText.empty() || ScreenPending()) return 0;
  // In the row: every byte fits, and the last one may leave the cursor pending.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(kScreenColumns + 1 - screen.col));
  // The second test of WriterJoinWouldDiffer, for each byte of the run.
  const int start = writer.pendingStartCol;
  if (start >= 2 && start <= kScreenColumns) {
    const std::size_t rowRoom = static_cast<std::size_t>(kScreenColumns + 1 - start);
    n = std::min(n, writer.pendingRaw >= rowRoom ? 0 : rowRoom - writer.pendingRaw);
  }
  // The text bounds, so that a failure happens on the byte that causes it.
  n = std::min(n, kTextMax - std::min(kTextMax, writer.pendingText.size()));
  n = std::min(n, kTextStoreCapacity - textStore.used);
  if (n == 0) return 0;
  const std::string_view run = text.substr(0, n);
  TextGrow(writer.pendingText.size(), n);
  writer.pendingText += run;
  writer.pendingRaw += n;
  ScreenPutCells(run);
  return n;
}

bool ColorIsCurrent(int fg, int bg) {
  return fg >= 0 && fg <= 31 && bg >= 0 && bg <= 15 && screen.attr == ScreenAttribute(fg, bg) &&
         (writer.allowColor == 0 || (fg == writer.lastFg && bg == writer.lastBg));
}

void SetColor(int fg, int bg) {
  ScreenColor(fg, bg);
  if (writer.allowColor == 0) return;
  const bool fgPart = fg != writer.lastFg;
  const bool bgPart = bg != writer.lastBg;
  if (!fgPart && !bgPart) return;
  PrintText("", 1);
  writer.statement.assign("COLOR ");
  if (fgPart) {
    WriterAppendNumber(writer.statement, fg);
    writer.lastFg = fg;
  }
  if (bgPart) {
    writer.statement += ',';
    WriterAppendNumber(writer.statement, bg);
    writer.lastBg = bg;
  }
  WriterEmitScratch();
}

void LocateCursor(int& row, int& col) {
  PrintText("", 1);
  if (row < 1) row = ScreenRow();
  if (col < 1) col = ScreenColumn();
  // A BASIC LOCATE without a row keeps the cursor's physical row, which
  // differs from ScreenRow while the cursor is pending.
  const bool rowPart = ScreenRow() != row || screen.row != row;
  const bool colPart = ScreenColumn() != col || ScreenColumn() == 1;
  if (rowPart || colPart) {
    writer.statement.assign("LOCATE");
    if (rowPart) WriterAppendNumber(writer.statement, row);
    if (colPart) {
      writer.statement += ',';
      WriterAppendNumber(writer.statement, col);
    }
    WriterEmitScratch();
  }
  ScreenLocate(row, col);
}

void ClearScreen() {
  PrintText("", 1);
  EmitStatement("CLS");
  ScreenClear();
}

std::string NumberText(int n) {
  std::string text;
  WriterAppendNumber(text, n);
  return text;
}
