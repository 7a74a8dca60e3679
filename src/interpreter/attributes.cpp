// The text attribute: how "m" sequences change the colours of later text.
#include <cstdint>

#include "common/text.h"
#include "interpreter/interpreter.h"

namespace {

// ANSI colour digit (the second digit of 30-37, 40-47) to BASIC colour.
constexpr int kAnsiToBasic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What one field does to the attribute, as data: the field codes of a
// picture follow no pattern a branch could learn, so a field is looked up
// and applied the same way whatever it is.
struct SgrAction {
  std::uint8_t fgSource = 0;  // 0 keep, 1 fgValue, 2 the old background
  std::uint8_t bgSource = 0;  // 0 keep, 1 bgValue, 2 the old foreground
  std::uint8_t fgValue = 0;
  std::uint8_t bgValue = 0;
  bool boldKeep = true;  // new bold = (old & boldKeep) | boldValue
  bool boldValue = false;
  bool blinkKeep = true;  // likewise for blink
  bool blinkValue = false;
};

// Keys: a one-byte field is its byte; 30-37 and 40-47 are 256 + 8 * (first
// digit - 3) + second digit; every other field is kSgrNothing.
constexpr unsigned kSgrColours = 256;
constexpr unsigned kSgrNothing = 272;

struct SgrActions {
  SgrAction action[kSgrNothing + 1];
  constexpr SgrActions() : action() {
    SgrAction& reset = action[static_cast<unsigned char>('0')];
    reset.fgSource = 1;
    reset.fgValue = 7;
    reset.bgSource = 1;
    reset.bgValue = 0;
    reset.boldKeep = false;
    reset.blinkKeep = false;
    action[static_cast<unsigned char>('1')].boldKeep = false;  // bold
    action[static_cast<unsigned char>('1')].boldValue = true;
    action[static_cast<unsigned char>('2')].boldKeep = false;  // faint: bold off
    for (char c : {'5', '6'}) {  // slow and rapid blink
      action[static_cast<unsigned char>(c)].blinkKeep = false;
      action[static_cast<unsigned char>(c)].blinkValue = true;
    }
    // An exchange, not a switch: twice restores.
    action[static_cast<unsigned char>('7')].fgSource = 2;
    action[static_cast<unsigned char>('7')].bgSource = 2;
    // Concealed: text in its background colour.
    action[static_cast<unsigned char>('8')].fgSource = 2;
    action[static_cast<unsigned char>('8')].boldKeep = false;
    action[static_cast<unsigned char>('8')].blinkKeep = false;
    for (unsigned d = 0; d < 8; ++d) {
      action[kSgrColours + d].fgSource = 1;
      action[kSgrColours + d].fgValue = static_cast<std::uint8_t>(kAnsiToBasic[d]);
      action[kSgrColours + 8 + d].bgSource = 1;
      action[kSgrColours + 8 + d].bgValue = static_cast<std::uint8_t>(kAnsiToBasic[d]);
    }
  }
};
constexpr SgrActions kSgr;

// The key of the field `field`.
unsigned SgrKey(std::string_view field) {
  if (field.size() == 1) return static_cast<unsigned char>(field[0]);
  const unsigned first = static_cast<unsigned char>(field[0]) - '3';
  const unsigned second = static_cast<unsigned char>(field[1]) - '0';
  return first <= 1 && second <= 7 ? kSgrColours + 8 * first + second : kSgrNothing;
}

void SgrApply(Interpreter& ip, unsigned key) {
  const SgrAction& a = kSgr.action[key];
  const int fg = ip.interp.sgrFg;
  const int bg = ip.interp.sgrBg;
  const int fgFrom[3] = {fg, a.fgValue, bg};
  const int bgFrom[3] = {bg, a.bgValue, fg};
  ip.interp.sgrFg = fgFrom[a.fgSource];
  ip.interp.sgrBg = bgFrom[a.bgSource];
  ip.interp.sgrBold = (ip.interp.sgrBold & a.boldKeep) | a.boldValue;
  ip.interp.sgrBlink = (ip.interp.sgrBlink & a.blinkKeep) | a.blinkValue;
}

}  // namespace

void SetAttributes(Interpreter& ip, std::string_view& param) {
  // Fields are matched as whole texts, left to right: "01", " 1" or "39"
  // match nothing and change nothing. Fields of one or two bytes, nearly all
  // of them, are measured by looking at the two bytes after the first.
  const char* p = param.data();
  const char* const end = p + param.size();
  while (p != end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const bool more1 = left > 1 && p[1] != ';';
    const bool more2 = left > 2 && p[2] != ';';
    std::size_t size = p[0] == ';' ? 0 : 1 + static_cast<std::size_t>(more1);
    unsigned key = kSgrNothing;
    if (size == 2 && more2) {
      while (size < left && p[size] != ';') ++size;  // three bytes or more: nothing
    } else if (size != 0) {
      key = SgrKey(std::string_view(p, size));
    }
    SgrApply(ip, key);
    ip.interp.sgrSet |= key != kSgrNothing;
    p += size < left ? size + 1 : size;
  }
  param.remove_prefix(param.size());
}
