#include "support/round_trip.h"

#include <cstdio>

#include "common/failure.h"
#include "console/console.h"
#include "driver/run.h"
#include "support/player.h"

namespace {

std::string CellText(std::uint8_t ch, std::uint8_t attr) {
  char text[40];
  if (ch >= 32 && ch < 127) {
    std::snprintf(text, sizeof text, "'%c' attr 0x%02X", ch, attr);
  } else {
    std::snprintf(text, sizeof text, "0x%02X attr 0x%02X", ch, attr);
  }
  return text;
}

bool SameAttribute(std::uint8_t converter, std::uint8_t program, bool headerForeground) {
  if (!headerForeground) return converter == program;
  // Before the first COLOR with a foreground the converter draws in 0 (or
  // still in the 7 it starts with); the program in the header's 7.
  const int fg = converter & 0x0F;
  return (converter & 0xF0) == (program & 0xF0) && (fg == 0 || fg == (program & 0x0F));
}

}  // namespace

RoundTrip CheckRoundTrip(std::string_view input, int allowMultiple, int allowColor) {
  RoundTrip result;
  try {
    ConvertMemory(input, allowMultiple, allowColor, "01-01-2000", result.program);
  } catch (const RunFailure& failure) {
    result.failure = FailureMessage(failure.code);
    return result;
  }
  result.converted = true;
  static ScreenState converter;  // large; one per process is enough
  converter = screen;
  result.mismatch = CompareProgram(converter, result.program, allowColor);
  return result;
}

std::string CompareProgram(const ScreenState& converter, std::string_view program,
                           int allowColor) {
  static PlayedProgram played;
  const std::string refused = PlayProgram(program, played);
  if (!refused.empty()) return "the program was refused: " + refused;
  if (allowColor == 0 && played.colorStatements != 0) {
    return "a COLOR statement was written with COLOR statements left out";
  }
  std::string mismatch;

  int differing = 0;
  std::string first;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const std::uint8_t ch = converter.chars[r][c];
      const std::uint8_t attr = converter.attrs[r][c];
      const std::uint8_t pch = played.screen.chars[r][c];
      const std::uint8_t pattr = played.screen.attrs[r][c];
      const bool same = ch == pch && (allowColor == 0 ||
                                      SameAttribute(attr, pattr, played.headerForeground[r][c]));
      if (same) continue;
      if (differing++ == 0) {
        first = "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                ": converter " + CellText(ch, attr) + ", program " + CellText(pch, pattr);
      }
    }
  }
  if (differing != 0) {
    mismatch = std::to_string(differing) + " cells differ; first at " + first;
  }
  if (converter.row != played.screen.row || converter.col != played.screen.col) {
    if (!mismatch.empty()) mismatch += "; ";
    mismatch += "cursor: converter (" + std::to_string(converter.row) + ", " +
                       std::to_string(converter.col) + "), program (" +
                       std::to_string(played.screen.row) + ", " +
                       std::to_string(played.screen.col) + ")";
  }
  return mismatch;
}
