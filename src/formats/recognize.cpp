#include "recognize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/path.h"
#include "decode.h"
#include "formats/formats.h"

namespace {

// The characters that make ^A a Ctrl-A code for the count: letters,
// digits and the punctuation Synchronet gives a meaning; not a blank, so
// a lone smiley does not count.
constexpr bool IsCtrlACodeCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
         std::string_view("+-_<>[]'`/\\?,;.!@#$%^&*()\"~").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// The bytes a code of some format begins with.
constexpr std::array<bool, 256> kCountStarts = [] {
  std::array<bool, 256> starts{};
  for (char c : {'\x16', '\x01', '@', '|'}) starts[static_cast<unsigned char>(c)] = true;
  return starts;
}();

}  // namespace

FormatCounts FormatCount(std::string_view text, bool pipesOnly) {
  text = text.substr(0, std::min(text.find('\x1a'), text.size()));
  FormatCounts counts;
  std::size_t pipes = 0;  // | and two digits, codes or not
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // To the next byte a code could begin with: a search of the library's
    // for pipe codes alone, a table for all.
    if (pipesOnly) {
      const void* bar = std::memchr(text.data() + i, '|', n - 1 - i);
      if (bar == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(bar) - text.data());
    } else {
      while (i + 1 < n && !kCountStarts[static_cast<unsigned char>(text[i])]) ++i;
      if (i + 1 >= n) break;
    }
    const char c = text[i];
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (c == 0x16) {
      counts.avatar += (next >= 0x01 && next <= 0x0E) || next == 0x19;
    } else if (c == 0x01) {
      counts.ctrlA += IsCtrlACodeCharacter(next);
    } else if (c == '@' && i + 3 < n) {
      counts.pcboard += next == 'X' && FormatUpperHex(text[i + 2]) >= 0 && FormatUpperHex(text[i + 3]) >= 0;
      counts.wildcat += FormatUpperHex(text[i + 1]) >= 0 && FormatUpperHex(text[i + 2]) >= 0 && text[i + 3] == '@';
    } else if (c == '|' && i + 2 < n && IsDigit(text[i + 1]) && IsDigit(text[i + 2])) {
      ++pipes;
      const int code = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
      if (code > 31) continue;
      if (FormatPipeAfterItsSgr(text, i, code)) {
        ++counts.legend;
      } else {
        ++counts.pipe;
      }
    }
  }
  if (2 * (counts.pipe + counts.legend) < pipes) counts.pipe = counts.legend = 0;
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

std::string_view FormatExtension(std::string_view name, char (&lower)[8]) {
  const std::string_view ext = PathExtension(name);
  if (ext.size() > sizeof lower) return {};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return std::string_view(lower, ext.size());
}

namespace {

// True when `format`'s row lists `ext` as one where a single code of it
// decides.
bool IsUsualExtension(std::string_view ext, InputFormat format) {
  FormatExtensionRule rule;
  return FormatExtensionRuleOf(FormatInfoOf(format), ext, rule) &&
         (rule == FormatExtensionRule::kOneCode || rule == FormatExtensionRule::kScanned);
}

// Whether a single code of some format decides for `ext`; with `pipesOnly`
// set when only pipe codes can.
bool IsUsualForAny(std::string_view ext, bool& pipesOnly) {
  bool any = false;
  pipesOnly = true;
  for (const FormatInfo& row : FormatTable()) {
    if (row.format == InputFormat::kAnsi || !IsUsualExtension(ext, row.format)) continue;
    any = true;
    pipesOnly = pipesOnly && row.format == InputFormat::kPipe;
  }
  return any;
}

bool NeedsCounts(std::string_view ext) {
  bool pipesOnly = false;
  return FormatIsScannedExtension(ext) || IsUsualForAny(ext, pipesOnly);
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
  bool pipesOnly = false;
  const bool scanned = FormatIsScannedExtension(ext);
  const bool usual = IsUsualForAny(ext, pipesOnly);
  const bool counted = !name.empty() && (scanned || usual);
  // Where only a single pipe code can decide (a .ans, say), only those are counted.
  const FormatCounts counts = counted ? FormatCount(head, !scanned && pipesOnly) : FormatCounts{};
  // In the order ties go: Avatar, Ctrl-A, PCBoard, Wildcat!, pipe.
  const std::pair<InputFormat, std::size_t> ranked[] = {
      {InputFormat::kAvatar, counts.avatar}, {InputFormat::kCtrlA, counts.ctrlA},
      {InputFormat::kPcboard, counts.pcboard}, {InputFormat::kWildcat, counts.wildcat},
      {InputFormat::kPipe, counts.pipe}};
  FormatFound found{InputFormat::kAnsi, "no mark, record, extension or codes of another format"};
  const auto decided = [&] {
    if (counted && scanned) {
      const auto* best = std::max_element(std::begin(ranked), std::end(ranked),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
      if (best->second >= 2) {
        found = {best->first, CodesOf(best->first, best->second) + " in its first " +
                                  std::to_string(head.size()) + " bytes"};
        return;
      }
    }
    if (named != nullptr) {
      found = {named->format, shown};
      return;
    }
    for (const auto& [format, count] : ranked) {
      if (counted && count >= 1 && IsUsualExtension(ext, format)) {
        found = {format, CodesOf(format, count) + " and " + shown};
        return;
      }
    }
  };
  decided();
  // The codes of another format the file holds besides, drawn as text (a
  // legend's pipe codes among them): the most of one format, ties as above.
  for (auto [format, count] : ranked) {
    if (format == InputFormat::kPipe) count += counts.legend;
    if (format != found.format && count > found.otherCount) {
      found.other = format;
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
