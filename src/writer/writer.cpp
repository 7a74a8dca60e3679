#include "writer/writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/text.h"
#include "common/version.h"
#include "console/console.h"
#include "classic.h"
#include "pace.h"
#include "writer/form.h"
#include "writer/output.h"

namespace {

constexpr char kPrintHead[] = "PRINT \"";
constexpr char kPrintTail[] = "\";";
constexpr std::string_view kQuoteEscape = "\" + CHR$(34) + \"";
constexpr std::string_view kLineFeedEscape = "\" + CHR$(10) + \"";

struct WriterPlacement {
  bool sepBefore = false;   // ": " first
  bool lineBefore = false;  // CR LF first
  bool lineAfter = false;   // CR LF after it
};

// Where a statement of `size` characters goes, by EmitStatement's rule; the
// line moves on.
WriterPlacement WriterPlace(Writer& w, std::size_t size) {
  WriterPlacement at;
  if (!w.options.allowMultiple) {
    at.lineAfter = true;
  } else if (w.writer.outLineLength + size < 78) {
    at.sepBefore = w.writer.outLineLength != 0;
    w.writer.outLineLength += size;
  } else {
    at.lineBefore = true;
    w.writer.outLineLength = size;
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

// The default form: lines as long as the picture makes them, bytes of the
// picture as they are in the literals.

void DefaultNoteLine(Writer& w, std::size_t size) {
  if (size + 2 > w.writer.classic.longestLine) w.writer.classic.longestLine = size + 2;
}

void DefaultPlace(Writer& w, std::string_view head, std::string_view body, std::string_view tail) {
  const std::size_t size = head.size() + body.size() + tail.size();
  DefaultNoteLine(w, size);
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(w, size);
  if (size + 4 > w.out.capacity) {
    if (sepBefore) OutWrite(w.out, ": ");
    if (lineBefore) OutWrite(w.out, "\r\n");
    OutWrite(w.out, head);
    OutWrite(w.out, body);
    OutWrite(w.out, tail);
    if (lineAfter) OutWrite(w.out, "\r\n");
    return;
  }
  char* const start = OutSpace(w.out, size + 4);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  for (std::string_view part : {head, body, tail}) {
    if (!part.empty()) p = static_cast<char*>(std::memcpy(p, part.data(), part.size())) + part.size();
  }
  p = WriterPutAfter(p, lineAfter);
  OutCommit(w.out, static_cast<std::size_t>(p - start));
}

void DefaultPlaceShort(Writer& w, const WriterShort& s) {
  const WriterPlacement at = WriterPlace(w, s.size);
  // The whole scratch is copied, a fixed size that needs no library call;
  // only its `size` bytes are counted as written.
  char* const start = OutSpace(w.out, sizeof s.text + 4);
  char* p = WriterPutBefore(start, at.sepBefore, at.lineBefore);
  std::memcpy(p, s.text, sizeof s.text);
  p += s.size;
  p = WriterPutAfter(p, at.lineAfter);
  OutCommit(w.out, static_cast<std::size_t>(p - start));
}

// Pending texts are copied in blocks of this size, the last one in part:
// most are a few bytes of every length, which a copy by length mispredicts.
constexpr std::size_t kCopyBlock = 32;
static_assert(kWriterPendingRoom >= kTextMax + kCopyBlock);

// The pending text keeps room for a whole last block (kWriterPendingRoom),
// and so does the output buffer.
void DefaultPlacePrint(Writer& w) {
  const TextBuffer& text = w.writer.pendingText;
  const std::size_t blocks = (text.size() + kCopyBlock - 1) / kCopyBlock;
  const std::size_t size = sizeof kPrintHead - 1 + text.size() + sizeof kPrintTail - 1;
  if (blocks * kCopyBlock > text.capacity() || size + 4 + kCopyBlock > w.out.capacity) {
    DefaultPlace(w, kPrintHead, text, kPrintTail);
    return;
  }
  DefaultNoteLine(w, size);
  const auto [sepBefore, lineBefore, lineAfter] = WriterPlace(w, size);
  char* const start = OutSpace(w.out, size + 4 + kCopyBlock);
  char* p = WriterPutBefore(start, sepBefore, lineBefore);
  p = static_cast<char*>(std::memcpy(p, kPrintHead, sizeof kPrintHead - 1)) + (sizeof kPrintHead - 1);
  for (std::size_t i = 0; i < blocks; ++i) {
    std::memcpy(p + i * kCopyBlock, text.data() + i * kCopyBlock, kCopyBlock);
  }
  p += text.size();
  p = static_cast<char*>(std::memcpy(p, kPrintTail, sizeof kPrintTail - 1)) + (sizeof kPrintTail - 1);
  p = WriterPutAfter(p, lineAfter);
  OutCommit(w.out, static_cast<std::size_t>(p - start));
}

// A byte that a classic BASIC cannot load inside a literal of a program
// text: GW-BASIC drops the rest of a line after NUL, ends the line at CR (and
// at LF, which the literal always joins) and the file at Ctrl-Z; QBasic and
// QuickBASIC end a text file at Ctrl-Z too. Every other byte, control glyphs
// and DEL included, loads as it is.
constexpr bool WriterIsUnloadable(unsigned char b) { return b == 0 || b == '\r' || b == 26; }

void DefaultAppendEscaped(Writer& w, std::string_view text) {
  std::size_t escaped = text.size();
  bool unloadable = false;
  for (char c : text) {
    if (c == '"' || c == '\n') escaped += kQuoteEscape.size() - 1;
    unloadable = unloadable || WriterIsUnloadable(static_cast<unsigned char>(c));
  }
  w.writer.classic.unloadable = w.writer.classic.unloadable || unloadable;
  TextGrow(w.text, w.writer.pendingText.size(), escaped);
  for (char c : text) {
    if (c == '"') {
      w.writer.pendingText += kQuoteEscape;
    } else if (c == '\n') {
      w.writer.pendingText += kLineFeedEscape;
    } else {
      w.writer.pendingText += c;
    }
  }
  w.writer.pendingRaw += text.size();
}

void DefaultAddText(Writer& w, std::string_view text) {
  if (!w.writer.pendingText.empty() && WriterJoinWouldDiffer(w, text)) WriterFlushPending(w);
  if (w.writer.pendingText.empty()) w.writer.pendingStartCol = w.screen.col;
  DefaultAppendEscaped(w, text);
  ScreenPrint(w.screen, text);
}

// A line of its own. In packing mode the line of the last statements has no
// CR LF yet (the program's last line keeps none): a line after them ends it.
void DefaultWriteLine(Writer& w, std::string_view text) {
  if (w.options.allowMultiple && w.writer.outLineLength != 0) {
    OutWrite(w.out, "\r\n");
    w.writer.outLineLength = 0;
  }
  OutWriteLine(w.out, text);
}

std::string DefaultAdviceNote(const Writer& w) {
  const ClassicState& c = w.writer.classic;
  std::string note;
  if (c.longestLine > kClassicLineMax) {
    note = "a line of " + std::to_string(c.longestLine) + " bytes (QBasic and GW-BASIC take " +
           std::to_string(kClassicLineMax) + ")";
  }
  if (c.unloadable) {
    note += note.empty() ? "" : " and ";
    note += "NUL, CR or Ctrl-Z bytes inside string literals, which QBasic, QuickBASIC and "
            "GW-BASIC cannot load";
  }
  if (note.empty()) return "";
  return "the program has " + note +
         "; --classic keeps within QBasic's limits, --gw within GW-BASIC's";
}

extern const FormRules kQb64Rules;

constexpr FormRules kDefaultRules = {
    .threads = true,
    .numbered = false,
    .runWith = "' Run it with a QBasic-compatible BASIC.",
    .emptyLine = "",
    .start = "COLOR 7, 0: CLS",
    .place = DefaultPlace,
    .placeShort = DefaultPlaceShort,
    .placePrint = DefaultPlacePrint,
    .addText = DefaultAddText,
    .runRoom = nullptr,
    .beforeLocate = nullptr,
    .afterMove = nullptr,
    .writeLine = DefaultWriteLine,
    .end = nullptr,
    .adviceNote = DefaultAdviceNote,
    .limitNote = nullptr,
    .chainNote = nullptr,
    .partBudget = 0,
    .qb64 = &kQb64Rules,
};

// The default form for QB64, which knows more than QBasic: _BLINK, _TITLE,
// 24-bit palette colours and _DELAY.
constexpr FormRules WriterQb64Of(const FormRules& base) {
  FormRules rules = base;
  rules.qb64 = nullptr;
  rules.blinkOff = "_BLINK OFF";
  rules.title = true;
  rules.palette24 = true;
  rules.delayWaits = true;
  return rules;
}

const FormRules kQb64Rules = WriterQb64Of(kDefaultRules);

// Blinking off on the VGA attribute controller: the read of &H3DA resets its
// index/data flip-flop; index &H10 (mode control) with bit 5 set, which
// keeps the display on; then text mode with line graphics, no blink.
constexpr ShapeRules kProgramShape = {
    .begin = nullptr,
    .vgaBlinkOff = "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4",
    .title = true,
    .end = nullptr,
};

void SubBegin(Writer& w) {
  std::string line = "SUB ";
  line += w.options.subName;
  w.rules->writeLine(w, line);
}

void SubEnd(Writer& w) { w.rules->writeLine(w, "END SUB"); }

// The same switch with no variable, which could be the caller's: the value
// written first reads the port as it is worked out, adding nothing.
constexpr ShapeRules kSubShape = {
    .begin = SubBegin,
    .vgaBlinkOff = "OUT &H3C0, &H30 + 0 * INP(&H3DA): OUT &H3C0, &H4",
    .title = false,
    .end = SubEnd,
};

}  // namespace

namespace {

// Every form's rules, in the order of ProgramForm: the one place that knows
// which table a form is.
const FormRules* const kWriterForms[] = {&kDefaultRules, &kClassicRules, &kGwRules};
static_assert(std::size(kWriterForms) == static_cast<std::size_t>(ProgramForm::kGw) + 1);

// --baud: `base` (a form's rules or their QB64 variant) with the waits.
const FormRules& WriterPacedRulesOf(const FormRules& base) {
  struct Paced {
    const FormRules* base;
    FormRules rules;
  };
  static const std::vector<Paced> paced = [] {
    std::vector<Paced> all;
    for (const FormRules* form : kWriterForms) {
      all.push_back({form, PaceRules(*form)});
      if (form->qb64 != nullptr) all.push_back({form->qb64, PaceRules(*form->qb64)});
    }
    return all;
  }();
  for (const Paced& p : paced) {
    if (p.base == &base) return p.rules;
  }
  return paced.front().rules;
}

}  // namespace

const FormRules& WriterRulesOf(ProgramForm form) {
  const auto at = static_cast<std::size_t>(form);
  return at < std::size(kWriterForms) ? *kWriterForms[at] : kDefaultRules;
}

const FormRules& WriterRulesOf(const Options& options) {
  const FormRules& rules = WriterRulesOf(options.form);
  return options.qb64 && rules.qb64 != nullptr ? *rules.qb64 : rules;
}

namespace {

// Places a short statement, counting it as a text while it is held.
void WriterEmitShort(Writer& w, const WriterShort& s) {
  TextGrow(w.text, 0, s.size);
  w.rules->placeShort(w, s);
  TextShrink(w.text, s.size);
}

// A string expression of `text` (no line feeds) as PRINT writes one: a quote
// closes the literal and joins as CHR$(34).
std::string WriterStringOf(std::string_view text) {
  std::string expression = "\"";
  for (const char c : text) {
    if (c == '"') {
      expression += "\" + CHR$(34) + \"";
    } else {
      expression += c;
    }
  }
  return expression + "\"";
}

// The screen's own 16 colours, red, green, blue in 6 bits: what a palette
// line changes from.
constexpr std::uint8_t kWriterDefaultPalette[48] = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};

// A 6-bit channel in 8 bits, 63 to 255 (QB64 takes 24-bit colours).
int WriterChannel8(int v) { return v << 2 | v >> 4; }

// The palette lines: one statement per colour that differs.
void WriterPaletteLines(const Writer& w, const ProgramHeader& header,
                        std::vector<std::string>& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* rgb = &header.paletteRgb[static_cast<std::size_t>(3 * i)];
    const std::uint8_t* usual = &kWriterDefaultPalette[3 * i];
    if (w.rules->palette24) {
      if (std::equal(rgb, rgb + 3, usual)) continue;
      std::string line = "_PALETTECOLOR " + std::to_string(i) + ", &HFF";
      for (int c = 0; c < 3; ++c) {
        const int v = WriterChannel8(rgb[c] & 63);
        line += kHex[v >> 4];
        line += kHex[v & 15];
      }
      lines.push_back(line);
    } else {
      const int ega = WriterEgaColor(rgb[0] & 63, rgb[1] & 63, rgb[2] & 63);
      if (ega == WriterEgaColor(usual[0], usual[1], usual[2])) continue;
      lines.push_back("PALETTE " + std::to_string(i) + "," + NumberText(ega));
    }
  }
}

}  // namespace

