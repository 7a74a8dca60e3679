#include "writer/chain.h"

#include <algorithm>

#include "common/shown.h"
#include "common/text.h"
#include "writer/classic_state.h"
#include "writer/form.h"

namespace {

// Bytes every part holds at least before it chains to the next: its budget
// less the room kept for a CHAIN, its header and the wait for a place where
// CHAIN may come; or in --gw 6,552 lines (the highest number is 65529) of
// at least 6 bytes each (5 a line, 1 a statement). Rounded down.
constexpr std::size_t kChainPartLeast = 32768;

// The header of a program and the CHAIN that ends a part, more than enough.
constexpr std::size_t kChainOverhead = 2048;

bool ChainIsDosCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Past the numbers a letter and two digits name (B01-B99, C00-Z99) a
// digit and two digits or letters (000-9ZZ) name the rest.
constexpr std::size_t kChainLetterNumbers = 25 * 100;

constexpr char kChainBase36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The extension of part number `number` (1, 2, ...), no dot, upper case;
// empty past the last.
std::string ChainExtension(std::size_t number) {
  if (number == 0) return "";
  if (number < kChainLetterNumbers) {
    return {static_cast<char>('B' + number / 100), static_cast<char>('0' + number / 10 % 10),
            static_cast<char>('0' + number % 10)};
  }
  const std::size_t n = number - kChainLetterNumbers;
  if (n >= 10 * 36 * 36) return "";
  return {kChainBase36[n / (36 * 36)], kChainBase36[n / 36 % 36], kChainBase36[n % 36]};
}

}  // namespace

bool ChainPossible(const Options& options) {
  // A program that scrolls holds every row in one program: its viewer
  // cannot span parts.
  return ChainBudget(options.form) != 0 && options.subName.empty() && !options.scroll;
}

std::size_t ChainBudget(ProgramForm form) { return WriterRulesOf(form).partBudget; }

bool ChainIsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  return std::all_of(stem.begin(), stem.end(), ChainIsDosCharacter) &&
         std::all_of(ext.begin(), ext.end(), ChainIsDosCharacter);
}

namespace {

// A program's name taken apart: the stem, and whether the parts' extensions
// are in upper case (a DOS name: all in upper case; any other name as the
// case of its own extension, upper without one).
struct ChainSplit {
  std::string stem;
  std::string name;  // the whole name, for a DOS name in upper case
  bool upper = true;
};

ChainSplit ChainSplitName(std::string_view name) {
  // The extension is what follows the last dot, unless the dot leads the name.
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  ChainSplit split;
  split.stem = name.substr(0, dot);
  split.name = name;
  if (ChainIsDosName(name)) {
    split.stem = TextUpper(split.stem);
    split.name = TextUpper(split.name);
  } else if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    split.upper = std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  }
  return split;
}

std::string ChainNameOf(const ChainSplit& split, std::size_t number) {
  std::string ext = ChainExtension(number);
  if (ext.empty()) return "";
  if (!split.upper) {
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return split.stem + "." + ext;
}

// True when the two names are one to DOS and to PC-BASIC, which find a
// name in any case.
bool ChainSameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && TextUpper(a) == TextUpper(b);
}

}  // namespace

std::size_t ChainNextNumber(std::string_view name, std::size_t number) {
  const ChainSplit split = ChainSplitName(name);
  // Only the program's own name (PICTURE.B01 as the program) is passed over.
  do {
    ++number;
  } while (number < kChainPartsMost && ChainSameName(ChainNameOf(split, number), split.name));
  return number;
}

std::string ChainNumberedName(std::string_view name, std::size_t number) {
  return ChainNameOf(ChainSplitName(name), number);
}

std::string ChainPartName(std::string_view name, std::size_t part) {
  std::size_t number = 0;
  for (std::size_t i = 2; i <= part; ++i) number = ChainNextNumber(name, number);
  return ChainNumberedName(name, number);
}

namespace {

constexpr std::string_view kChainPartLead = "' It is part ";
constexpr std::string_view kChainPartRun = " of a program in parts: run ";
constexpr std::string_view kChainPartEnd = ", which chains to the others.";

}  // namespace

std::string ChainPartLine(std::string_view program, std::size_t part) {
  std::string line(kChainPartLead);
  line += std::to_string(part);
  line += kChainPartRun;
  line += ShownAsciiName(program);
  line += kChainPartEnd;
  return line;
}

bool ChainIsPartLine(std::string_view line, std::string_view program) {
  // A --gw line's number and its blank first.
  const std::size_t digits = line.find_first_not_of("0123456789");
  if (digits != 0 && digits != std::string_view::npos && line[digits] == ' ') {
    line.remove_prefix(digits + 1);
  }
  if (!line.starts_with(kChainPartLead)) return false;
  line.remove_prefix(kChainPartLead.size());
  const std::size_t number = line.find_first_not_of("0123456789");
  if (number == 0 || number == std::string_view::npos) return false;
  line.remove_prefix(number);
  if (!line.starts_with(kChainPartRun)) return false;
  line.remove_prefix(kChainPartRun.size());
  const std::string name = TextPrintable(program) + std::string(kChainPartEnd);
  return ChainSameName(line, name);
}

std::size_t ChainPartsBound(const Options& options, std::uint64_t bytes) {
  if (!ChainPossible(options)) return 1;
  // Past this size the bound is the cap anyway: no product overflows.
  const std::uint64_t capped =
      std::min<std::uint64_t>(bytes, std::uint64_t{kChainPartsChecked} * kChainPartLeast);
  const std::uint64_t most = capped * kChainBytesPerInput + kChainOverhead;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(1 + most / kChainPartLeast, kChainPartsChecked));
}
