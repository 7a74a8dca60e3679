#include "binary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/console.h"

namespace {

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

// The characters of one attribute waiting to be drawn, all in one row.
struct CellRun {
  char text[kScreenColumns];
  std::size_t size = 0;
};

void CellFlush(Interpreter& ip, CellRun& run) {
  if (run.size == 0) return;
  ProcessChars(ip, std::string_view(run.text, run.size));
  run.size = 0;
}

// Cells: a row narrower than the screen ends with a new line before the
// next row begins (none after the last); of a wider row only the left 80
// columns are drawn, and a full row leaves the cursor pending, so the next
// row's first cell wraps. The attribute is set as its whole form where it
// differs from the last cell's.

// Moves on to the next row where the last one is whole: returns the cells
// the current row has left.
inline std::uint32_t CellRowLeft(Interpreter& ip, FormatState& fs, CellRun& run) {
  FormatCells& c = fs.cells;
  if (c.col == 0 && c.done > 0 && c.width < kScreenColumns) {
    CellFlush(ip, run);
    FormatNewLine(ip);
  }
  return c.width - c.col;
}

// The attribute of the cells to come, set where it changed.
inline void CellAttr(Interpreter& ip, FormatState& fs, CellRun& run, std::uint8_t attr) {
  FormatCells& c = fs.cells;
  attr &= c.attrMask;
  if (attr == c.lastAttr) return;
  CellFlush(ip, run);
  FormatSetAttr(ip, attr);
  c.lastAttr = attr;
}

// `k` cells of the current row taken, at most those it has left.
inline void CellAdvance(Interpreter& ip, FormatState& fs, CellRun& run, std::uint32_t k) {
  FormatCells& c = fs.cells;
  c.done += k;
  c.col += k;
  if (c.col == c.width) {
    c.col = 0;
    CellFlush(ip, run);
  }
}

// One cell.
inline void CellPut(Interpreter& ip, FormatState& fs, CellRun& run, std::uint8_t ch,
                    std::uint8_t attr) {
  CellRowLeft(ip, fs, run);
  if (fs.cells.col < kScreenColumns) {
    CellAttr(ip, fs, run, attr);
    run.text[run.size++] = kCellCharacters[ch];
  }
  CellAdvance(ip, fs, run, 1);
}

// `n` cells of one attribute, their characters every `stride` bytes from
// `chars` (a stride of 0 repeats one character), row by row.
void CellSpan(Interpreter& ip, FormatState& fs, CellRun& run, const std::uint8_t* chars,
              std::size_t stride, std::uint64_t n, std::uint8_t attr) {
  FormatCells& c = fs.cells;
  while (n > 0) {
    const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, CellRowLeft(ip, fs, run)));
    if (c.col < kScreenColumns) {
      const std::uint32_t visible = std::min(k, kScreenColumns - c.col);
      CellAttr(ip, fs, run, attr);
      char* to = run.text + run.size;
      if (stride == 0) {
        std::memset(to, kCellCharacters[*chars], visible);
      } else {
        for (std::uint32_t i = 0; i < visible; ++i) to[i] = kCellCharacters[chars[i * stride]];
      }
      run.size += visible;
    }
    chars += k * stride;
    n -= k;
    CellAdvance(ip, fs, run, k);
  }
}

// Pairs of character and attribute, as many as `bytes` holds whole and the
// picture has left, taken in stretches of one attribute; returns the bytes taken.
std::size_t CellPairs(Interpreter& ip, FormatState& fs, CellRun& run, std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t pairs =
      std::min<std::uint64_t>(bytes.size() / 2, fs.cells.total - fs.cells.done);
  for (std::uint64_t i = 0; i < pairs;) {
    std::uint64_t same = 1;
    while (i + same < pairs && p[2 * (i + same) + 1] == p[2 * i + 1]) ++same;
    CellSpan(ip, fs, run, p + 2 * i, 2, same, p[2 * i + 1]);
    i += same;
  }
  return static_cast<std::size_t>(2 * pairs);
}

std::size_t BinDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  CellRun run;
  const std::size_t taken = CellPairs(ip, fs, run, bytes);
  CellFlush(ip, run);
  // An odd byte waits for its pair; at the end it is no cell.
  return last ? bytes.size() : taken;
}

// Where a compressed XBin stands between two bytes.
enum RunPhase : std::uint8_t {
  kControl,     // a control byte: the run's type (bits 6-7) and length - 1 (bits 0-5)
  kRawChar,     // 00 raw pairs: a character,
  kRawAttr,     //   then its attribute
  kCharFixed,   // 01 one character,
  kCharAttrs,   //   then an attribute for each cell
  kAttrFixed,   // 10 one attribute,
  kAttrChars,   //   then a character for each cell
  kPairChar,    // 11 one pair repeated: its character,
  kPairAttr,    //   then its attribute
};

