// What the live view sends a terminal, byte for byte: each console cell as
// its code page 437 glyph in UTF-8, so no byte of the input ever reaches the
// terminal as itself, and the SGR codes of the console's colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>

/// One code page 437 glyph in UTF-8: 1 to 3 bytes.
struct TermGlyph {
  std::uint8_t size;  ///< bytes used, 1-3
  char bytes[3];      ///< the UTF-8 bytes
};

/// The glyph of each of the 256 character codes (0 shows as a blank).
extern const std::array<TermGlyph, 256> kTermGlyphs;

/// Writes the decimal digits of `n` at `p`; returns the end.
char* TermNumber(char* p, unsigned n);

/// Writes `text` (no terminating zero) at `p`; returns the end.
char* TermText(char* p, const char* text);

/// The background attribute `a` shows: bits 4-6, and with iCE colours bit 7
/// too (a bright background, 8-15, instead of blinking).
inline int TermBgOf(std::uint8_t a, bool ice) { return (a >> 4) & (ice ? 15 : 7); }

/// Whether attribute `a` blinks: bit 7, unless iCE colours make it background.
inline bool TermBlinkOf(std::uint8_t a, bool ice) { return !ice && (a >> 7) != 0; }

/// The 16 colours as 24-bit red, green and blue.
struct TermPalette {
  std::uint8_t rgb[16][3];
};

/// The classic VGA text palette; colour 6 is brown, not dark yellow.
extern const TermPalette kTermVgaPalette;

/// A picture's own palette of 6-bit channels (red, green, blue of each of
/// the 16 colours, 0-63, as an XBin brings it) in 24-bit colour, each
/// channel widened as the VGA DAC does.
TermPalette TermPaletteOf6Bit(const std::uint8_t* rgb);

/// Writes at `p` (room for 48 bytes) the SGR change from the colours in
/// (fg, bg, blink), -1 for the terminal's default, to those of attribute
/// `attr`, nothing when they already match; only the background when
/// `blankOnly` (the other parts do not show on a blank). With `ice`, bit 7
/// is a bright background. With `truecolor` the colours are those of
/// `palette` (null: the VGA palette). Updates the three; returns the end.
char* TermColorCodes(char* p, int& fg, int& bg, bool& blink, std::uint8_t attr, bool blankOnly,
                     bool truecolor, bool ice, const TermPalette* palette = nullptr);

/// TermColorCodes appended to a text.
void TermAppendColor(std::string& out, int& fg, int& bg, bool& blink, std::uint8_t attr,
                     bool blankOnly, bool truecolor, bool ice = false);

/// True when `colorterm`, the value of COLORTERM (null when unset), asks
/// for 24-bit colour.
bool TermWantsTruecolor(const char* colorterm);
