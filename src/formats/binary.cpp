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

// One cell: a row narrower than the screen ends with a new line before the
// next row begins (none after the last); of a wider row only the left 80
// columns are drawn, and a full row leaves the cursor pending, so the next
// row's first cell wraps. The attribute is set as its whole form where it
// differs from the last cell's.
inline void CellPut(Interpreter& ip, FormatState& fs, CellRun& run, std::uint8_t ch,
                    std::uint8_t attr) {
  FormatCells& c = fs.cells;
  if (c.col == 0 && c.done > 0 && c.width < kScreenColumns) FormatNewLine(ip);
  if (c.col < kScreenColumns) {
    attr &= c.attrMask;
    if (attr != c.lastAttr) {
      CellFlush(ip, run);
      FormatSetAttr(ip, attr);
      c.lastAttr = attr;
    }
    run.text[run.size++] = kCellCharacters[ch];
  }
  ++c.done;
  if (++c.col == c.width) {
    c.col = 0;
    CellFlush(ip, run);
  }
}

// Pairs of character and attribute, as many as `bytes` holds whole and the
// picture has left; returns the bytes taken.
std::size_t CellPairs(Interpreter& ip, FormatState& fs, CellRun& run, std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint64_t pairs =
      std::min<std::uint64_t>(bytes.size() / 2, fs.cells.total - fs.cells.done);
  for (std::uint64_t i = 0; i < pairs; ++i) CellPut(ip, fs, run, p[2 * i], p[2 * i + 1]);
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

// Compressed cells: each byte moves the run on.
std::size_t XbinRuns(Interpreter& ip, FormatState& fs, CellRun& run, std::string_view bytes) {
  FormatCells& c = fs.cells;
  std::size_t at = 0;
  while (at < bytes.size() && c.done < c.total) {
    const auto b = static_cast<std::uint8_t>(bytes[at++]);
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
      case kAttrChars: CellPut(ip, fs, run, b, c.runAttr); break;
      case kPairChar: c.runChar = b; c.runPhase = kPairAttr; continue;
      case kPairAttr:
        for (; c.runLeft > 0 && c.done < c.total; --c.runLeft) CellPut(ip, fs, run, c.runChar, b);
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
    .format = InputFormat::kBin,
    .endsAtCtrlZ = false,
    .startAttr = -1,
    .decode = BinDecode,
};

const FormatRules kXbinRules = {
    .format = InputFormat::kXbin,
    .endsAtCtrlZ = false,
    .startAttr = -1,
    .decode = XbinDecode,
};