// Compressed cells: each byte moves the run on; a run of one pair and the
// characters of a run of one attribute are taken whole, as far as the bytes go.
std::size_t XbinRuns(Interpreter& ip, FormatState& fs, CellRun& run, std::string_view bytes) {
  FormatCells& c = fs.cells;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t at = 0;
  while (at < bytes.size() && c.done < c.total) {
    const std::uint64_t left = c.total - c.done;
    if (c.runPhase == kAttrChars) {
      const std::uint64_t n = std::min<std::uint64_t>({c.runLeft, bytes.size() - at, left});
      CellSpan(ip, fs, run, p + at, 1, n, c.runAttr);
      at += static_cast<std::size_t>(n);
      c.runLeft = static_cast<std::uint8_t>(c.runLeft - n);
      if (c.runLeft == 0) c.runPhase = kControl;
      continue;
    }
    if (c.runPhase == kRawChar && bytes.size() - at >= 2) {
      // Whole raw pairs, as an uncompressed picture's.
      const std::uint64_t n = std::min<std::uint64_t>({c.runLeft, (bytes.size() - at) / 2, left});
      at += CellPairs(ip, fs, run, bytes.substr(at, static_cast<std::size_t>(2 * n)));
      c.runLeft = static_cast<std::uint8_t>(c.runLeft - n);
      if (c.runLeft == 0) c.runPhase = kControl;
      continue;
    }
    const std::uint8_t b = p[at++];
    switch (c.runPhase) {
      case kControl:
        c.runLeft = static_cast<std::uint8_t>((b & 0x3F) + 1);
        c.runPhase = (b >> 6) == 0 ? kRawChar : (b >> 6) == 1 ? kCharFixed
                   : (b >> 6) == 2 ? kAttrFixed : kPairChar;
        continue;
      case kRawChar: c.runChar = b; c.runPhase = kRawAttr; continue;
      case kRawAttr: CellPut(ip, fs, run, c.runChar, b); c.runPhase = kRawChar; break;
      case kCharFixed: c.runChar = b; c.runPhase = kCharAttrs; continue;
      case kCharAttrs: CellPut(ip, fs, run, c.runChar, b); break;
      case kAttrFixed: c.runAttr = b; c.runPhase = kAttrChars; continue;
      case kPairChar: c.runChar = b; c.runPhase = kPairAttr; continue;
      case kPairAttr:
        CellSpan(ip, fs, run, &c.runChar, 0, std::min<std::uint64_t>(c.runLeft, left), b);
        c.runPhase = kControl;
        continue;
      default: continue;
    }
    // A cell was put: the run goes on, or the next control byte comes.
    if (--c.runLeft == 0) c.runPhase = kControl;
  }
  return at;
}

std::size_t XbinDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  FormatCells& c = fs.cells;
  const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(c.skip, bytes.size()));
  c.skip -= skipped;
  bytes.remove_prefix(skipped);
  CellRun run;
  const std::size_t taken =
      c.compressed ? XbinRuns(ip, fs, run, bytes) : CellPairs(ip, fs, run, bytes);
  CellFlush(ip, run);
  // After the last cell the rest (a SAUCE record's ^Z, say) is no picture.
  if (c.done >= c.total) fs.stopped = true;
  return skipped + (last || fs.stopped ? bytes.size() : taken);
}

std::uint16_t Word(std::string_view head, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[at]) |
                                    static_cast<std::uint8_t>(head[at + 1]) << 8);
}

}  // namespace

void XbinBegin(FormatState& fs, std::string_view head, FormatHeader& header) {
  constexpr std::size_t kHeader = 11;
  constexpr std::size_t kPalette = 48;
  FormatCells& c = fs.cells;
  c.total = 0;
  if (head.size() < kHeader) return;
  const auto flags = static_cast<std::uint8_t>(head[10]);
  const bool palette = (flags & 1) != 0;
  const bool font = (flags & 2) != 0;
  const bool chars512 = (flags & 16) != 0;
  const int fontHeight = head[9] == 0 ? 16 : static_cast<std::uint8_t>(head[9]);
  c.width = Word(head, 5);
  c.total = static_cast<std::uint64_t>(c.width) * Word(head, 7);
  c.compressed = (flags & 4) != 0;
  // With 512 characters bit 3 picks the second font; the foreground keeps bits 0-2.
  c.attrMask = chars512 ? 0xF7 : 0xFF;
  c.skip = kHeader + (palette ? kPalette : 0) +
           (font ? static_cast<std::uint64_t>(fontHeight) * 256 * (chars512 ? 2 : 1) : 0);
  fs.font = font;
  if (font) {
    header.fontHeight = fontHeight;
    header.fontAt = kHeader + (palette ? kPalette : 0);
  }
  header.ice = (flags & 8) != 0 ? 1 : -1;
  if (palette && head.size() >= kHeader + kPalette) {
    fs.palette = true;
    header.palette = true;
    for (std::size_t i = 0; i < kPalette; ++i) {
      fs.paletteRgb[i] = static_cast<std::uint8_t>(head[kHeader + i]) & 63;
      header.paletteRgb[i] = fs.paletteRgb[i];
    }
  }
}

const FormatRules kBinRules = {
    .endsAtCtrlZ = false,
    .startAttr = -1,
    .decode = BinDecode,
};

const FormatRules kXbinRules = {
    .endsAtCtrlZ = false,
    .startAttr = -1,
    .decode = XbinDecode,
};
