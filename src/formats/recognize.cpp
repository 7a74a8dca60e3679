#include "recognize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "common/path.h"
#include "decode.h"
#include "formats/formats.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A bit for each row of the table.
using FormatRowSet = std::uint32_t;
static_assert(kFormatsMax <= 32);

}  // namespace

FormatCounts FormatCount(std::string_view text, const bool (&counted)[kFormatsMax]) {
  text = text.substr(0, std::min(text.find('\x1a'), text.size()));
  const std::span<const FormatInfo> table = FormatTable();
  // The rows whose codes each byte may begin.
  std::array<FormatRowSet, 256> startsOf{};
  std::size_t starts = 0;
  char start = 0;
  for (std::size_t r = 0; r < table.size(); ++r) {
    const FormatRules* rules = table[r].rules;
    if (!counted[r] || rules == nullptr || rules->countAt == nullptr) continue;
    for (const char c : rules->countStarts) {
      FormatRowSet& rows = startsOf[static_cast<unsigned char>(c)];
      if (rows == 0) {
        ++starts;
        start = c;
      }
      rows |= FormatRowSet{1} << r;
    }
  }
  FormatCounts counts;
  std::size_t shapes[kFormatsMax] = {};  // shapes of codes that are none
  const std::size_t n = text.size();
  for (std::size_t i = 0; starts > 0 && i + 1 < n; ++i) {
    // To the next byte a code could begin with: a search of the library's
    // for a single one, a table for more.
    if (starts == 1) {
      const void* at = std::memchr(text.data() + i, start, n - 1 - i);
      if (at == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
    } else {
      while (i + 1 < n && startsOf[static_cast<unsigned char>(text[i])] == 0) ++i;
      if (i + 1 >= n) break;
    }
    for (FormatRowSet rows = startsOf[static_cast<unsigned char>(text[i])]; rows != 0;
         rows &= rows - 1) {
      const auto r = static_cast<std::size_t>(std::countr_zero(rows));
      switch (table[r].rules->countAt(text, i)) {
        case FormatCodeSeen::kCode: ++counts.codes[r]; break;
        case FormatCodeSeen::kText: ++counts.texts[r]; break;
        case FormatCodeSeen::kLookalike: ++shapes[r]; break;
        case FormatCodeSeen::kNone: break;
      }
    }
  }
  for (std::size_t r = 0; r < kFormatsMax; ++r) {
    const std::size_t seen = counts.codes[r] + counts.texts[r];
    if (2 * seen < seen + shapes[r]) counts.codes[r] = counts.texts[r] = 0;
  }
  return counts;
}

FormatSgrColours FormatSgrColoursOf(std::string_view params) {
  // ANSI's colour order to the screen's: red is 1 in one and 4 in the other.
  constexpr int kScreenOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  FormatSgrColours set;
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t stop = params.find(';', start);
    if (stop == std::string_view::npos) stop = params.size();
    int value = 0;
    for (std::size_t k = start; k < stop && value < 1000; ++k) value = value * 10 + (params[k] - '0');
    if (value == 0) {
      set = FormatSgrColours{7, 0, 0};
    } else if (value == 1) {
      set.bold = 1;
    } else if (value == 22) {
      set.bold = 0;
    } else if (value >= 30 && value <= 37) {
      set.fg = kScreenOf[value - 30];
    } else if (value >= 40 && value <= 47) {
      set.bg = kScreenOf[value - 40];
    }
    start = stop + 1;
  }
  return set;
}

bool FormatPipeAfterItsSgr(std::string_view text, std::size_t at, int code) {
  // ESC [, digits and semicolons, m, right before the code.
  constexpr std::size_t kParamsMax = 32;
  if (at < 3 || text[at - 1] != 'm') return false;
  std::size_t open = at - 1;
  while (open > 0 && at - 1 - open <= kParamsMax &&
         (IsDigit(text[open - 1]) || text[open - 1] == ';')) {
    --open;
  }
  if (open < 2 || text[open - 1] != '[' || text[open - 2] != '\x1b') return false;
  const FormatSgrColours set = FormatSgrColoursOf(text.substr(open, at - 1 - open));
  if (code < 16) {
    return set.fg == (code & 7) && (set.bold < 0 || set.bold == (code >= 8 ? 1 : 0));
  }
  return set.bg == (code - 16) % 8;
}

