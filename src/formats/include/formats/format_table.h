// Every input format's names in one table: the word --format takes and
// lists, what it is, its extensions and what each says, the SAUCE record
// that names it, the words the program's header names a picture of it
// with, whether the folder walk takes its files, and its decoder.
// The folder walk, the output guard, recognition, --format list, the help
// text and the batch all read it; a new format is one row here and its
// decoder's own file pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/options.h"
#include "sauce/sauce.h"

struct FormatRules;

/// What a file's extension says about its format.
enum class FormatExtensionRule : std::uint8_t {
  kArt,      ///< art of the format; its contents decide (.ans, .xb)
  kNames,    ///< names the format unless a mark, a record or counted codes decide (.pcb)
  kOneCode,  ///< a single code of the format decides (.bbs, .pip)
  kScanned,  ///< its first bytes are scanned for every format's codes, and a single
             ///< code of this format decides (.msg, .asc)
  kText,     ///< scanned as kScanned, though as often plain text as art: the output
             ///< guard does not take it for a picture (.txt)
};

/// One extension of a format, lower case with its dot.
struct FormatExtensionOf {
  std::string_view ext;
  FormatExtensionRule rule = FormatExtensionRule::kArt;
};

/// Which files of a folder (or members of a pack) the walk takes.
enum class FormatWalk : std::uint8_t {
  kSkipped,   ///< none: the name is no art
  kTaken,     ///< by the extension
  kIfRecord,  ///< by the extension, where the SAUCE record names the format (.bin)
};

/// Extensions a row lists at most.
inline constexpr std::size_t kFormatExtensionsMax = 14;

/// Rows the table holds at most.
inline constexpr std::size_t kFormatsMax = 16;

/// One input format.
struct FormatInfo {
  InputFormat format;
  std::string_view name;   ///< the word --format takes, such as "pcboard"
  std::string_view kind;   ///< how running text names it, such as "PCBoard"
  std::string_view title;  ///< what it is, for --format list
  std::string_view picture;  ///< a picture of it in the program's header, with its article:
                             ///< "a PCBoard picture"
  std::string_view code = {};  ///< one of its codes, as counts name it: "@X code"; "" none
  FormatExtensionOf extensions[kFormatExtensionsMax] = {};  ///< the first empty one ends them
  std::string_view mark = {};  ///< the bytes a file of it begins with; "" none
  int sauceDataType = -1;  ///< the record's data type that names it; -1 none
  int sauceFileType = -1;  ///< with it, the file type too; -1 any
  FormatWalk walk = FormatWalk::kTaken;  ///< how the walk takes its extensions
  bool cells = false;      ///< cells with their own attributes, rows of a width, no text codes
  const FormatRules* rules = nullptr;  ///< its decoder; null: the interpreter's own (ANSI)
  /// Where the count of its codes stands among the others' when two are
  /// alike: lower first (the codes themselves are counted by its rules).
  int countOrder = 0;
  /// Where a single one of its codes is all that can decide an extension
  /// (kOneCode), only its codes are counted, in a quick search (pipe codes
  /// in a .ans).
  bool countedAlone = false;
};

/// Every format, "ansi" first.
std::span<const FormatInfo> FormatTable();

/// The row of `format` (kAuto: ANSI's).
const FormatInfo& FormatInfoOf(InputFormat format);

/// The format whose SAUCE data type (and file type, where the row names
/// one) `record` has; null when none does or there is no record.
const FormatInfo* FormatByRecord(const SauceRecord& record);

/// How the folder walk takes the file `name`, by its last extension in any
/// case. kIfRecord is settled by FormatRecordTakes.
FormatWalk FormatWalkOf(std::string_view name);

/// For a kIfRecord name: true when `record` names the format whose
/// extension `name` has.
bool FormatRecordTakes(std::string_view name, const SauceRecord& record);

/// True when the name's extension is one of art by itself, in any case:
/// every extension the walk takes, but for plain text's (kText) and those
/// that need a record to tell (kIfRecord). The output guard asks it.
bool FormatIsArtName(std::string_view name);

/// The rule of the row of `format` for the lower-case extension `ext`;
/// false when the row does not list it.
bool FormatExtensionRuleOf(const FormatInfo& row, std::string_view ext, FormatExtensionRule& rule);

/// True when files with the lower-case extension `ext` are scanned for
/// every format's codes (kScanned, kText; and "", no extension).
bool FormatIsScannedExtension(std::string_view ext);

/// The extensions of `row`, as --format list shows them: ".pip .rg
/// .an1-.an9"; runs of one stem with the digits 1-9 in a row are folded.
std::string FormatExtensionList(const FormatInfo& row);

/// The kinds of every format but ANSI, as running text lists them:
/// "Ctrl-A, PCBoard, ... and XBin".
std::string FormatKindList();

/// The last extension of `name`'s last component, lower case, the dot
/// included; "" when there is none (or the only dot leads the name).
std::string_view FormatExtension(std::string_view name, char (&lower)[8]);
