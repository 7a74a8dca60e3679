/*
 * Turns console character codes and attributes into the bytes a terminal understands. The glyph
 * table is computed at compile time, while colour changes are composed at run time by small
 * writers that take a position in the caller's buffer and return the new end, so calls chain. None
 * of them checks space or adds a terminating zero. The colour state passed by reference must
 * follow what was really sent, since only differences from it are written.
 */
#include "view/codes.h"

#include <cstring>

#include "common/cp437.h"

namespace {

// Each code's glyph in UTF-8, made once when the program is built.
constexpr std::array<TermGlyph, 256> TermBuildGlyphs() {
  std::array<TermGlyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    const unsigned cp = kCp437CodePoints[i];
    TermGlyph& g = glyphs[i];
    if (cp < 0x80) {
      g = {1, {static_cast<char>(cp), 0, 0}};
    } else if (cp < 0x800) {
      g = {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
    } else {
      // Covers code points up to 0xFFFF: U+2588 becomes E2 96 88.
      g = {3,
           {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))}};
    }
  }
  return glyphs;
}

}  // namespace

// The header's extern declaration gives this constant external linkage; a constexpr variable would
// otherwise be private to this file.
constexpr std::array<TermGlyph, 256> kTermGlyphs = TermBuildGlyphs();

namespace {

// The console's colour numbers (blue is 1, red 4) as SGR colour numbers
// (red is 1, blue 4).
constexpr int kTermSgrColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};


// Leaves the terminal usable whatever state a drawing was cut off in: CAN

char* TermRgb(char* p, int lead, const TermPalette& palette, int color) {
  p = TermNumber(p, static_cast<unsigned>(lead));
  p = TermText(p, ";2");
  for (int i = 0; i < 3; ++i) {
    *p++ = ';';
    p = TermNumber(p, palette.rgb[color][i]);
  }
  return p;
}

}  // namespace

constexpr TermPalette kTermVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

TermPalette TermPaletteOf6Bit(const std::uint8_t* rgb) {
  TermPalette palette{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int v = rgb[3 * i + c] & 63;
      // The top two bits refill the bottom, so the range ends stay exact: 63 gives 252 | 3 = 255,
      // and 42 gives 168 | 2 = 170.
      palette.rgb[i][c] = static_cast<std::uint8_t>(v << 2 | v >> 4);
    }
  }
  return palette;
}

char* TermNumber(char* p, unsigned n) {
  char digits[10];
  int k = 0;
  // Runs at least once, so 0 still yields a digit. Digits come out lowest first and are copied
  // backwards.
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

char* TermText(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

// Writes into `p` (room for 48 bytes) the SGR change from the colours in
// (fg, bg, blink) to those of `attr`; nothing when they already match.
char* TermColorCodes(char* p, int& fg, int& bg, bool& blink, std::uint8_t attr, bool blankOnly,
                     bool truecolor, bool ice, const TermPalette* palette) {
  const TermPalette& colors = palette != nullptr ? *palette : kTermVgaPalette;
  const int wantFg = attr & 15;
  const int wantBg = TermBgOf(attr, ice);
  const bool wantBlink = TermBlinkOf(attr, ice);
  char* start = p;
  p = TermText(p, "\033[");
  char* params = p;
  auto separate = [&] {
    if (p != params) *p++ = ';';
  };
  // On a blank, fg and blink keep their old values, so the next visible glyph still sends the
  // change it needs.
  if (!blankOnly && fg != wantFg) {
    separate();
    if (truecolor) {
      p = TermRgb(p, 38, colors, wantFg);
    } else {
      // Bright colours use the 90 range: 12 gives 90 + 1 = 91.
      p = TermNumber(p, static_cast<unsigned>((wantFg < 8 ? 30 : 90) + kTermSgrColor[wantFg & 7]));
    }
    fg = wantFg;
  }
  if (bg != wantBg) {
    separate();
    if (truecolor) {
      p = TermRgb(p, 48, colors, wantBg);
    } else {
      p = TermNumber(p, static_cast<unsigned>((wantBg < 8 ? 40 : 100) + kTermSgrColor[wantBg & 7]));
    }
    bg = wantBg;
  }
  if (!blankOnly && blink != wantBlink) {
    separate();
    p = TermText(p, wantBlink ? "5" : "25");
    blink = wantBlink;
  }
  // Drops the introducer already written; an SGR sequence without parameters would reset all
  // attributes.
  if (p == params) return start;
  *p++ = 'm';
  return p;
}

void TermAppendColor(std::string& out, int& fg, int& bg, bool& blink, std::uint8_t attr,
                     bool blankOnly, bool truecolor, bool ice) {
  char codes[64];
  // No palette is passed, so truecolor here means the VGA colours.
  char* end = TermColorCodes(codes, fg, bg, blink, attr, blankOnly, truecolor, ice);
  out.append(codes, static_cast<std::size_t>(end - codes));
}

bool TermWantsTruecolor(const char* colorterm) {
  return colorterm != nullptr &&
         (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}
