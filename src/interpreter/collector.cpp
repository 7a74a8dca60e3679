#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/failure.h"
#include "common/text.h"
#include "console/console.h"
#include "interpreter/interpreter.h"
#include "writer/writer.h"

namespace {

constexpr char kEsc = 0x1B;

void CollectorAppend(Interpreter& ip, char c) {
  TextGrow(ip.text, ip.interp.escBuffer.size(), 1);
  ip.interp.escBuffer += c;
}

// The bytes of a sequence up to its end, as CollectorAppend one by one would
// add them: at once when the bounds allow all of them, else byte by byte so
// that a failure comes on the byte that causes it.
void CollectorAppendRun(Interpreter& ip, std::string_view bytes) {
  if (ip.interp.escBuffer.size() + bytes.size() <= kTextMax &&
      ip.text.used + bytes.size() <= kTextStoreCapacity) {
    TextGrow(ip.text, ip.interp.escBuffer.size(), bytes.size());
    ip.interp.escBuffer += bytes;
    return;
  }
  for (char c : bytes) CollectorAppend(ip, c);
}

// Checks the form of a completed sequence (any marker blanks, "[", the
// parameters, the letter) and dispatches it to at most one handler.
void CarryOut(Interpreter& ip, std::string_view sequence);

// ProcessChars without the failure's location; leaves `text` at the byte it
// was handling when a failure ends it.
void ProcessCharsHere(Interpreter& ip, std::string_view& text);

void CollectorClear(Interpreter& ip) {
  TextShrink(ip.text, ip.interp.escBuffer.size());
  ip.interp.escBuffer.clear();
}

// Bytes that a plain run may pass through the writer's fast path: they take
// a cell on the console, need no escaping in a literal of any program form,
// and have no meaning of their own here. Control bytes and DEL take the byte
// path, which joins them as CHR$(n) in the classic forms.
constexpr bool IsRunCharacter(unsigned char c) { return c >= 32 && c != '"' && c != 127; }

// What each byte is to the scans below.
struct ByteClasses {
  bool run[256];   // IsRunCharacter
  bool stop[256];  // ends the bytes a sequence collects quietly: ESC or a letter
  constexpr ByteClasses() : run(), stop() {
    for (int c = 0; c < 256; ++c) {
      run[c] = IsRunCharacter(static_cast<unsigned char>(c));
      stop[c] = c == kEsc || InterpreterFinalLetter(static_cast<unsigned char>(c));
    }
  }
};
constexpr ByteClasses kBytes;

// Eight bytes at a time: runs and sequences are a few bytes long and of
// every length, so a byte loop mispredicts its end nearly every time. Each
// mask has the top bit set in every byte that may stop a scan; its lowest
// byte is exact, the table loop settles the rest.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Bytes equal to `c`.
constexpr std::uint64_t BytesEqual(std::uint64_t x, unsigned char c) {
  const std::uint64_t y = x ^ (kOnes * c);
  return (y - kOnes) & ~y & kHighs;
}

// Bytes below 32, quotes and DEL: maybe not plain run characters.
constexpr std::uint64_t MaybeNotRun(std::uint64_t x) {
  return (((x - kOnes * 32) & ~x) | BytesEqual(x, '"') | BytesEqual(x, 127)) & kHighs;
}

// ESC and letters (A-Z and a-z: a-z once bit 5 is set, exactly).
constexpr std::uint64_t MaybeStop(std::uint64_t x) {
  const std::uint64_t y = (x | kOnes * 0x20) & (kOnes * 0x7F);
  // Bytes of y strictly between 0x60 and 0x7B, for bytes of x below 128.
  const std::uint64_t letters =
      ((kOnes * (127 + 0x7B)) - y) & ~x & (y + kOnes * (127 - 0x60)) & kHighs;
  return letters | BytesEqual(x, kEsc);
}

int LowestByte(std::uint64_t mask) { return std::countr_zero(mask) >> 3; }

#if !defined(__SSE2__)
// LowestByte, or 8 for an empty mask, with no test for one: the flags moved
// to bit 0 of their bytes, a sentinel in bit 63 that counts as byte 8.
int StopByte(std::uint64_t mask) {
  return (std::countr_zero((mask >> 7) | (std::uint64_t{1} << 63)) + 1) >> 3;
}
#endif

// The bytes of `text` from `from` on before the first ESC or letter.
std::size_t SequenceQuiet(std::string_view text, std::size_t from) {
  std::size_t n = from;
  while (n + 8 <= text.size()) {
    const std::uint64_t m = MaybeStop(Load8(text.data() + n));
    if (m != 0) {
      n += static_cast<std::size_t>(LowestByte(m));
      break;
    }
    n += 8;
  }
  while (n < text.size() && !kBytes.stop[static_cast<unsigned char>(text[n])]) ++n;
  return n;
}

// How many of the sixteen bytes at `p` are run characters before the first
// that may not be one (16 when all are).
int RunBytes16(const char* p) {
#if defined(__SSE2__)
  // One compare per class for all sixteen bytes: a third of the work of two
  // eight-byte words, and exact, so the byte loop after it has nothing to settle.
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x);  // 0-31
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i del = _mm_cmpeq_epi8(x, _mm_set1_epi8(127));
  const int stops = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, del)));
  return std::countr_zero(static_cast<unsigned>(stops) | 0x10000u);
