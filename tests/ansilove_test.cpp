// PCBoard, BinaryText and XBin pictures rendered by ansilove and converted
// here: every cell's background, and the foreground where the glyph shows
// one, agree. ansilove wraps at column 80 as ANSI.SYS does, where this
// console keeps the wrap pending, so the PCBoard lines stop short of column
// 80 and the binary pictures fill whole rows; PCBoard's @X00 and @XFF,
// which ansilove draws as plain colours, are not used.
#include "support/ansilove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "conversion/conversion.h"
#include "support/format_cases.h"
#include "support/sauce_fixture.h"

namespace {

// The characters drawn: letters, digits, light shade and blanks, whose
// glyphs show their background in most of their pixels.
char Glyph(int i) {
  static const char kGlyphs[] = "AbC1 \xb0xYz7 qW\xb0m";
  return kGlyphs[i % (sizeof kGlyphs - 1)];
}

// The attribute of cell `i`: every background with every foreground, blink included.
int Attribute(int i) { return (i * 37 + i / 16) & 0xFF; }

std::string BinaryCells(int count) {
  std::string cells;
  for (int i = 0; i < count; ++i) {
    cells += Glyph(i);
    cells += static_cast<char>(Attribute(i));
  }
  return cells;
}

// A BinaryText file of 80 columns: its record says so.
std::string BinaryText(int rows) {
  SauceFields fields;
  fields.dataType = 5;
  fields.fileType = 40;
  return BinaryCells(80 * rows) + '\x1a' + SauceBytes(fields);
}

// XBin's run-length compression of `cells` (pairs): runs of one pair,
// of one attribute, and raw pairs.
std::string Compressed(const std::string& cells) {
  std::string out;
  const std::size_t n = cells.size() / 2;
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && run < 64 && cells.compare(2 * (i + run), 2, cells, 2 * i, 2) == 0) ++run;
    if (run > 1) {
      out += static_cast<char>(0xC0 | (run - 1));
      out += cells.substr(2 * i, 2);
    } else {
      std::size_t raw = 1;
      while (i + raw < n && raw < 64 && cells[2 * (i + raw) + 1] == cells[2 * i + 1]) ++raw;
      if (raw > 1) {  // one attribute, a character each
        out += static_cast<char>(0x80 | (raw - 1));
        out += cells[2 * i + 1];
        for (std::size_t k = 0; k < raw; ++k) out += cells[2 * (i + k)];
        run = raw;
      } else {
        out += '\x00';
        out += cells.substr(2 * i, 2);
      }
    }
    i += run;
  }
  return out;
}

std::string PcboardPicture() {
  std::string text = "@CLS@";
  for (int line = 0; line < 22; ++line) {
    for (int i = 0; i < 6; ++i) {
      static const char kHex[] = "0123456789ABCDEF";
      // No @X00 or @XFF: ansilove draws them as plain colours, not a save and a restore.
      const int attr = std::clamp(Attribute(line * 6 + i), 0x01, 0xFE);
      text += "@X";
      text += kHex[attr >> 4];
      text += kHex[attr & 15];
      for (int k = 0; k < 1 + (line + i) % 11; ++k) text += Glyph(line + i + k);
    }
    text += "\r\n";
  }
  return text;
}

TEST(AnsiloveTest, EveryCellAgreesWithAnsilove) {
  const std::string skip = AnsiloveMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  std::string runs;
  for (int i = 0; i < 80 * 12; ++i) {
    runs += i % 7 < 4 ? 'x' : Glyph(i);
    runs += static_cast<char>(i % 7 < 4 ? 0x1E : Attribute(i / 3));
  }
  const struct {
    const char* name;
    std::string file;
    int columns;
  } cases[] = {
      {"colours.pcb", PcboardPicture(), 0},
      {"screen.bin", BinaryText(20), 80},
      {"tall.bin", BinaryText(31), 80},
      {"plain.xb", XbinFile(80, 14, 0, BinaryCells(80 * 14)), 0},
      {"packed.xb", XbinFile(80, 12, 4, Compressed(runs)), 0},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program;
    ConvertNamed(*conv, c.name, c.file, program);
    AnsiloveImage image;
    ASSERT_EQ(AnsiloveRender(c.name, c.file, c.columns, image), "");
    EXPECT_GE(image.rows, 12);
    EXPECT_EQ(AnsiloveCompare(image, conv->screen), "");
  }
}

}  // namespace
