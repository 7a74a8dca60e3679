#include "decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"

namespace {

constexpr char kEsc = 0x1B;

// The bytes of `bytes` up to and including the first letter, where the
// interpreter's collector ends a sequence; all of them when there is none.
std::size_t FormatSequenceRest(std::string_view bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && !InterpreterFinalLetter(static_cast<unsigned char>(bytes[n]))) ++n;
  return n < bytes.size() ? n + 1 : n;
}

// The rest of an open sequence to the interpreter; in a format whose input
// the reader does not end at byte 26, a 26 among them ends the input.
void FormatSequenceOn(Interpreter& ip, FormatState& fs, std::string_view bytes) {
  if (!fs.rules->endsAtCtrlZ) {
    if (const std::size_t end = bytes.find('\x1a'); end != std::string_view::npos) {
      bytes = bytes.substr(0, end);
      fs.stopped = true;
    }
  }
  ProcessChars(ip, bytes);
}

// The specials, each in every byte of a vector, made once per decoding.
struct FormatSpecialVectors {
#if defined(__SSE2__)
  __m128i wanted[8];
#endif
  explicit FormatSpecialVectors([[maybe_unused]] const FormatSpecials& specials) {
#if defined(__SSE2__)
    for (std::size_t k = 0; k < specials.count; ++k) wanted[k] = _mm_set1_epi8(specials.bytes[k]);
#endif
  }
};

// The first special of `bytes` from `from` on; bytes.size() when none.
// Sixteen bytes at a time: a plain run takes one or two compares of each.
std::size_t FormatNextSpecial(std::string_view bytes, std::size_t from,
                                     const FormatSpecials& specials,
                                     [[maybe_unused]] const FormatSpecialVectors& vectors) {
  std::size_t at = from;
#if defined(__SSE2__)
  while (at + 16 <= bytes.size()) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    __m128i hits = _mm_cmpeq_epi8(x, vectors.wanted[0]);
    for (std::size_t k = 1; k < specials.count; ++k) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(x, vectors.wanted[k]));
    }
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
    at += 16;
  }
#endif
  while (at < bytes.size() && !specials.marked[static_cast<unsigned char>(bytes[at])]) ++at;
  return at;
}

}  // namespace

std::size_t FormatDecodeText(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last,
                             const FormatSpecials& specials, FormatCodeFn code) {
  const FormatSpecialVectors vectors(specials);
  std::size_t at = 0;
  while (at < bytes.size() && !fs.stopped) {
    fs.codeAt = at;
    // Inside a sequence (left open by the last bytes, or by a code's text)
    // every byte goes to the interpreter up to its letter.
    if (InterpreterInSequence(ip)) {
      const std::size_t n = FormatSequenceRest(bytes.substr(at));
      FormatSequenceOn(ip, fs, bytes.substr(at, n));
      at += n;
      fs.afterSgr = n > 0 && bytes[at - 1] == 'm' && !InterpreterInSequence(ip);
      continue;
    }
    // Codes often follow one another: the first byte is looked at first.
    const std::size_t plain = specials.marked[static_cast<unsigned char>(bytes[at])]
                                  ? at
                                  : FormatNextSpecial(bytes, at, specials, vectors);
    if (plain > at) {
      ProcessChars(ip, bytes.substr(at, plain - at));
      fs.afterSgr = false;
      at = plain;
      if (at == bytes.size()) break;
      fs.codeAt = at;
    }
    if (bytes[at] == kEsc) {
      // The whole sequence at once where it ends here; else the interpreter
      // keeps it open and the next bytes come to the branch above.
      const std::size_t n = 1 + FormatSequenceRest(bytes.substr(at + 1));
      FormatSequenceOn(ip, fs, bytes.substr(at, n));
      at += n;
      fs.afterSgr = bytes[at - 1] == 'm' && !InterpreterInSequence(ip);
      continue;
    }
    const std::size_t n = code(ip, fs, bytes.substr(at), last);
    if (n == 0) return at;
    fs.afterSgr = false;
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

void FormatCursorTo(Interpreter& ip, int row, int col) {
  CursorTo(ip, std::clamp(row, 1, ip.screen.rows), std::clamp(col, 1, ip.screen.columns));
}

void FormatBlanksTo(Interpreter& ip, int col) {
  const int from = ScreenColumn(ip.screen);
  const int to = std::min(col, ip.screen.columns + 1);
  if (to > from) FormatRepeat(ip, ' ', static_cast<std::size_t>(to - from));
}

void FormatEraseToEnd(Interpreter& ip) {
  const int row = ScreenRow(ip.screen);
  const int col = ScreenColumn(ip.screen);
  EraseLine(ip, 0);
  for (int r = row + 1; r <= ip.screen.rows; ++r) {
    FormatCursorTo(ip, r, 1);
    EraseLine(ip, 2);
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

namespace {

enum class FormatAtScan { kNone, kMore, kName };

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

}  // namespace

std::size_t FormatAtCode(Interpreter& ip, std::string_view rest, bool last, std::string_view& name) {
  switch (FormatAtName(rest, last, name)) {
    case FormatAtScan::kMore:
      return 0;
    case FormatAtScan::kNone:
      FormatDraw(ip, "@");
      return 1;
    case FormatAtScan::kName:
      break;
  }
  return name.size() + 2;
}

std::size_t FormatMacro(Interpreter& ip, FormatState& fs, std::string_view code) {
  if (fs.macros++ == 0) {
    fs.macroShownSize = std::min(code.size(), kFormatMacroShown);
    std::memcpy(fs.macroShown, code.data(), fs.macroShownSize);
  }
  ProcessChars(ip, code);
  return code.size();
}