int WriterEgaColor(int red, int green, int blue) {
  // Each channel to the nearest of its four levels, 0, 21, 42 and 63.
  const auto level = [](int v) { return (v + 10) / 21; };
  const auto bits = [](int l, int shift) { return ((l >> 1) << shift) | ((l & 1) << (shift + 3)); };
  return bits(level(blue), 0) | bits(level(green), 1) | bits(level(red), 2);
}

Writer::Writer(std::size_t outBuffer)
    : pendingStorage(new char[kWriterPendingRoom]),
      outRoom(outBuffer),
      outStorage(new char[outBuffer]) {
  WriterReset(*this);
}

void WriterReset(Writer& w) {
  // Whole parts back to their defaults, so that a field added to a part is
  // reset with it; then the pending text gets its storage back.
  w.pace = WriterPace{};
  w.pace.baseRules = &WriterRulesOf(w.options);
  w.rules = w.options.baud > 0 ? &WriterPacedRulesOf(*w.pace.baseRules) : w.pace.baseRules;
  w.shape = w.options.subName.empty() ? &kProgramShape : &kSubShape;
  TextReset(w.text);
  w.screen = ScreenState{};
  ScreenReset(w.screen);
  w.writer = WriterState{};
  w.writer.pendingText = TextBuffer{w.pendingStorage.get(), 0, kWriterPendingRoom};
  OutReset(w.out);
  OutUseBuffer(w.out, w.outStorage.get(), w.outRoom);
  w.chain = nullptr;
}

