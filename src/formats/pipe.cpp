#include "pipe.h"

#include "recognize.h"

namespace {

// |nn: 00-15 foreground (bright from 08), background and blink kept; 16-23
// background, blink off, foreground kept; 24-31 background with bit 7 (blink,
// or a bright background on iCE screens). Above 31 no code: drawn as written;
// nor one that sets the colour the SGR sequence right before it set.
// A code right after an SGR sequence that set the colour the code sets is
// text: a legend of the codes, each drawn in its colour.
bool PipeIsLegend(const FormatState& fs, std::uint8_t attr, int n) {
  if (!fs.afterSgr || !fs.legendIsText) return false;
  if (n < 16) return (attr & 0x0F) == n;
  return ((attr >> 4) & 7) == (n - 16) % 8;
}

std::size_t PipeCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  if (rest.size() < 3) {
    if (!last) return 0;
    FormatDraw(ip, "|");
    return 1;
  }
  const int n = FormatNumber(rest.substr(1, 2), 99);
  const std::uint8_t attr = FormatAttr(ip);
  if (n < 0 || n > 31) {
    FormatDraw(ip, "|");
    return 1;
  }
  if (PipeIsLegend(fs, attr, n)) {
    FormatDraw(ip, rest.substr(0, 3));
    return 3;
  }
  if (n < 16) {
    FormatSetAttr(ip, static_cast<std::uint8_t>((attr & 0xF0) | n));  // foreground
  } else if (n < 24) {
    FormatSetAttr(ip, static_cast<std::uint8_t>((attr & 0x0F) | (n - 16) << 4));  // background
  } else {
    FormatSetAttr(ip, static_cast<std::uint8_t>((attr & 0x0F) | (n - 24) << 4 | 0x80));  // and bit 7
  }
  return 3;
}

constexpr FormatSpecials kPipeSpecials = FormatSpecialsOf("|");

std::size_t PipeDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  return FormatDecodeText(ip, fs, bytes, last, kPipeSpecials, PipeCode);
}

bool PipeIsDigit(char c) { return c >= '0' && c <= '9'; }

// For the count: | and two digits; 00-31 a code, or text right after the
// SGR sequence that set its colour (a legend); above 31 only its shape.
FormatCodeSeen PipeCountAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || !PipeIsDigit(text[at + 1]) || !PipeIsDigit(text[at + 2])) {
    return FormatCodeSeen::kNone;
  }
  const int code = (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
  if (code > 31) return FormatCodeSeen::kLookalike;
  return FormatPipeAfterItsSgr(text, at, code) ? FormatCodeSeen::kText : FormatCodeSeen::kCode;
}

}  // namespace

const FormatRules kPipeRules = {
    .endsAtCtrlZ = true,
    .startAttr = 0x07,
    .decode = PipeDecode,
    .countStarts = "|",
    .countAt = PipeCountAt,
};
