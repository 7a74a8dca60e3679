/*
 * Holds the one table of input formats and answers questions about it: which row an extension, a
 * format value or a SAUCE record points to, and how the formats are listed in text. Extension
 * lookups first fold the name to lower case into a buffer of the caller's, then take the first row
 * that lists it, so row order decides where two rows share an extension. Rows are constant and are
 * handed out by pointer or reference, so the address of a row identifies its format.
 */
#include "formats/format_table.h"

#include "common/path.h"

#include "avatar.h"
#include "binary.h"
#include "ctrl_a.h"
#include "pcboard.h"
#include "pipe.h"

// The result views the caller's `lower`, so it is valid only as long as that buffer is.
std::string_view FormatExtension(std::string_view name, char (&lower)[8]) {
  const std::string_view ext = PathExtension(name);
  // An extension over 8 bytes gives the empty view, which the row lookup takes as no match; a
  // longer entry in the table could thus not be found from a name.
  if (ext.size() > sizeof lower) return {};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    // Only A-Z are folded, whatever the locale; the table's extensions must be written in lower
    // case to match.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return std::string_view(lower, ext.size());
}

namespace {

using Rule = FormatExtensionRule;

// In the order --format list shows them. A .asc is Synchronet's and
// Mystic's alike, a .ans ANSI's and, with a single pipe code, Renegade's.
constexpr FormatInfo kFormatTable[] = {
    {.format = InputFormat::kAnsi,
     .name = "ansi",
     .kind = "ANSI",
     .title = "ANSI art or plain text",
     .picture = "an ANSI art picture",
     .extensions = {{".ans"}, {".ice"}, {".diz", Rule::kScanned}, {".nfo", Rule::kScanned},
                    {".txt", Rule::kText}}},
    {.format = InputFormat::kCtrlA,
     .name = "ctrl-a",
     .kind = "Ctrl-A",
     .title = "Synchronet Ctrl-A codes",
     .picture = "a Synchronet Ctrl-A picture",
     .code = "Ctrl-A code",
     .extensions = {{".msg", Rule::kScanned}, {".asc", Rule::kScanned}},
     .rules = &kCtrlARules,
     .countOrder = 1},
    {.format = InputFormat::kPcboard,
     .name = "pcboard",
     .kind = "PCBoard",
     .title = "PCBoard @X codes",
     .picture = "a PCBoard picture",
     .code = "@X code",
     .extensions = {{".pcb", Rule::kNames}},
     .sauceDataType = kSauceCharacter,
     .sauceFileType = kSaucePcboard,
     .rules = &kPcboardRules,
     .countOrder = 2},
    {.format = InputFormat::kWildcat,
     .name = "wildcat",
     .kind = "Wildcat!",
     .title = "Wildcat! @XY@ codes",
     .picture = "a Wildcat! picture",
     .code = "@XY@ code",
     .extensions = {{".bbs", Rule::kOneCode}},
     .rules = &kWildcatRules,
     .countOrder = 3},
    {.format = InputFormat::kPipe,
     .name = "pipe",
     .kind = "pipe",
     .title = "Renegade and Mystic pipe codes |00-|31",
     .picture = "a pipe-code picture",
     .code = "pipe code",
     .extensions = {{".pip", Rule::kOneCode}, {".rg", Rule::kOneCode}, {".an1", Rule::kOneCode},
                    {".an2", Rule::kOneCode}, {".an3", Rule::kOneCode}, {".an4", Rule::kOneCode},
                    {".an5", Rule::kOneCode}, {".an6", Rule::kOneCode}, {".an7", Rule::kOneCode},
                    {".an8", Rule::kOneCode}, {".an9", Rule::kOneCode}, {".asc", Rule::kOneCode},
                    {".ans", Rule::kOneCode}},
     .rules = &kPipeRules,
     .countOrder = 4,
     .countedAlone = true},
    {.format = InputFormat::kAvatar,
     .name = "avatar",
     .kind = "Avatar",
     .title = "Avatar, AVT/0 and AVT/0+",
     .picture = "an Avatar picture",
     .code = "Avatar command",
     .extensions = {{".avt", Rule::kNames}},
     .sauceDataType = kSauceCharacter,
     .sauceFileType = kSauceAvatar,
     .rules = &kAvatarRules,
     .countOrder = 0},
    {.format = InputFormat::kBin,
     .name = "bin",
     .kind = "BinaryText",
     .title = "BinaryText, --width N columns, else as SAUCE says, else guessed",
     .picture = "a BinaryText picture",
     .extensions = {{".bin", Rule::kNames}},
     .sauceDataType = kSauceBinaryText,
     .walk = FormatWalk::kIfRecord,
     .cells = true,
     .rules = &kBinRules},
    {.format = InputFormat::kXbin,
     .name = "xbin",
     .kind = "XBin",
     .title = "XBin",
     .picture = "an XBin picture",
     .extensions = {{".xb"}},
     .mark = std::string_view("XBIN\x1a", 5),
     .sauceDataType = kSauceXbin,
     .cells = true,
     .rules = &kXbinRules},
};

// The first row that lists `ext` (lower case) and its rule there; null when none.
const FormatInfo* RowOfExtension(std::string_view ext, Rule& rule) {
  if (ext.empty()) return nullptr;
  for (const FormatInfo& row : kFormatTable) {
    // The first match wins: .asc gives the Ctrl-A row though the pipe row lists it too, and .ans
    // the ANSI row. `rule` is left unset when no row matches, so callers test the pointer first.
    if (FormatExtensionRuleOf(row, ext, rule)) return &row;
  }
  return nullptr;
}

// A row added beyond kFormatsMax stops the build.
static_assert(std::size(kFormatTable) <= kFormatsMax);

}  // namespace