#else
  const int first = StopByte(MaybeNotRun(Load8(p)));
  const int second = StopByte(MaybeNotRun(Load8(p + 8)));
  // first + second when the first word has no stop (first is 8), else first.
  return first + (first >> 3) * second;
#endif
}

int PlainForeground(const Interpreter& ip) {
  if (!ip.interp.sgrSet) return 7;
  return ip.interp.sgrFg + 8 * ip.interp.sgrBold + 16 * ip.interp.sgrBlink;
}

// The longest run of plain characters at the start of `text` that the byte
// path would only colour, draw and add to the pending text; 0 when the first
// byte needs the byte path.
std::size_t PlainRun(Interpreter& ip, std::string_view text) {
  // No run goes past the row, so neither does the scan.
  const std::size_t limit = std::min(text.size(), static_cast<std::size_t>(kScreenMaxColumns));
  std::size_t n = 0;
  // Sixteen bytes at a time first, the end found without a branch: most
  // runs end within the first sixteen, at a length a branch cannot guess.
  bool ended = false;
  while (!ended && n + 16 <= limit) {
    const int step = RunBytes16(text.data() + n);
    n += static_cast<std::size_t>(step);
    ended = step < 16;
  }
  while (!ended && n + 8 <= limit) {
    const std::uint64_t m = MaybeNotRun(Load8(text.data() + n));
    if (m != 0) {
      n += static_cast<std::size_t>(LowestByte(m));
      break;
    }
    n += 8;
  }
  while (n < limit && kBytes.run[static_cast<unsigned char>(text[n])]) ++n;
  if (n == 0) return 0;
  // The byte path's first step for each byte; it changes nothing after the
  // first, and a repeat for a byte left to the byte path changes nothing either.
  const int fg = PlainForeground(ip);
  if (!WriterColorIsCurrent(ip, fg, ip.interp.sgrBg)) SetColor(ip, fg, ip.interp.sgrBg);
  // Not substr, as below: n is within the text.
  return WriterPrintRun(ip, std::string_view(text.data(), n));
}

// A whole sequence at the start of `text` (ESC to its letter, no ESC
// between), collected at once and carried out as byte by byte; returns its
// length, or 0 when it does not end within `text` or would reach a text bound.
std::size_t WholeSequence(Interpreter& ip, std::string_view text) {
  const std::size_t n = SequenceQuiet(text, 1);
  if (n == text.size() || text[n] == kEsc) return 0;
  // The buffer: the marker blank, then every byte after the ESC.
  const std::size_t size = n + 1;
  if (size > kTextMax || ip.text.used + size > kTextStoreCapacity) return 0;
  // Counted in the store as the collected buffer would be, but read where
  // it stands: the bytes after the ESC, the letter last.
  TextGrow(ip.text, 0, size);
  // Not substr: its range check is a call the compiler keeps on this path.
  CarryOut(ip, std::string_view(text.data() + 1, n));
  TextShrink(ip.text, size);
  return size;
}

void PlainByte(Interpreter& ip, char c) {
  if (c == '\r') {
    int row = kScreenKeep, col = 1;
    LocateCursor(ip, row, col);
    return;
  }
  if (c == '\b') {
    // A destructive backspace: blank the cell to the left, stay on it.
    const int target = ScreenColumn(ip.screen) > 1 ? ScreenColumn(ip.screen) - 1 : 1;
    int row = kScreenKeep, col = target;
    LocateCursor(ip, row, col);
    PrintText(ip, " ", 0);
    row = kScreenKeep;
    col = target;
    LocateCursor(ip, row, col);
    return;
  }
  SetColor(ip, PlainForeground(ip), ip.interp.sgrBg);
  PrintText(ip, std::string_view(&c, 1), 0);
}

// What a cell's character becomes: the bytes the interpreter or its console
// take as controls (7-13: bell, backspace, tab, line ends; 26: the input's
// end; 27: an escape; 28-31: cursor moves) are drawn as blanks.
constexpr std::array<char, 256> kCellCharacters = [] {
  std::array<char, 256> chars{};
  for (int c = 0; c < 256; ++c) {
    const bool control = (c >= 7 && c <= 13) || (c >= 26 && c <= 31);
    chars[static_cast<std::size_t>(c)] = control ? ' ' : static_cast<char>(c);
  }
  return chars;
}();

}  // namespace

void PutCells(Interpreter& ip, std::string_view chars) {
  // A row's worth at a time, as the cells come, through the byte loop: it
  // keeps its plain runs and bytes to itself, so that they stay inlined in
  // the loop that ANSI input takes.
  char cells[kScreenMaxColumns];
  while (!chars.empty()) {
    const std::size_t n = std::min(chars.size(), sizeof cells);
    for (std::size_t i = 0; i < n; ++i) cells[i] = kCellCharacters[static_cast<unsigned char>(chars[i])];
    chars.remove_prefix(n);
    std::string_view text(cells, n);
    ProcessCharsHere(ip, text);
  }
}

