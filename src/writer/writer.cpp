#include "writer/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/text.h"
#include "console/console.h"
#include "writer/classic.h"
#include "writer/output.h"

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
WriterPlacement WriterPlace(Conversion& conv, std::size_t size) {
  WriterPlacement at;
  if (!conv.allowMultiple) {
    at.lineAfter = true;
  } else if (conv.writer.outLineLength + size < 78) {
    at.sepBefore = conv.writer.outLineLength != 0;
    conv.writer.outLineLength += size;
  } else {
    at.lineBefore = true;
    conv.writer.outLineLength = size;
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
void WriterEmitParts(Conversion& conv, const char (&head)[H], std::string_view body, const char (&tail)[T]) {
  if (conv.form != ProgramForm::kDefault) {
    ClassicPlace(conv, std::string_view(head, H - 1), body, std::string_view(tail, T - 1));
    return;
  }
  const std::size_t size = (H - 1) + body.size() + (T - 1);
  if (size + 2 > conv.writer.classic.longestLine) conv.writer.classic.longestLine = size + 2;
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(conv, size);
  if (size + 4 > conv.out.capacity) {
    if (sepBefore) OutWrite(conv.out, ": ");
    if (lineBefore) OutWrite(conv.out, "\r\n");
    OutWrite(conv.out, std::string_view(head, H - 1));
    OutWrite(conv.out, body);
    OutWrite(conv.out, std::string_view(tail, T - 1));
    if (lineAfter) OutWrite(conv.out, "\r\n");
    return;
  }
  char* const start = OutSpace(conv.out, size + 4);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  p = static_cast<char*>(std::memcpy(p, head, H - 1)) + (H - 1);
  if (!body.empty()) p = static_cast<char*>(std::memcpy(p, body.data(), body.size())) + body.size();
  p = static_cast<char*>(std::memcpy(p, tail, T - 1)) + (T - 1);
  p = WriterPutAfter(p, lineAfter);
  OutCommit(conv.out, static_cast<std::size_t>(p - start));
}

// Places a short statement, counting it as a text while it is held.
void WriterEmitShort(Conversion& conv, const WriterShort& s) {
  TextGrow(conv.text, 0, s.size);
  if (conv.form != ProgramForm::kDefault) {
    ClassicPlace(conv, std::string_view(s.text, s.size), "", "");
    TextShrink(conv.text, s.size);
    return;
  }
  const WriterPlacement at = WriterPlace(conv, s.size);
  // The whole scratch is copied, a fixed size that needs no library call;
  // only its `size` bytes are counted as written.
  char* const start = OutSpace(conv.out, sizeof s.text + 4);
  char* p = WriterPutBefore(start, at.sepBefore, at.lineBefore);
  std::memcpy(p, s.text, sizeof s.text);
  p += s.size;
  p = WriterPutAfter(p, at.lineAfter);
  OutCommit(conv.out, static_cast<std::size_t>(p - start));
  TextShrink(conv.text, s.size);
}

// Pending texts are copied in blocks of this size, the last one in part:
// most are a few bytes of every length, which a copy by length mispredicts.
constexpr std::size_t kCopyBlock = 32;
static_assert(kWriterPendingRoom >= kTextMax + kCopyBlock);

// Places the PRINT statement of the pending text, as WriterEmitParts would.
// The pending text keeps room for a whole last block (kWriterPendingRoom), and
// so does the output buffer.
void WriterEmitPrint(Conversion& conv) {
  const TextBuffer& text = conv.writer.pendingText;
  if (conv.form != ProgramForm::kDefault) {
    ClassicPlacePrint(conv, text);
    return;
  }
  const std::size_t blocks = (text.size() + kCopyBlock - 1) / kCopyBlock;
  const std::size_t size = sizeof kPrintHead - 1 + text.size() + sizeof kPrintTail - 1;
  if (size + 2 > conv.writer.classic.longestLine) conv.writer.classic.longestLine = size + 2;
  if (blocks * kCopyBlock > text.capacity() || size + 4 + kCopyBlock > conv.out.capacity) {
    WriterEmitParts(conv, kPrintHead, text, kPrintTail);
    return;
  }
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(conv, size);
  char* const start = OutSpace(conv.out, size + 4 + kCopyBlock);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  p = static_cast<char*>(std::memcpy(p, kPrintHead, sizeof kPrintHead - 1)) + (sizeof kPrintHead - 1);
  for (std::size_t i = 0; i < blocks; ++i) {
    std::memcpy(p + i * kCopyBlock, text.data() + i * kCopyBlock, kCopyBlock);
  }
  p += text.size();
  p = static_cast<char*>(std::memcpy(p, kPrintTail, sizeof kPrintTail - 1)) + (sizeof kPrintTail - 1);
  p = WriterPutAfter(p, lineAfter);
  OutCommit(conv.out, static_cast<std::size_t>(p - start));
}

void WriterFlushPending(Conversion& conv) {
  if (conv.writer.pendingText.empty()) return;
  const std::size_t size =
      sizeof kPrintHead - 1 + conv.writer.pendingText.size() + sizeof kPrintTail - 1;
  // The statement is a text of its own while the pending text still exists.
  TextGrow(conv.text, 0, size);
  WriterEmitPrint(conv);
  TextShrink(conv.text, size + conv.writer.pendingText.size());
  conv.writer.pendingText.clear();
  conv.writer.pendingRaw = 0;
}

// A byte the console puts in a cell, so that at the pending position it wraps
// the same way alone as inside a longer PRINT.
bool WriterIsCharacterByte(unsigned char c) {
  return c <= 6 || c == 8 || (c >= 14 && c <= 27) || c >= 32;
}

// How many more bytes the pending text may take before one PRINT of it would
// begin with a line end the console never made: a PRINT that starts in
// column 2-80 applies the fit rule to its whole string.
std::size_t WriterPendingRoom(const Conversion& conv) {
  const int start = conv.writer.pendingStartCol;
  if (start < 2 || start > kScreenColumns) return SIZE_MAX;
  const auto room = static_cast<std::size_t>(kScreenColumns + 1 - start);
  return conv.writer.pendingRaw >= room ? 0 : room - conv.writer.pendingRaw;
}

// A PRINT applies the fit rule once to its whole string, the console to each
// text it is given. Writes the pending text out wherever joining `text` to
// it would make the program's PRINT move differently from the console.
bool WriterJoinWouldDiffer(Conversion& conv, std::string_view text) {
  const std::size_t room = static_cast<std::size_t>(kScreenColumns + 1 - conv.screen.col);
  const bool fits = text.size() <= room || conv.screen.col == 1;
  if (!fits && !(text.size() == 1 && ScreenPending(conv.screen) &&
                 WriterIsCharacterByte(static_cast<unsigned char>(text[0])))) {
    return true;
  }
  return text.size() > WriterPendingRoom(conv);
}

void WriterAppendEscaped(Conversion& conv, std::string_view text) {
  std::size_t escaped = text.size();
  bool control = false;
  for (char c : text) {
    if (c == '"' || c == '\n') escaped += kQuoteEscape.size() - 1;
    const auto b = static_cast<unsigned char>(c);
    control = control || (b < 32 && b != '\n') || b == 127;
  }
  conv.writer.classic.rawControl = conv.writer.classic.rawControl || control;
  TextGrow(conv.text, conv.writer.pendingText.size(), escaped);
  for (char c : text) {
    if (c == '"') {
      conv.writer.pendingText += kQuoteEscape;
    } else if (c == '\n') {
      conv.writer.pendingText += kLineFeedEscape;
    } else {
      conv.writer.pendingText += c;
    }
  }
  conv.writer.pendingRaw += text.size();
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
void WriterPrintClassic(Conversion& conv, std::string_view text) {
  if (ClassicGwLeavesOut(conv, text)) {
    ScreenPrint(conv.screen, text);
    return;
  }
  const std::size_t room = ClassicLiteralRoom(conv);
  const bool gw = conv.form == ProgramForm::kGw;
  while (!text.empty()) {
    const std::string_view piece = WriterClassicPiece(text, room);
    const std::size_t escaped = ClassicEscapedSize(piece);
    if (!conv.writer.pendingText.empty() &&
        (WriterJoinWouldDiffer(conv, piece) || conv.writer.pendingText.size() + escaped > room ||
         ClassicGwStartsPrint(conv))) {
      WriterFlushPending(conv);
    }
    if (conv.writer.pendingText.empty()) {
      conv.writer.pendingStartCol = conv.screen.col;
      const bool fit =
          piece.size() > static_cast<std::size_t>(kScreenColumns + 1 - conv.screen.col) &&
          conv.screen.col != 1;
      if (gw) ClassicPrintBegin(conv, piece, fit);
    } else if (gw) {
      ClassicPrintAdd(conv, piece);
    }
    TextGrow(conv.text, conv.writer.pendingText.size(), escaped);
    ClassicAppendEscaped(conv.writer.pendingText, piece);
    conv.writer.pendingRaw += piece.size();
    ScreenPrint(conv.screen, piece);
    text.remove_prefix(piece.size());
  }
}

}  // namespace

void EmitStatement(Conversion& conv, std::string_view statement) {
  WriterEmitParts(conv, "", statement, "");
}

void PrintText(Conversion& conv, std::string_view text, bool flush) {
  if (flush) WriterFlushPending(conv);
  if (text.empty()) return;
  if (conv.form != ProgramForm::kDefault) {
    WriterPrintClassic(conv, text);
    return;
  }
  if (!conv.writer.pendingText.empty() && WriterJoinWouldDiffer(conv, text)) WriterFlushPending(conv);
  if (conv.writer.pendingText.empty()) conv.writer.pendingStartCol = conv.screen.col;
  WriterAppendEscaped(conv, text);
  ScreenPrint(conv.screen, text);
}

std::size_t WriterPrintRun(Conversion& conv, std::string_view text) {
  if (ScreenPending(conv.screen)) return 0;
  // A first byte opens the pending text where the cursor stands, as PrintText does.
  if (conv.writer.pendingText.empty()) conv.writer.pendingStartCol = conv.screen.col;
  // In the row: every byte fits, and the last one may leave the cursor pending.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(kScreenColumns + 1 - conv.screen.col));
  // The second test of WriterJoinWouldDiffer, for each byte of the run.
  n = std::min(n, WriterPendingRoom(conv));
  // The text bounds, so that a failure happens on the byte that causes it.
  n = std::min(n, kTextMax - std::min(kTextMax, conv.writer.pendingText.size()));
  n = std::min(n, kTextStoreCapacity - conv.text.used);
  if (conv.form != ProgramForm::kDefault) {
    // Run bytes need no joins: the PRINT's line sets the only bound.
    const std::size_t room = ClassicLiteralRoom(conv);
    n = std::min(n, room - std::min(room, conv.writer.pendingText.size()));
    if (n != 0 && conv.form == ProgramForm::kGw) {
      if (conv.writer.pendingText.empty()) {
        ClassicPrintBegin(conv, text.substr(0, n), false);
      } else {
        ClassicPrintAdd(conv, text.substr(0, n));
      }
    }
  }
  if (n == 0) return 0;
  const std::string_view run = text.substr(0, n);
  TextGrow(conv.text, conv.writer.pendingText.size(), n);
  conv.writer.pendingText += run;
  conv.writer.pendingRaw += n;
  ScreenPutCells(conv.screen, run);
  return n;
}

void SetColor(Conversion& conv, int fg, int bg) {
  ScreenColor(conv.screen, fg, bg);
  if (!conv.allowColor) return;
  const bool fgPart = fg != conv.writer.lastFg;
  const bool bgPart = bg != conv.writer.lastBg;
  if (!fgPart && !bgPart) return;
  PrintText(conv, "", 1);
  WriterShort statement;
  WriterShortAdd(statement, "COLOR ");
  if (fgPart) {
    WriterShortNumber(statement, fg);
    conv.writer.lastFg = fg;
  }
  if (bgPart) {
    WriterShortAdd(statement, ",");
    WriterShortNumber(statement, bg);
    conv.writer.lastBg = bg;
  }
  WriterEmitShort(conv, statement);
}

void LocateCursor(Conversion& conv, int& row, int& col) {
  PrintText(conv, "", 1);
  if (row < 1) row = ScreenRow(conv.screen);
  if (col < 1) col = ScreenColumn(conv.screen);
  // A BASIC LOCATE without a row keeps the cursor's physical row, which
  // differs from ScreenRow while the cursor is pending.
  const bool rowPart = ScreenRow(conv.screen) != row || conv.screen.row != row;
  bool colPart = ScreenColumn(conv.screen) != col || ScreenColumn(conv.screen) == 1;
  if (ClassicGwLocateColumn(conv, col)) colPart = true;
  if (rowPart || colPart) {
    WriterShort statement;
    WriterShortAdd(statement, "LOCATE");
    if (rowPart) WriterShortNumber(statement, row);
    if (colPart) {
      WriterShortAdd(statement, ",");
      WriterShortNumber(statement, col);
    }
    WriterEmitShort(conv, statement);
  }
  ScreenLocate(conv.screen, row, col);
  if (conv.form == ProgramForm::kGw) ClassicGwMoved(conv);
}

void ClearScreen(Conversion& conv) {
  PrintText(conv, "", 1);
  EmitStatement(conv, "CLS");
  ScreenClear(conv.screen);
  if (conv.form == ProgramForm::kGw) ClassicGwMoved(conv);
}

void WriterEnd(Conversion& conv) {
  if (conv.form != ProgramForm::kDefault) ClassicEnd(conv);
}

std::string NumberText(int n) {
  WriterShort s;
  WriterShortNumber(s, n);
  return std::string(s.text, s.size);
}