namespace {

// True when `format`'s row lists `ext` as one where a single code of it
// decides.
bool IsUsualExtension(std::string_view ext, InputFormat format) {
  FormatExtensionRule rule;
  return FormatExtensionRuleOf(FormatInfoOf(format), ext, rule) &&
         (rule == FormatExtensionRule::kOneCode || rule == FormatExtensionRule::kScanned);
}

// True when the row's codes are counted.
bool IsCounted(const FormatInfo& row) {
  return row.rules != nullptr && row.rules->countAt != nullptr;
}

// Whether a single code of some format decides for `ext`; with `alone`
// set when each such format's codes are counted alone (countedAlone).
bool IsUsualForAny(std::string_view ext, bool& alone) {
  bool any = false;
  alone = true;
  for (const FormatInfo& row : FormatTable()) {
    if (!IsCounted(row) || !IsUsualExtension(ext, row.format)) continue;
    any = true;
    alone = alone && row.countedAlone;
  }
  return any;
}

bool NeedsCounts(std::string_view ext) {
  bool alone = false;
  return FormatIsScannedExtension(ext) || IsUsualForAny(ext, alone);
}

// `count` codes of `format`, for the reason.
std::string CodesOf(InputFormat format, std::size_t count) {
  const std::string codes = std::to_string(count) + " " + std::string(FormatInfoOf(format).code);
  return count == 1 ? codes : codes + "s";
}

// Bytes of XBin's header and palette, read before the header is written.
constexpr std::size_t kXbinHead = 11 + 48;

}  // namespace

std::size_t FormatHeadSize(std::string_view name, InputFormat forced) {
  if (forced != InputFormat::kAuto) return forced == InputFormat::kXbin ? kXbinHead : 0;
  char lower[8];
  return NeedsCounts(FormatExtension(name, lower)) ? kFormatScanMax : kXbinHead;
}

