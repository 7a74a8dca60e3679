// The text attribute: how "m" sequences change the colours of later text.
#include <utility>

#include "common/text.h"
#include "interpreter/interpreter.h"

namespace {

// ANSI colour digit (the second digit of 30-37, 40-47) to BASIC colour.
constexpr int kAnsiToBasic[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void SetAttributes(std::string_view& param) {
  // Fields are matched as whole texts, left to right: "01", " 1" or "39"
  // match nothing and change nothing.
  while (!param.empty()) {
    const std::string_view field = TakeField(param, ';');
    if (field.size() == 1) {
      switch (field[0]) {
        case '0':  // reset
          interp.sgrFg = 7;
          interp.sgrBg = 0;
          interp.sgrBlink = 0;
          interp.sgrBold = 0;
          break;
        case '1':  // bold
          interp.sgrBold = 1;
          break;
        case '2':  // faint: bold off
          interp.sgrBold = 0;
          break;
        case '5':  // slow blink
        case '6':  // rapid blink
          interp.sgrBlink = 1;
          break;
        case '7':  // an exchange, not a switch: twice restores
          std::swap(interp.sgrFg, interp.sgrBg);
          break;
        case '8':  // concealed: text in its background colour
          interp.sgrFg = interp.sgrBg;
          interp.sgrBlink = 0;
          interp.sgrBold = 0;
          break;
        default:
          break;
      }
    } else if (field.size() == 2 && (field[0] == '3' || field[0] == '4') &&
               field[1] >= '0' && field[1] <= '7') {  // 30-37, 40-47
      const int colour = kAnsiToBasic[field[1] - '0'];
      (field[0] == '3' ? interp.sgrFg : interp.sgrBg) = colour;
    }
  }
}
