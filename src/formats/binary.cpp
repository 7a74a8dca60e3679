#include "binary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "console/console.h"

namespace {

// The characters of one attribute waiting to be put as cells, all in one row.
struct CellRun {
  char text[kScreenMaxColumns];
  std::size_t size = 0;
};

void CellFlush(Interpreter& ip, CellRun& run) {
  if (run.size == 0) return;
  FormatPutCells(ip, std::string_view(run.text, run.size));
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
  if (c.col == 0 && c.done > 0 && c.width < static_cast<std::uint32_t>(ip.screen.columns)) {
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

// `k` cells of the current row taken, at most those it has left. At a row's
// end its text is written out: a picture of one colour in full rows would
// otherwise be one text, past the bound of any.
inline void CellAdvance(Interpreter& ip, FormatState& fs, CellRun& run, std::uint32_t k) {
  FormatCells& c = fs.cells;
  c.done += k;
  c.col += k;
  if (c.col == c.width) {
    c.col = 0;
    CellFlush(ip, run);
    FormatEndText(ip);
  }
}

// One cell.
inline void CellPut(Interpreter& ip, FormatState& fs, CellRun& run, std::uint8_t ch,
                    std::uint8_t attr) {
  CellRowLeft(ip, fs, run);
  if (fs.cells.col < static_cast<std::uint32_t>(ip.screen.columns)) {
    CellAttr(ip, fs, run, attr);
    run.text[run.size++] = static_cast<char>(ch);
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
    const auto columns = static_cast<std::uint32_t>(ip.screen.columns);
    if (c.col < columns) {
      const std::uint32_t visible = std::min(k, columns - c.col);
      CellAttr(ip, fs, run, attr);
      char* to = run.text + run.size;
      if (stride == 0) {
        std::memset(to, *chars, visible);
      } else {
        for (std::uint32_t i = 0; i < visible; ++i) to[i] = static_cast<char>(chars[i * stride]);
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
  // An odd byte waits for its pair; at the end it is no cell. A Ctrl-Z
  // there is the end-of-text mark that a SAUCE record follows.
  if (last && taken < bytes.size() && bytes.back() != '\x1a') fs.cells.oddByte = true;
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
    fs.codeAt = at;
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
  fs.base += skipped;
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

void XbinBegin(FormatState& fs, std::string_view head, FormatHeader& header,
               ProgramHeader& program) {
  constexpr std::string_view kMark = "XBIN\x1a";
  constexpr std::size_t kHeader = 11;
  constexpr std::size_t kPalette = 48;
  FormatCells& c = fs.cells;
  c.total = 0;
  // A header that cannot be read leaves no cells, and says why.
  const auto fault = [&header](FailureCode code, std::size_t at, std::string detail) {
    header.fault = code;
    header.faultAt = at;
    header.faultDetail = std::move(detail);
  };
  if (!head.starts_with(kMark) && !kMark.starts_with(head)) {
    return fault(FailureCode::kBadFileMode, 0, "it does not begin with the XBIN mark of XBin");
  }
  if (head.size() < kHeader) {
    return fault(FailureCode::kInputPastEnd, head.size(),
                 "the XBin header ends after " + std::to_string(head.size()) + " of its " +
                     std::to_string(kHeader) + " bytes");
  }
  const auto flags = static_cast<std::uint8_t>(head[10]);
  const bool palette = (flags & 1) != 0;
  const bool font = (flags & 2) != 0;
  const bool chars512 = (flags & 16) != 0;
  const int fontHeight = head[9] == 0 ? 16 : static_cast<std::uint8_t>(head[9]);
  if (Word(head, 5) == 0 || Word(head, 7) == 0) {
    const bool noWidth = Word(head, 5) == 0;
    return fault(FailureCode::kBadFileMode, noWidth ? 5 : 7,
                 std::string("the XBin header gives the picture a ") +
                     (noWidth ? "width" : "height") + " of 0");
  }
  if (palette && head.size() < kHeader + kPalette) {
    return fault(FailureCode::kInputPastEnd, head.size(),
                 "the XBin palette ends after " + std::to_string(head.size() - kHeader) +
                     " of its " + std::to_string(kPalette) + " bytes");
  }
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
  if (palette) {
    program.palette = true;
    for (std::size_t i = 0; i < kPalette; ++i) {
      program.paletteRgb[i] = static_cast<std::uint8_t>(head[kHeader + i]) & 63;
    }
  }
}

namespace {

// The widths a BinaryText picture without a record is tried at.
constexpr std::uint32_t kGuessNarrowest = 40;
constexpr std::uint32_t kGuessWidest = 160;

// How much more alike than at 80 a picture's rows must be at another width
// for that width to be taken: as a share of the cells compared.
constexpr double kGuessClearly = 0.15;

// The share of the cells of `cells` (pairs at `p`) equal to the cell one row
// of `width` above them; -1 when they fill less than two rows.
double BinRowLikeness(const std::uint8_t* p, std::size_t cells, std::uint32_t width) {
  const std::size_t rows = cells / width;
  if (rows < 2) return -1;
  const std::size_t compared = (rows - 1) * width;
  std::size_t same = 0;
  for (std::size_t i = 0; i < compared; ++i) {
    same += p[2 * i] == p[2 * (i + width)] && p[2 * i + 1] == p[2 * (i + width) + 1];
  }
  return static_cast<double>(same) / static_cast<double>(compared);
}

}  // namespace

std::uint32_t BinGuessWidth(std::string_view head, std::uint64_t cells) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(head.data());
  const std::size_t have = head.size() / 2;
  const double usual = BinRowLikeness(p, have, kFormatUsualWidth);
  std::uint32_t best = kFormatUsualWidth;
  double bestLikeness = -1;
  for (std::uint32_t width = kGuessNarrowest; width <= kGuessWidest; ++width) {
    if (width == kFormatUsualWidth || (cells != UINT64_MAX && cells % width != 0)) continue;
    // A picture of 80 columns is nearly as alike at 160 (two rows side by
    // side): of two widths alike, the narrower one.
    if (const double likeness = BinRowLikeness(p, have, width); likeness > bestLikeness) {
      best = width;
      bestLikeness = likeness;
    }
  }
  return usual >= 0 && bestLikeness > usual + kGuessClearly ? best : kFormatUsualWidth;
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