std::span<const FormatInfo> FormatTable() { return kFormatTable; }

// A value without a row, such as kAuto, falls back to the first row, so ANSI must stay first.
const FormatInfo& FormatInfoOf(InputFormat format) {
  for (const FormatInfo& row : kFormatTable) {
    if (row.format == format) return row;
  }
  return kFormatTable[0];
}

const FormatInfo* FormatByRecord(const SauceRecord& record) {
  if (!record.present) return nullptr;
  for (const FormatInfo& row : kFormatTable) {
    // A negative data type in a row matches no record, and a negative file type accepts any.
    // PCBoard and Avatar share the character data type, so their file types tell them apart.
    if (row.sauceDataType >= 0 && row.sauceDataType == record.dataType &&
        (row.sauceFileType < 0 || row.sauceFileType == record.fileType)) {
      return &row;
    }
  }
  return nullptr;
}

// An empty entry ends a row's list, so entries must stand without gaps. On false `rule` keeps what
// it had.
bool FormatExtensionRuleOf(const FormatInfo& row, std::string_view ext, Rule& rule) {
  for (const FormatExtensionOf& of : row.extensions) {
    if (of.ext.empty()) break;
    if (of.ext == ext) {
      rule = of.rule;
      return true;
    }
  }
  return false;
}

FormatWalk FormatWalkOf(std::string_view name) {
  char lower[8];
  Rule rule;
  const FormatInfo* row = RowOfExtension(FormatExtension(name, lower), rule);
  // A name with no extension, or with one in no row, is skipped.
  return row == nullptr ? FormatWalk::kSkipped : row->walk;
}

bool FormatRecordTakes(std::string_view name, const SauceRecord& record) {
  char lower[8];
  Rule rule;
  const FormatInfo* row = RowOfExtension(FormatExtension(name, lower), rule);
  // Both lookups return pointers into the same table, so equal addresses mean that name and record
  // agree: a .bin name needs a BinaryText record here.
  return row != nullptr && FormatByRecord(record) == row;
}

bool FormatIsArtName(std::string_view name) {
  char lower[8];
  Rule rule;
  const FormatInfo* row = RowOfExtension(FormatExtension(name, lower), rule);
  // Recognition by name alone: .txt is left out by its kText rule, and .bin because its walk is
  // kIfRecord.
  return row != nullptr && row->walk == FormatWalk::kTaken && rule != Rule::kText;
}

bool FormatIsScannedExtension(std::string_view ext) {
  if (ext.empty()) return true;
  Rule rule;
  // Every row is asked, not just the first that lists the extension, so a scanned rule in a later
  // row counts too.
  for (const FormatInfo& row : kFormatTable) {
    if (FormatExtensionRuleOf(row, ext, rule) && (rule == Rule::kScanned || rule == Rule::kText)) {
      return true;
    }
  }
  return false;
}

std::string FormatExtensionList(const FormatInfo& row) {
  std::string list;
  const auto digit = [](std::string_view ext) {
    return ext.size() >= 2 && ext.back() >= '1' && ext.back() <= '9';
  };
  std::size_t i = 0;
  while (i < kFormatExtensionsMax && !row.extensions[i].ext.empty()) {
    const std::string_view ext = row.extensions[i].ext;
    // How far a run of one stem and the next digit goes.
    std::size_t last = i;
    // `last` moves on while the next extension has the same length and stem and a digit one
    // higher, from .an1 at `i` to .an9 at i + 8.
    while (digit(ext) && last + 1 < kFormatExtensionsMax) {
      const std::string_view next = row.extensions[last + 1].ext;
      const std::string_view at = row.extensions[last].ext;
      if (next.size() != at.size() || !digit(next) ||
          next.substr(0, next.size() - 1) != at.substr(0, at.size() - 1) ||
          next.back() != at.back() + 1) {
        break;
      }
      ++last;
    }
    if (!list.empty()) list += ' ';
    list += ext;
    // Only a run of three or more is shortened; of two, the first is added here and the second on
    // the next pass.
    if (last > i + 1) {
      list += '-';
      list += row.extensions[last].ext;
      i = last + 1;
    } else {
      ++i;
    }
  }
  return list;
}

std::string FormatKindList() {
  std::string list;
  const std::size_t count = std::size(kFormatTable);
  // Starts at 1 to leave out ANSI, the first row. The last name is joined with "and": "Ctrl-A,
  // PCBoard, Wildcat!, pipe, Avatar, BinaryText and XBin".
  for (std::size_t i = 1; i < count; ++i) {
    if (i > 1) list += i + 1 == count ? " and " : ", ";
    list += kFormatTable[i].kind;
  }
  return list;
}
