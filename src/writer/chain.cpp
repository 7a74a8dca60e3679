#include "writer/chain.h"

#include <algorithm>

#include "common/text.h"
#include "writer/classic_state.h"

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

// The digits of `n`, at least two.
std::string ChainNumber(std::size_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

// The stem of a DOS name cut to leave room for `number`, then the number.
std::string ChainDosStem(std::string_view stem, const std::string& number) {
  const std::size_t keep = number.size() >= 8 ? 0 : std::min(stem.size(), 8 - number.size());
  return std::string(stem.substr(0, keep)) + number;
}

}  // namespace

bool ChainPossible(const Options& options) {
  // A program that scrolls holds every row in one program: its viewer
  // cannot span parts.
  return options.form != ProgramForm::kDefault && options.subName.empty() && !options.scroll;
}

std::size_t ChainBudget(ProgramForm form) {
  return form == ProgramForm::kGw ? kGwProgramMax : kClassicPartMax;
}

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

// A program's name taken apart: the stem and the extension (dot and all);
// for a DOS name both in upper case.
struct ChainSplit {
  std::string stem;
  std::string ext;
  bool dos = false;
};

ChainSplit ChainSplitName(std::string_view name) {
  // The extension is what follows the last dot, unless the dot leads the name.
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  ChainSplit split;
  split.dos = ChainIsDosName(name);
  split.stem = name.substr(0, dot);
  split.ext = dot == std::string_view::npos ? "" : name.substr(dot);
  if (split.dos) {
    split.stem = TextUpper(split.stem);
    split.ext = TextUpper(split.ext);
  }
  return split;
}

std::string ChainStemOf(const ChainSplit& split, std::size_t number) {
  const std::string digits = ChainNumber(number);
  return split.dos ? ChainDosStem(split.stem, digits) : split.stem + digits;
}

// True when the number `number` gives a stem of its own: neither the
// program's nor that of a smaller number, which a DOS stem cut shorter for
// more digits can repeat (PICTUR5 with 05 and PICTU505 with 505 are one).
bool ChainIsNewNumber(const ChainSplit& split, std::size_t number) {
  if (!split.dos) return true;
  const std::string stem = ChainStemOf(split, number);
  if (stem == split.stem) return false;
  const std::size_t width = ChainNumber(number).size();
  for (std::size_t smaller = 2; smaller < width; ++smaller) {
    const std::size_t keep = std::min(split.stem.size(), 8 - smaller);
    if (stem.size() != keep + smaller || stem.compare(0, keep, split.stem, 0, keep) != 0) continue;
    const std::string rest = stem.substr(keep);
    if (rest.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::size_t other = std::stoul(rest);
    if (other >= 1 && ChainNumber(other) == rest) return false;
  }
  return true;
}

}  // namespace

std::size_t ChainNextNumber(std::string_view name, std::size_t number) {
  const ChainSplit split = ChainSplitName(name);
  do {
    ++number;
  } while (!ChainIsNewNumber(split, number));
  return number;
}

std::string ChainNumberedName(std::string_view name, std::size_t number) {
  const ChainSplit split = ChainSplitName(name);
  return ChainStemOf(split, number) + split.ext;
}

std::string ChainPartName(std::string_view name, std::size_t part) {
  std::size_t number = 0;
  for (std::size_t i = 2; i <= part; ++i) number = ChainNextNumber(name, number);
  return ChainNumberedName(name, number);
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