std::string WriterFirstLine(const Writer& w) {
  std::string first = "' This BASIC program was created on ";
  first += w.options.date;
  first += " by MURALIX v";
  first += kVersion;
  return first;
}

std::string WriterWidthStatement(int rows, int columns) {
  if (rows == kScreenRows && columns == kScreenColumns) return "";
  std::string statement = "WIDTH " + std::to_string(columns);
  if (rows != kScreenRows) statement += ", " + std::to_string(rows);
  return statement;
}

void WriteHeader(Writer& w, const ProgramHeader& header) {
  const std::string first = WriterFirstLine(w);
  // The credit comes from the picture's record: outside input, kept to
  // printable bytes once more here, so that no byte of it ends the comment.
  const std::string credit = TextPrintable(header.credit);
  const std::string size = std::to_string(header.columns) + "x" + std::to_string(header.rows);
  // WIDTH comes first on the start line: it sets the text mode, which
  // clears the screen, and the rest of the line then draws in that mode.
  const std::string width = WriterWidthStatement(header.rows, header.columns);
  std::vector<std::string> lines = {
      first,
      credit.empty() ? "' It redraws " + std::string(header.picture) + " on " +
                           (header.columns == 80 ? "an " : "a ") + size + " colour text screen."
                     : credit,
      std::string(w.rules->runWith),
      std::string(w.rules->emptyLine),
      width.empty() ? std::string(w.rules->start) : width + ": " + std::string(w.rules->start),
  };
  if (header.ice) {
    const std::string_view blinkOff = w.rules->blinkOff;
    lines.push_back(std::string(blinkOff.empty() ? w.shape->vgaBlinkOff : blinkOff));
  }
  const std::string title = TextPrintable(header.title);
  if (w.rules->title && w.shape->title && !title.empty()) {
    lines.push_back("_TITLE " + WriterStringOf(title));
  }
  if (header.palette && w.options.allowColor) WriterPaletteLines(w, header, lines);
  if (w.shape->begin != nullptr) w.shape->begin(w);
  for (const std::string& line : lines) w.rules->writeLine(w, line);
}

