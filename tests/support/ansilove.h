// ansilove, a renderer of PCBoard, BinaryText and XBin pictures that art
// sites use, as an independent reading of those formats: it renders a file
// to a PNG image, read back here cell by cell (zlib inflates its pixels) and
// compared with the converter's console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

/// The colours of one rendered cell: how many pixels show each of the 16.
struct AnsiloveCell {
  int pixels[16] = {};
};

/// A rendered picture: its rows of cells, 80 a row.
struct AnsiloveImage {
  int rows = 0;
  int columns = 0;
  std::vector<AnsiloveCell> cells;  ///< row after row
};

/// "" when ansilove can be run here, else why not (for a skip message).
/// MURALIX_ANSILOVE names the command when it is not `ansilove` on the PATH.
std::string AnsiloveMissing();

/// Renders `bytes` as a file named `name` (its extension picks ansilove's
/// reader) in a scratch folder, `columns` wide where it is not 0 (ansilove
/// reads a BinaryText picture's width from no record of its own); "" and the
/// image, or why it failed.
std::string AnsiloveRender(std::string_view name, std::string_view bytes, int columns,
                           AnsiloveImage& image);

/// Where the image and the console differ, "" when they agree: each cell's
/// background (its low three bits: ansilove may draw the blink bit as a
/// bright background), and its foreground where the glyph shows two colours
/// (a blank, or a glyph in its background's colour in either reading of the
/// blink bit, shows its background only).
/// A glyph shows its background in most of its pixels, so the pictures
/// compared draw letters, digits, light shade and blanks. An image taller
/// than 24 rows is compared on its last 24 rows, where the console's
/// scrolling rows leave them.
std::string AnsiloveCompare(const AnsiloveImage& image, const ScreenState& console);