FormatFound FormatRecognize(InputFormat forced, std::string_view name, std::string_view head,
                            const SauceRecord& record) {
  if (forced != InputFormat::kAuto) return {forced, "named with --format"};
  for (const FormatInfo& row : FormatTable()) {
    if (!row.mark.empty() && head.substr(0, row.mark.size()) == row.mark) {
      std::string reason = "the ";
      reason += row.mark.substr(0, row.mark.find('\x1a'));
      return {row.format, reason + " mark at its start"};
    }
  }
  // XBin has a mark of its own: a record that says XBin without it is wrong.
  if (record.present && record.dataType == kSauceXbin) {
    return FormatRecognize(forced, name, head, SauceRecord{});
  }
  if (const FormatInfo* row = FormatByRecord(record)) {
    return {row->format, "its SAUCE record (" + std::string(row->kind) + ")"};
  }
  char lower[8];
  const std::string_view ext = FormatExtension(name, lower);
  const std::string shown = ext.empty() ? std::string("no extension") : "the extension " + std::string(ext);
  // An extension that names a format of cells decides before any count:
  // cells hold no codes.
  const FormatInfo* named = nullptr;
  for (const FormatInfo& row : FormatTable()) {
    FormatExtensionRule rule;
    if (FormatExtensionRuleOf(row, ext, rule) && rule == FormatExtensionRule::kNames) named = &row;
  }
  if (named != nullptr && named->cells) return {named->format, shown};
  // Bytes in memory have no name to go by: their codes decide nothing.
  bool alone = false;
  const bool scanned = FormatIsScannedExtension(ext);
  const bool usual = IsUsualForAny(ext, alone);
  const bool counted = !name.empty() && (scanned || usual);
  const std::span<const FormatInfo> table = FormatTable();
  // Where only a single code of formats counted alone can decide (a .ans,
  // say), only theirs are counted.
  bool countedRows[kFormatsMax] = {};
  for (std::size_t r = 0; r < table.size(); ++r) {
    countedRows[r] = counted && IsCounted(table[r]) &&
                     (scanned || !alone || IsUsualExtension(ext, table[r].format));
  }
  const FormatCounts counts = counted ? FormatCount(head, countedRows) : FormatCounts{};
  // The counted formats in the order ties go (countOrder).
  std::array<std::size_t, kFormatsMax> ranked{};
  std::size_t rankedSize = 0;
  for (std::size_t r = 0; r < table.size(); ++r) {
    if (IsCounted(table[r])) ranked[rankedSize++] = r;
  }
  std::stable_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(rankedSize),
                   [&](std::size_t a, std::size_t b) {
                     return table[a].countOrder < table[b].countOrder;
                   });
  const std::span<const std::size_t> order(ranked.data(), rankedSize);
  FormatFound found{InputFormat::kAnsi, "no mark, record, extension or codes of another format"};
  const auto decided = [&] {
    if (counted && scanned && !order.empty()) {
      const auto most = [&](std::size_t a, std::size_t b) {
        return counts.codes[a] < counts.codes[b];
      };
      const std::size_t best = *std::max_element(order.begin(), order.end(), most);
      if (counts.codes[best] >= 2) {
        found = {table[best].format, CodesOf(table[best].format, counts.codes[best]) +
                                         " in its first " + std::to_string(head.size()) + " bytes"};
        return;
      }
    }
    if (named != nullptr) {
      found = {named->format, shown};
      return;
    }
    for (const std::size_t r : order) {
      if (counted && counts.codes[r] >= 1 && IsUsualExtension(ext, table[r].format)) {
        found = {table[r].format, CodesOf(table[r].format, counts.codes[r]) + " and " + shown};
        return;
      }
    }
  };
  decided();
  // The codes of another format the file holds besides, drawn as text (a
  // legend's pipe codes among them): the most of one format, ties as above.
  for (const std::size_t r : order) {
    const std::size_t count = counts.codes[r] + counts.texts[r];
    if (table[r].format != found.format && count > found.otherCount) {
      found.other = table[r].format;
      found.otherCount = count;
    }
  }
  return found;
}

std::string FormatOtherCodesNote(const FormatFound& found) {
  if (found.other == InputFormat::kAuto || found.otherCount == 0) return "";
  const FormatInfo& own = FormatInfoOf(found.format);
  const FormatInfo& other = FormatInfoOf(found.other);
  return "read as " + std::string(own.kind) + ", it holds " + CodesOf(found.other, found.otherCount) +
         " besides, drawn as text (--format " + std::string(other.name) +
         (found.otherCount == 1 ? " reads it as a code)" : " reads them as codes)");
}

std::string_view FormatNotArtKind(std::string_view head) {
  const auto u16 = [head](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(head[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(head[at + 1])) << 8;
  };
  // A DOS header: "MZ", the bytes of its last page (below 512) and the
  // header's size in paragraphs (at least its own 2); text that begins with
  // "MZ" has letters there.
  if (head.size() >= 10 && head.starts_with("MZ") && u16(2) < 512 && u16(8) >= 2) {
    return "a DOS or Windows executable";
  }
  constexpr struct {
    std::string_view mark;
    std::string_view kind;
  } kSignatures[] = {
      {std::string_view("\x7f" "ELF", 4), "an ELF executable"},
      {std::string_view("\x89PNG\r\n\x1a\n", 8), "a PNG image"},
      {"GIF87a", "a GIF image"},
      {"GIF89a", "a GIF image"},
      {std::string_view("\xff\xd8\xff", 3), "a JPEG image"},
      {std::string_view("PK\x03\x04", 4), "a ZIP archive"},
      {std::string_view("PK\x05\x06", 4), "a ZIP archive"},
      {"%PDF-", "a PDF document"},
      {std::string_view("\x1f\x8b\x08", 3), "a gzip file"},
  };
  for (const auto& signature : kSignatures) {
    if (head.starts_with(signature.mark)) return signature.kind;
  }
  return {};
}