void EmitStatement(Writer& w, std::string_view statement) {
  w.rules->place(w, "", statement, "");
}

void PrintText(Writer& w, std::string_view text, bool flush) {
  if (flush) WriterFlushPending(w);
  if (!text.empty()) w.rules->addText(w, text);
}

std::size_t WriterPrintRun(Writer& w, std::string_view text) {
  if (ScreenPending(w.screen)) return 0;
  // A first byte opens the pending text where the cursor stands, as PrintText does.
  if (w.writer.pendingText.empty()) w.writer.pendingStartCol = w.screen.col;
  // In the row: every byte fits, and the last one may leave the cursor pending.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(w.screen.columns + 1 - w.screen.col));
  // The second test of WriterJoinWouldDiffer, for each byte of the run.
  n = std::min(n, WriterPendingRoom(w));
  // The text bounds, so that a failure happens on the byte that causes it.
  n = std::min(n, kTextMax - std::min(kTextMax, w.writer.pendingText.size()));
  n = std::min(n, kTextStoreCapacity - w.text.used);
  if (w.rules->runRoom != nullptr) n = w.rules->runRoom(w, text, n);
  if (n == 0) return 0;
  // Not substr: its range check is a call the compiler may keep here.
  const std::string_view run(text.data(), n);
  TextGrow(w.text, w.writer.pendingText.size(), n);
  w.writer.pendingText += run;
  w.writer.pendingRaw += n;
  ScreenPutCells(w.screen, run);
  return n;
}