Interpreter::Interpreter(std::size_t outBuffer)
    : Writer(outBuffer), escStorage(new char[kInterpreterEscRoom]) {
  InterpreterReset(*this);
}

void InterpreterReset(Interpreter& ip) {
  WriterReset(ip);
  ip.interp = InterpreterState{};
  ip.interp.escBuffer = TextBuffer{ip.escStorage.get(), 0, kInterpreterEscRoom};
}

void ProcessByte(Interpreter& ip, char c) {
  if (InterpreterInSequence(ip)) CollectorAppend(ip, c);
  if (c == kEsc) {
    // An ESC inside a sequence abandons it and opens a new one.
    CollectorClear(ip);
    CollectorAppend(ip, ' ');
  }
  if (!InterpreterInSequence(ip)) {
    PlainByte(ip, c);
  } else if (InterpreterFinalLetter(static_cast<unsigned char>(c))) {
    FinishSequence(ip);
  }
}

namespace {

// Where in `text` (which began at `start`) a failure was raised: the sequence
// open or read in place, or the byte at hand.
void CollectorLocate(const Interpreter& ip, RunFailure& failure, const char* start,
                     std::string_view text) {
  failure.located = true;
  const auto at = static_cast<std::int64_t>(text.data() - start);
  if (InterpreterInSequence(ip)) {
    // The bytes after the ESC, collected so far; the one at hand is the last,
    // so the ESC stands as many bytes before it.
    const std::string_view collected = std::string_view(ip.interp.escBuffer).substr(1);
    failure.at = at - static_cast<std::int64_t>(collected.size());
    failure.input = "\x1b";
    failure.input += collected;
  } else if (!text.empty() && text.front() == kEsc) {
    failure.at = at;
    failure.input = text.substr(0, std::min(text.size(), SequenceQuiet(text, 1) + 1));
  } else {
    failure.at = at;
    failure.input = text.substr(0, text.empty() ? 0 : 1);
  }
}

}  // namespace

void ProcessChars(Interpreter& ip, std::string_view text) {
  const char* const start = text.data();
  // Where the interpreter stands, for the waits of a paced program.
  ip.pace.text = &text;
  ip.pace.start = start;
  try {
    ProcessCharsHere(ip, text);
  } catch (RunFailure& failure) {
    ip.pace.text = nullptr;
    if (!failure.located) CollectorLocate(ip, failure, start, text);
    throw;
  }
  ip.pace.text = nullptr;
}

namespace {

void ProcessCharsHere(Interpreter& ip, std::string_view& text) {
  while (!text.empty()) {
    if (InterpreterInSequence(ip)) {
      // Inside a sequence only a letter or an ESC does more than collect.
      const std::size_t n = SequenceQuiet(text, 0);
      CollectorAppendRun(ip, std::string_view(text.data(), n));
      text.remove_prefix(n);
      if (text.empty()) return;
    } else if (text.front() != kEsc) {
      const std::size_t n = PlainRun(ip, text);
      if (n > 0) {
        text.remove_prefix(n);
        continue;
      }
    } else if (const std::size_t n = WholeSequence(ip, text); n > 0) {
      text.remove_prefix(n);
      continue;
    }
    ProcessByte(ip, text.front());
    text.remove_prefix(1);
  }
}

}  // namespace

void FinishSequence(Interpreter& ip) {
  CarryOut(ip, ip.interp.escBuffer);
  CollectorClear(ip);
}

namespace {

void CarryOut(Interpreter& ip, std::string_view rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const char finalChar = rest.back();
  rest.remove_suffix(1);
  // Only CSI sequences act; ESC M, ESC ( B and the like are dropped.
  if (rest.empty() || rest.front() != '[') return;
  rest.remove_prefix(1);
  std::string_view param = rest;
  switch (finalChar) {
    case 'm': SetAttributes(ip, param); break;    // SGR: colours
    case 'K': EraseInLine(ip, param); break;      // EL: erase in line
    case 'Z': BackTab(ip); break;                 // CBT: back tab
    case 'u': RestorePosition(ip); break;         // RCP: restore position
    case 's': SavePosition(ip); break;            // SCP: save position
    case 'E': LineFeeds(ip, param); break;        // line feeds
    case 'A': CursorUp(ip, param); break;         // CUU: up
    case 'B': CursorDown(ip, param); break;       // CUD: down
    case 'C': CursorRight(ip, param); break;      // CUF: right
    case 'D': CursorLeft(ip, param); break;       // CUB: left
    case 'U':                                     // clear screen, no parameters only
      if (param.empty()) ClearControl(ip);
      break;
    case 'J':                                     // ED 2: clear screen; ED 0 and 1 do nothing
      if (param == "2") ClearControl(ip);
      break;
    case 'H':                                     // CUP without parameters: home
      if (param.empty()) {
        CursorHome(ip);
        break;
      }
      [[fallthrough]];
    case 'f': CursorPosition(ip, param); break;   // CUP, HVP: position
    default: break;  // "h", "l", "n", "S", private modes and the rest: dropped
  }
}

}  // namespace
