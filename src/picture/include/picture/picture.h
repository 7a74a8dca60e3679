// The picture as one value: every row a conversion drew, top to bottom, the
// rows that scrolled off the top of the screen included, with what it takes
// to show them (the screen's size, iCE, the palette, the font) and the final
// screen's place among them. The program writer streams and needs none of
// it; outputs that show the whole picture (an image, a page, a program that
// scrolls it) are written from this value alone.
//
// The rows are held in memory up to a bound and past it in an unnamed
// temporary file, so a picture of millions of rows costs a few MiB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

/// One cell: its character byte (code page 437) and attribute byte, bits 0-3
/// foreground, bits 4-6 background, bit 7 blink (a bright background where
/// the picture is iCE).
struct PictureCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
};

/// A font the picture brings (XBin): 256 glyphs of `height` rows of 8 dots,
/// one byte a row, top row first, bit 7 the leftmost dot. Empty: the
/// screen's own font.
struct PictureFont {
  int height = 0;                  ///< rows a glyph, 1-32; 0 = no font of its own
  std::vector<std::uint8_t> bits;  ///< 256 * height bytes
};

/// Bytes of rows held in memory before they go to the temporary file.
inline constexpr std::size_t kPictureMemoryBound = 4u << 20;

/// The whole picture of one conversion.
struct Picture {
  int columns = 80;     ///< cells a row, 1-256
  int screenRows = 25;  ///< rows of the screen it was drawn on
  bool ice = false;     ///< the blink bit means a bright background
  bool palette = false;                       ///< the picture brings its own 16 colours
  std::array<std::uint8_t, 48> paletteRgb{};  ///< with palette: red, green, blue, 0-63 each
  PictureFont font;                           ///< the picture's own font, or none

  std::uint64_t rows = 0;       ///< rows held: those scrolled off, then the final screen's
  std::uint64_t screenTop = 0;  ///< the row that is the final screen's first row
  int cursorRow = 1;            ///< the cursor on the final screen, 1-screenRows
  int cursorCol = 1;            ///< 1-columns, columns + 1 when pending

  // The store: the first rows in memory, the others in `spill`.
  std::vector<PictureCell> memory;  ///< rows 0 .. memoryRows - 1, `columns` cells each
  std::uint64_t memoryRows = 0;     ///< rows kept in `memory`
  std::FILE* spill = nullptr;       ///< rows from memoryRows on; null until needed

  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture();
};

/// Empties the picture (its temporary file closed) for a screen of `columns`
/// by `screenRows` cells, with no iCE, palette or font.
void PictureReset(Picture& picture, int columns, int screenRows);

/// Appends one row of `columns` characters and attributes. Raises a write
/// failure when the temporary file cannot take it.
void PictureAppendRow(Picture& picture, const std::uint8_t* chars, const std::uint8_t* attrs);

/// Reads row `row` (below `rows`) into `cells`, `columns` of them. Raises a
/// read failure when the temporary file cannot give it back.
void PictureReadRow(const Picture& picture, std::uint64_t row, PictureCell* cells);

/// The rows that show anything: up to the last one with a cell that is not
/// a blank on black (a space, NUL or 255 on background 0, iCE's bright bit
/// counted as part of the background); at least one while any row is held.
std::uint64_t PictureUsedRows(const Picture& picture);