void SetColor(Writer& w, int fg, int bg) {
  ScreenColor(w.screen, fg, bg);
  if (!w.options.allowColor) return;
  const bool fgPart = fg != w.writer.lastFg;
  const bool bgPart = bg != w.writer.lastBg;
  if (!fgPart && !bgPart) return;
  WriterFlushPending(w);
  WriterShort statement;
  WriterShortAdd(statement, "COLOR ");
  if (fgPart) {
    WriterShortNumber(statement, fg);
    w.writer.lastFg = fg;
  }
  if (bgPart) {
    WriterShortAdd(statement, ",");
    WriterShortNumber(statement, bg);
    w.writer.lastBg = bg;
  }
  WriterEmitShort(w, statement);
}

void LocateCursor(Writer& w, int& row, int& col) {
  WriterFlushPending(w);
  if (row < 1) row = ScreenRow(w.screen);
  if (col < 1) col = ScreenColumn(w.screen);
  // A BASIC LOCATE without a row keeps the cursor's physical row, which
  // differs from ScreenRow while the cursor is pending.
  const bool rowPart = ScreenRow(w.screen) != row || w.screen.row != row;
  bool colPart = ScreenColumn(w.screen) != col || ScreenColumn(w.screen) == 1;
  if (w.rules->beforeLocate != nullptr && w.rules->beforeLocate(w, col)) colPart = true;
  if (rowPart || colPart) {
    WriterShort statement;
    WriterShortAdd(statement, "LOCATE");
    if (rowPart) WriterShortNumber(statement, row);
    if (colPart) {
      WriterShortAdd(statement, ",");
      WriterShortNumber(statement, col);
    }
    WriterEmitShort(w, statement);
  }
  ScreenLocate(w.screen, row, col);
  if (w.rules->afterMove != nullptr) w.rules->afterMove(w);
}

void ClearScreen(Writer& w) {
  WriterFlushPending(w);
  EmitStatement(w, "CLS");
  ScreenClear(w.screen);
  if (w.rules->afterMove != nullptr) w.rules->afterMove(w);
}

void WriterEnd(Writer& w) {
  if (w.rules->end != nullptr) w.rules->end(w);
  if (w.shape->end != nullptr) w.shape->end(w);
}

bool WriterAllowsThreads(const Writer& w) { return w.rules->threads; }

std::string WriterAdviceNote(const Writer& w) {
  return w.rules->adviceNote != nullptr ? w.rules->adviceNote(w) : "";
}

std::string WriterLimitNote(const Writer& w) {
  return w.rules->limitNote != nullptr ? w.rules->limitNote(w) : "";
}

std::string WriterChainNote(const Writer& w) {
  return w.rules->chainNote != nullptr ? w.rules->chainNote(w) : "";
}
