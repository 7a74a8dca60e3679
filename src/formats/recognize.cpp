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
      counts.pipe += (text[i + 1] - '0') * 10 + (text[i + 2] - '0') <= 31;
    }
  }
  if (2 * counts.pipe < pipes) counts.pipe = 0;
  return counts;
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

// Extensions whose files are scanned for codes: text files that may hold
// any BBS's codes, and files without an extension.
bool IsScannedExtension(std::string_view ext) {
  return ext.empty() || ext == ".asc" || ext == ".msg" || ext == ".txt";
}

// The format whose usual extension `ext` is, for a single code of it; a
// .asc is Synchronet's and Mystic's alike (Ctrl-A first).
bool IsUsualExtension(std::string_view ext, InputFormat format) {
  switch (format) {
    case InputFormat::kCtrlA: return ext == ".msg" || ext == ".asc";
    case InputFormat::kWildcat: return ext == ".bbs";
    case InputFormat::kPipe:
      return ext == ".pip" || ext == ".rg" || ext == ".asc" || ext == ".ans" ||
             (ext.size() == 4 && ext.substr(0, 3) == ".an" && ext[3] >= '1' && ext[3] <= '9');
    default: return false;
  }
}

bool NeedsCounts(std::string_view ext) {
  return IsScannedExtension(ext) || IsUsualExtension(ext, InputFormat::kCtrlA) ||
         IsUsualExtension(ext, InputFormat::kWildcat) || IsUsualExtension(ext, InputFormat::kPipe);
}

// `count` codes of `format`, for the reason.
std::string CodesOf(InputFormat format, std::size_t count) {
  std::string codes = std::to_string(count);
  switch (format) {
    case InputFormat::kAvatar: codes += " Avatar command"; break;
    case InputFormat::kCtrlA: codes += " Ctrl-A code"; break;
    case InputFormat::kPcboard: codes += " @X code"; break;
    case InputFormat::kWildcat: codes += " @XY@ code"; break;
    default: codes += " pipe code"; break;
  }
  return count == 1 ? codes : codes + "s";
}

// The first bytes of XBin: its mark and the end-of-text byte.
constexpr std::string_view kXbinMark = "XBIN\x1a";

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
  if (head.substr(0, kXbinMark.size()) == kXbinMark) return {InputFormat::kXbin, "the XBIN mark at its start"};
  if (record.present) {
    // XBin has a mark of its own: a record that says XBin without it is wrong.
    if (record.dataType == 6) return FormatRecognize(forced, name, head, SauceRecord{});
    if (record.dataType == 5) return {InputFormat::kBin, "its SAUCE record (BinaryText)"};
    if (record.dataType == 1 && record.fileType == 4) {
      return {InputFormat::kPcboard, "its SAUCE record (PCBoard)"};
    }
    if (record.dataType == 1 && record.fileType == 5) {
      return {InputFormat::kAvatar, "its SAUCE record (Avatar)"};
    }
  }
  char lower[8];
  const std::string_view ext = FormatExtension(name, lower);
  const std::string shown = ext.empty() ? std::string("no extension") : "the extension " + std::string(ext);
  if (ext == ".bin") return {InputFormat::kBin, shown};
  // Bytes in memory have no name to go by: their codes decide nothing.
  const bool counted = !name.empty() && NeedsCounts(ext);
  // Where only a single pipe code can decide (a .ans, say), only those are counted.
  const bool pipesOnly = !IsScannedExtension(ext) && !IsUsualExtension(ext, InputFormat::kCtrlA) &&
                         !IsUsualExtension(ext, InputFormat::kWildcat);
  const FormatCounts counts = counted ? FormatCount(head, pipesOnly) : FormatCounts{};
  // In the order ties go: Avatar, Ctrl-A, PCBoard, Wildcat!, pipe.
  const std::pair<InputFormat, std::size_t> ranked[] = {
      {InputFormat::kAvatar, counts.avatar}, {InputFormat::kCtrlA, counts.ctrlA},
      {InputFormat::kPcboard, counts.pcboard}, {InputFormat::kWildcat, counts.wildcat},
      {InputFormat::kPipe, counts.pipe}};
  if (counted && IsScannedExtension(ext)) {
    const auto* best = std::max_element(std::begin(ranked), std::end(ranked),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best->second >= 2) {
      return {best->first, CodesOf(best->first, best->second) + " in its first " +
                               std::to_string(head.size()) + " bytes"};
    }
  }
  if (ext == ".avt") return {InputFormat::kAvatar, shown};
  if (ext == ".pcb") return {InputFormat::kPcboard, shown};
  for (const auto& [format, count] : ranked) {
    if (counted && count >= 1 && IsUsualExtension(ext, format)) {
      return {format, CodesOf(format, count) + " and " + shown};
    }
  }
  return {InputFormat::kAnsi, "no mark, record, extension or codes of another format"};
}
