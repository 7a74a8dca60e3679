// The IBM VGA text font, 8x16, for the 256 codes of code page 437: 16 rows
// a glyph, top row first, one byte a row, bit 7 the leftmost dot (the layout
// of an XBin font). Generated from a pixel font file (see vga_font.cpp).
#pragma once

#include <cstdint>

extern const std::uint8_t kVgaFont8x16[256 * 16];

/// The glyphs of 9-dot text, in the same layout: kVgaFont8x16 with the 21
/// glyphs the VGA's BIOS replaces for it (M, T, V, W ...). The ninth dot is
/// drawn by the card: the eighth repeated for 0xC0-0xDF, blank otherwise.
extern const std::uint8_t kVgaFont9x16[256 * 16];
