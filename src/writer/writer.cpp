#include "writer/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "console/console.h"
#include "writer/output.h"

thread_local constinit WriterState writer;

namespace {

constexpr char kPrintHead[] = "PRINT \"";
constexpr char kPrintTail[] = "\";";
constexpr std::string_view kQuoteEscape = "\" + CHR$(34) + \"";
constexpr std::string_view kLineFeedEscape = "\" + CHR$(10) + \"";

// A short statement (COLOR, LOCATE) being put together.
struct WriterShort {
  char text[40] = {};
  std::size_t size = 0;
};

template <std::size_t N>
void WriterShortAdd(WriterShort& s, const char (&part)[N]) {
  std::memcpy(s.text + s.size, part, N - 1);
  s.size += N - 1;
}

// " 0" to " 99", two characters each, the second blank for one digit: the
// colours, rows and columns that nearly every statement carries.
struct WriterSmallNumbers {
  char text[100][2];
  constexpr WriterSmallNumbers() : text() {
    for (int n = 0; n < 100; ++n) {
      text[n][0] = static_cast<char>(n < 10 ? '0' + n : '0' + n / 10);
      text[n][1] = static_cast<char>(n < 10 ? ' ' : '0' + n % 10);
    }
  }
};
constexpr WriterSmallNumbers kSmallNumbers;

// Appends the number form of `n`: a blank or "-", then the digits.
void WriterShortNumber(WriterShort& s, int n) {
  if (n >= 0 && n < 100) {
    // The scratch has room past `size`: the blank after one digit is cut off.
    s.text[s.size] = ' ';
    std::memcpy(s.text + s.size + 1, kSmallNumbers.text[n], 2);
    s.size += n < 10 ? 2 : 3;
    return;
  }
  const unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  std::size_t digits = 1;
  for (unsigned rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  s.text[s.size] = n < 0 ? '-' : ' ';
  char* p = s.text + s.size + 1 + digits;
  unsigned rest = magnitude;
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  s.size += 1 + digits;
}

struct WriterPlacement {
  bool sepBefore = false;   // ": " first
  bool lineBefore = false;  // CR LF first
  bool lineAfter = false;   // CR LF after it
};

// Where a statement of `size` characters goes, by EmitStatement's rule; the
// line moves on.
WriterPlacement WriterPlace(std::size_t size) {
  WriterPlacement at;
  if (writer.allowMultiple == 0) {
    at.lineAfter = true;
  } else if (writer.outLineLength + size < 78) {
    at.sepBefore = writer.outLineLength != 0;
    writer.outLineLength += size;
  } else {
    at.lineBefore = true;
    writer.outLineLength = size;
  }
  return at;
}

// The separator or line end before a statement, at `p` with room for two
// bytes; returns the end. The two bytes are stored either way and counted
// only when placed: which one comes is data, and a branch would guess it.
char* WriterPutBefore(char* p, bool sepBefore, bool lineBefore) {
  std::memcpy(p, sepBefore ? ": " : "\r\n", 2);
  return p + 2 * static_cast<std::size_t>(sepBefore || lineBefore);
}

// The line end after a statement, likewise.
char* WriterPutAfter(char* p, bool lineAfter) {
  std::memcpy(p, "\r\n", 2);
  return p + 2 * static_cast<std::size_t>(lineAfter);
}

// Places the statement HEAD + body + TAIL (HEAD and TAIL literals) exactly as
// EmitStatement places the one text: its own line in one-per-line mode,
// else after ": " on the line or on a new line.
template <std::size_t H, std::size_t T>
void WriterEmitParts(const char (&head)[H], std::string_view body, const char (&tail)[T]) {
  if (writer.form != ProgramForm::kDefault) {
    ClassicPlace(std::string_view(head, H - 1), body, std::string_view(tail, T - 1));
    return;
  }
  const std::size_t size = (H - 1) + body.size() + (T - 1);
  if (size + 2 > writer.classic.longestLine) writer.classic.longestLine = size + 2;
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(size);
  if (size + 4 > out.capacity) {
    if (sepBefore) OutWrite(": ");
    if (lineBefore) OutWrite("\r\n");
    OutWrite(std::string_view(head, H - 1));
    OutWrite(body);
    OutWrite(std::string_view(tail, T - 1));
    if (lineAfter) OutWrite("\r\n");
    return;
  }
  char* const start = OutSpace(size + 4);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  p = static_cast<char*>(std::memcpy(p, head, H - 1)) + (H - 1);
  if (!body.empty()) p = static_cast<char*>(std::memcpy(p, body.data(), body.size())) + body.size();
  p = static_cast<char*>(std::memcpy(p, tail, T - 1)) + (T - 1);
  p = WriterPutAfter(p, lineAfter);
  OutCommit(static_cast<std::size_t>(p - start));
}

// Places a short statement, counting it as a text while it is held.
void WriterEmitShort(const WriterShort& s) {
  TextGrow(0, s.size);
  if (writer.form != ProgramForm::kDefault) {
    ClassicPlace(std::string_view(s.text, s.size), "", "");
    TextShrink(s.size);
    return;
  }
  const WriterPlacement at = WriterPlace(s.size);
  // The whole scratch is copied, a fixed size that needs no library call;
  // only its `size` bytes are counted as written.
  char* const start = OutSpace(sizeof s.text + 4);
  char* p = WriterPutBefore(start, at.sepBefore, at.lineBefore);
  std::memcpy(p, s.text, sizeof s.text);
  p += s.size;
  p = WriterPutAfter(p, at.lineAfter);
  OutCommit(static_cast<std::size_t>(p - start));
  TextShrink(s.size);
}

// Pending texts are copied in blocks of this size, the last one in part:
// most are a few bytes of every length, which a copy by length mispredicts.
constexpr std::size_t kCopyBlock = 32;

// Places the PRINT statement of the pending text, as WriterEmitParts would.
// The pending text keeps room for a whole last block (see WriterReset), and
// so does the output buffer.
void WriterEmitPrint() {
  const TextBuffer& text = writer.pendingText;
  if (writer.form != ProgramForm::kDefault) {
    ClassicPlacePrint(text);
    return;
  }
  const std::size_t blocks = (text.size() + kCopyBlock - 1) / kCopyBlock;
  const std::size_t size = sizeof kPrintHead - 1 + text.size() + sizeof kPrintTail - 1;
  if (size + 2 > writer.classic.longestLine) writer.classic.longestLine = size + 2;
  if (blocks * kCopyBlock > text.capacity() || size + 4 + kCopyBlock > out.capacity) {
    WriterEmitParts(kPrintHead, text, kPrintTail);
    return;
  }
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(size);
  char* const start = OutSpace(size + 4 + kCopyBlock);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  p = static_cast<char*>(std::memcpy(p, kPrintHead, sizeof kPrintHead - 1)) + (sizeof kPrintHead - 1);
  for (std::size_t i = 0; i < blocks; ++i) {
    std::memcpy(p + i * kCopyBlock, text.data() + i * kCopyBlock, kCopyBlock);
  }
  p += text.size();
  p = static_cast<char*>(std::memcpy(p, kPrintTail, sizeof kPrintTail - 1)) + (sizeof kPrintTail - 1);
  p = WriterPutAfter(p, lineAfter);
  OutCommit(static_cast<std::size_t>(p - start));
}

void WriterFlushPending() {
  if (writer.pendingText.empty()) return;
  const std::size_t size =
      sizeof kPrintHead - 1 + writer.pendingText.size() + sizeof kPrintTail - 1;
  // The statement is a text of its own while the pending text still exists.
  TextGrow(0, size);
  WriterEmitPrint();
  TextShrink(size + writer.pendingText.size());
  writer.pendingText.clear();
  writer.pendingRaw = 0;
}

// A byte the console puts in a cell, so that at the pending position it wraps
// the same way alone as inside a longer PRINT.
bool WriterIsCharacterByte(unsigned char c) {
  return c <= 6 || c == 8 || (c >= 14 && c <= 27) || c >= 32;
}

// How many more bytes the pending text may take before one PRINT of it would
// begin with a line end the console never made: a PRINT that starts in
// column 2-80 applies the fit rule to its whole string.
std::size_t WriterPendingRoom() {
  const int start = writer.pendingStartCol;
  if (start < 2 || start > kScreenColumns) return SIZE_MAX;
  const auto room = static_cast<std::size_t>(kScreenColumns + 1 - start);
  return writer.pendingRaw >= room ? 0 : room - writer.pendingRaw;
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
  return text.size() > WriterPendingRoom();
}

void WriterAppendEscaped(std::string_view text) {
  std::size_t escaped = text.size();
  bool control = false;
  for (char c : text) {
    if (c == '"' || c == '\n') escaped += kQuoteEscape.size() - 1;
    const auto b = static_cast<unsigned char>(c);
    control = control || (b < 32 && b != '\n') || b == 127;
  }
  writer.classic.rawControl = writer.classic.rawControl || control;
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

// The longest start of `text` that ends with a line end and whose literal
// takes at most `room` bytes; all of `text` when there is none. A PRINT that
// begins after a line end starts in column 1, where no line end comes first,
// so the runtime draws the pieces as the console draws the whole.
std::string_view WriterClassicPiece(std::string_view text, std::size_t room) {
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
void WriterPrintClassic(std::string_view text) {
  if (ClassicGwLeavesOut(text)) {
    ScreenPrint(text);
    return;
  }
  const std::size_t room = ClassicLiteralRoom();
  while (!text.empty()) {
    const std::string_view piece = WriterClassicPiece(text, room);
    const std::size_t escaped = ClassicEscapedSize(piece);
    if (!writer.pendingText.empty() &&
        (WriterJoinWouldDiffer(piece) || writer.pendingText.size() + escaped > room ||
         ClassicGwStartsPrint())) {
      WriterFlushPending();
    }
    const bool gw = writer.form == ProgramForm::kGw;
    if (writer.pendingText.empty()) {
      writer.pendingStartCol = screen.col;
      const bool fit = piece.size() > static_cast<std::size_t>(kScreenColumns + 1 - screen.col) &&
                       screen.col != 1;
      if (gw) ClassicPrintBegin(piece, fit);
    } else if (gw) {
      ClassicPrintAdd(piece);
    }
    TextGrow(writer.pendingText.size(), escaped);
    ClassicAppendEscaped(writer.pendingText, piece);
    writer.pendingRaw += piece.size();
    ScreenPrint(piece);
    text.remove_prefix(piece.size());
  }
}

}  // namespace

void WriterReset() {
  writer.allowMultiple = 1;
  writer.allowColor = 1;
  writer.outLineLength = 0;
  // Each thread that converts has its own pending text, with room for a
  // whole last block when it is copied out.
  constexpr std::size_t room = kTextMax + kCopyBlock;
  thread_local const std::unique_ptr<char[]> storage(new char[room]);
  writer.pendingText = TextBuffer{storage.get(), 0, room};
  writer.pendingRaw = 0;
  writer.pendingStartCol = 1;
  writer.lastFg = 0;
  writer.lastBg = 0;
  writer.form = ProgramForm::kDefault;
  writer.classic = ClassicState{};
}

void EmitStatement(std::string_view statement) { WriterEmitParts("", statement, ""); }

void PrintText(std::string_view text, int flush) {
  if (flush == 1) WriterFlushPending();
  if (text.empty()) return;
  if (writer.form != ProgramForm::kDefault) {
    WriterPrintClassic(text);
    return;
  }
  if (!writer.pendingText.empty() && WriterJoinWouldDiffer(text)) WriterFlushPending();
  if (writer.pendingText.empty()) writer.pendingStartCol = screen.col;
  WriterAppendEscaped(text);
  ScreenPrint(text);
}

std::size_t PrintCharacterRun(std::string_view text) {
  if (ScreenPending()) return 0;
  // A first byte opens the pending text where the cursor stands, as PrintText does.
  if (writer.pendingText.empty()) writer.pendingStartCol = screen.col;
  // In the row: every byte fits, and the last one may leave the cursor pending.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(kScreenColumns + 1 - screen.col));
  // The second test of WriterJoinWouldDiffer, for each byte of the run.
  n = std::min(n, WriterPendingRoom());
  // The text bounds, so that a failure happens on the byte that causes it.
  n = std::min(n, kTextMax - std::min(kTextMax, writer.pendingText.size()));
  n = std::min(n, kTextStoreCapacity - textStore.used);
  if (writer.form != ProgramForm::kDefault) {
    // Run bytes need no joins: the PRINT's line sets the only bound.
    n = std::min(n, ClassicLiteralRoom() - std::min(ClassicLiteralRoom(), writer.pendingText.size()));
    if (n != 0 && writer.form == ProgramForm::kGw) {
      if (writer.pendingText.empty()) {
        ClassicPrintBegin(text.substr(0, n), false);
      } else {
        ClassicPrintAdd(text.substr(0, n));
      }
    }
  }
  if (n == 0) return 0;
  const std::string_view run = text.substr(0, n);
  TextGrow(writer.pendingText.size(), n);
  writer.pendingText += run;
  writer.pendingRaw += n;
  ScreenPutCells(run);
  return n;
}

void SetColor(int fg, int bg) {
  ScreenColor(fg, bg);
  if (writer.allowColor == 0) return;
  const bool fgPart = fg != writer.lastFg;
  const bool bgPart = bg != writer.lastBg;
  if (!fgPart && !bgPart) return;
  PrintText("", 1);
  WriterShort statement;
  WriterShortAdd(statement, "COLOR ");
  if (fgPart) {
    WriterShortNumber(statement, fg);
    writer.lastFg = fg;
  }
  if (bgPart) {
    WriterShortAdd(statement, ",");
    WriterShortNumber(statement, bg);
    writer.lastBg = bg;
  }
  WriterEmitShort(statement);
}

void LocateCursor(int& row, int& col) {
  PrintText("", 1);
  if (row < 1) row = ScreenRow();
  if (col < 1) col = ScreenColumn();
  // A BASIC LOCATE without a row keeps the cursor's physical row, which
  // differs from ScreenRow while the cursor is pending.
  const bool rowPart = ScreenRow() != row || screen.row != row;
  bool colPart = ScreenColumn() != col || ScreenColumn() == 1;
  if (ClassicGwLocateColumn(col)) colPart = true;
  if (rowPart || colPart) {
    WriterShort statement;
    WriterShortAdd(statement, "LOCATE");
    if (rowPart) WriterShortNumber(statement, row);
    if (colPart) {
      WriterShortAdd(statement, ",");
      WriterShortNumber(statement, col);
    }
    WriterEmitShort(statement);
  }
  ScreenLocate(row, col);
  if (writer.form == ProgramForm::kGw) ClassicGwMoved();
}

void ClearScreen() {
  PrintText("", 1);
  EmitStatement("CLS");
  ScreenClear();
  if (writer.form == ProgramForm::kGw) ClassicGwMoved();
}

void WriterEnd() {
  if (writer.form != ProgramForm::kDefault) ClassicEnd();
}

std::string NumberText(int n) {
  WriterShort s;
  WriterShortNumber(s, n);
  return std::string(s.text, s.size);
}
