#include "writer/chain.h"

#include <algorithm>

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

char ChainUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string ChainUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ChainUpper(c);
  return upper;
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
  return options.form != ProgramForm::kDefault && options.subName.empty();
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

std::string ChainPartName(std::string_view name, std::size_t part) {
  // The extension is what follows the last dot, unless the dot leads the name.
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  if (!ChainIsDosName(name)) return std::string(stem) + ChainNumber(part - 1) + std::string(ext);
  const std::string upper = ChainUpper(stem);
  // A stem of eight characters may end in a number that gives the program's
  // own name (PICTUR01.BAS, PICT1234.BAS twice: 34 and 1234); those numbers
  // are passed over, in order.
  std::size_t number = part - 1;
  if (upper.size() == 8) {
    for (std::size_t width = 2; width <= 8; ++width) {
      const std::string_view tail = std::string_view(upper).substr(8 - width);
      if (!std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        break;
      }
      const std::size_t own = std::stoul(std::string(tail));
      if (own >= 1 && ChainNumber(own) == tail && own <= number) ++number;
    }
  }
  return ChainDosStem(upper, ChainNumber(number)) + ChainUpper(ext);
}

std::size_t ChainPartsBound(const Options& options, std::uint64_t bytes) {
  if (!ChainPossible(options)) return 1;
  const std::uint64_t most = bytes * kChainBytesPerInput + kChainOverhead;
  return static_cast<std::size_t>(1 + most / kChainPartLeast);
}
