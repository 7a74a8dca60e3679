// PCBoard, BinaryText and XBin pictures rendered by ansilove and converted
// here: every cell's background, and the foreground where the glyph shows
// one, agree; and, without ansilove, every cell of the console is the cell
// the picture was made of. ansilove wraps at column 80 as ANSI.SYS does, where this
// console keeps the wrap pending, so the PCBoard lines stop short of column
// 80 and the binary pictures fill whole rows; PCBoard's @X00 and @XFF,
// which ansilove draws as plain colours, are not used.
#include "support/ansilove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// The PCBoard picture, and into `cells` (when given) the cells it draws,
// row after row, 80 a row.
std::string PcboardPicture(std::string* cells = nullptr) {
  std::string text = "@CLS@";
  for (int line = 0; line < 22; ++line) {
    std::string row;
    for (int i = 0; i < 6; ++i) {
      static const char kHex[] = "0123456789ABCDEF";
      // No @X00 or @XFF: ansilove draws them as plain colours, not a save and a restore.
      const int attr = std::clamp(Attribute(line * 6 + i), 0x01, 0xFE);
      text += "@X";
      text += kHex[attr >> 4];
      text += kHex[attr & 15];
      for (int k = 0; k < 1 + (line + i) % 11; ++k) {
        text += Glyph(line + i + k);
        row += Glyph(line + i + k);
        row += static_cast<char>(attr);
      }
    }
    text += "\r\n";
    // The rest of the row as the clear left it.
    while (row.size() < 2 * 80) row += " \x07";
    if (cells != nullptr) *cells += row;
  }
  return text;
}

// The pictures, each with the cells it is made of (pairs, 80 a row), as
// they were written.
struct Picture {
  const char* name;
  std::string file;
  int columns;
  std::string cells;
};

std::vector<Picture> Pictures() {
  std::string runs;
  for (int i = 0; i < 80 * 12; ++i) {
    runs += i % 7 < 4 ? 'x' : Glyph(i);
    runs += static_cast<char>(i % 7 < 4 ? 0x1E : Attribute(i / 3));
  }
  std::string pcboard;
  std::string colours = PcboardPicture(&pcboard);
  return {
      {"colours.pcb", std::move(colours), 0, std::move(pcboard)},
      {"screen.bin", BinaryText(20), 80, BinaryCells(80 * 20)},
      {"tall.bin", BinaryText(31), 80, BinaryCells(80 * 31)},
      {"plain.xb", XbinFile(80, 14, 0, BinaryCells(80 * 14)), 0, BinaryCells(80 * 14)},
      {"packed.xb", XbinFile(80, 12, 4, Compressed(runs)), 0, runs},
  };
}

// The same pictures without ansilove: the console holds the cells they were
// made of, the last 24 rows of a taller one (its full rows scroll rows 1-24,
// as BASIC's screen does, and row 25 stays blank), blanks in 7 on 0 below.
TEST(AnsiloveTest, EveryCellIsTheCellItWasMadeOf) {
  const auto conv = std::make_unique<Conversion>();
  for (const Picture& c : Pictures()) {
    SCOPED_TRACE(c.name);
    std::string program;
    ConvertNamed(*conv, c.name, c.file, program);
    const int rows = static_cast<int>(c.cells.size() / 160);
    const int first = std::max(0, rows - 24);
    int wrong = 0;
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        const std::size_t at = 2 * (static_cast<std::size_t>(first + r) * 80 + col);
        const bool drawn = r < 24 && first + r < rows;
        const auto ch = static_cast<unsigned char>(drawn ? c.cells[at] : ' ');
        const auto attr = static_cast<unsigned char>(drawn ? c.cells[at + 1] : 0x07);
        if (conv->screen.chars[r][col] != ch || conv->screen.attrs[r][col] != attr) {
          if (wrong++ < 5) {
            ADD_FAILURE() << "row " << r + 1 << ", column " << col + 1 << ": "
                          << static_cast<int>(conv->screen.chars[r][col]) << " in "
                          << static_cast<int>(conv->screen.attrs[r][col]) << ", not "
                          << static_cast<int>(ch) << " in " << static_cast<int>(attr);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(AnsiloveTest, EveryCellAgreesWithAnsilove) {
  const std::string skip = AnsiloveMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const auto conv = std::make_unique<Conversion>();
  for (const Picture& c : Pictures()) {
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
