// The picture value: rows kept in order across the memory bound and the
// temporary file, and the rows that show anything.
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Row r: its characters and attributes follow from r, so any row read back
// in the wrong place shows.
void AppendNumberedRow(Picture& picture, std::uint64_t r) {
  std::array<std::uint8_t, 80> chars;
  std::array<std::uint8_t, 80> attrs;
  for (int c = 0; c < 80; ++c) {
    chars[c] = static_cast<std::uint8_t>(r + c);
    attrs[c] = static_cast<std::uint8_t>((r >> 8) + c);
  }
  PictureAppendRow(picture, chars.data(), attrs.data());
}

TEST(PictureTest, RowsReadBackInOrderPastTheMemoryBound) {
  Picture picture;
  PictureReset(picture, 80, 25);
  std::uint64_t inMemory = kPictureMemoryBound / (80 * sizeof(PictureCell));
  std::uint64_t total = inMemory + 1000;
  for (std::uint64_t r = 0; r < total; ++r) AppendNumberedRow(picture, r);
  ASSERT_EQ(picture.rows, total);
  EXPECT_EQ(picture.memoryRows, inMemory);
  ASSERT_NE(picture.spill, nullptr);
  // Reads across the boundary, in both directions, with appends between.
  for (std::uint64_t r : {std::uint64_t{0}, inMemory - 1, inMemory, total - 1, inMemory + 7, std::uint64_t{3}}) {
    std::array<PictureCell, 80> row;
    PictureReadRow(picture, r, row.data());
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(row[c].ch, static_cast<std::uint8_t>(r + c)) << "row " << r << " column " << c;
      ASSERT_EQ(row[c].attr, static_cast<std::uint8_t>((r >> 8) + c)) << "row " << r;
    }
  }
  AppendNumberedRow(picture, total);
  std::array<PictureCell, 80> last;
  PictureReadRow(picture, total, last.data());
  EXPECT_EQ(last[5].ch, static_cast<std::uint8_t>(total + 5));

  PictureReset(picture, 40, 25);
  EXPECT_EQ(picture.rows, 0u);
  EXPECT_EQ(picture.spill, nullptr);
}

TEST(PictureTest, UsedRowsEndAtTheLastRowThatShows) {
  struct Case {
    const char* what;
    std::uint8_t ch, attr;
    bool ice;
    std::uint64_t used;  // of rows 0-2 blank and row 1 holding the cell
  };
  const Case cases[] = {
      {"a letter", 'A', 0x07, false, 2},
      {"a space on blue", ' ', 0x17, false, 2},
      {"a space on black", ' ', 0x07, false, 1},
      {"NUL and 255 are blanks too", 255, 0x0F, false, 1},
      {"blink bit on black without iCE", ' ', 0x87, false, 1},
      {"blink bit is dark grey with iCE", ' ', 0x87, true, 2},
  };
  for (const Case& k : cases) {
    Picture picture;
    PictureReset(picture, 80, 25);
    picture.ice = k.ice;
    std::array<std::uint8_t, 80> chars;
    std::array<std::uint8_t, 80> attrs;
    chars.fill(' ');
    attrs.fill(7);
    PictureAppendRow(picture, chars.data(), attrs.data());
    chars[10] = k.ch;
    attrs[10] = k.attr;
    PictureAppendRow(picture, chars.data(), attrs.data());
    chars[10] = ' ';
    attrs[10] = 7;
    PictureAppendRow(picture, chars.data(), attrs.data());
    EXPECT_EQ(PictureUsedRows(picture), k.used) << k.what;
  }
  Picture empty;
  PictureReset(empty, 80, 25);
  EXPECT_EQ(PictureUsedRows(empty), 0u);
}

}  // namespace

// The picture a conversion keeps: every row it drew, on every road.
#include <memory>
#include <string>

#include "conversion/convert.h"
#include "support/format_cases.h"

namespace {

std::string RowText(const Picture& picture, std::uint64_t row) {
  std::array<PictureCell, 256> cells;
  PictureReadRow(picture, row, cells.data());
  std::string text;
  for (int c = 0; c < picture.columns; ++c) text += static_cast<char>(cells[c].ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string NumberedLines(int count) {
  std::string input;
  for (int i = 1; i <= count; ++i) input += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
  return input;
}

TEST(PictureConversionTest, KeepsTheRowsThatScrolledOffInOrder) {
  for (int lines : {3, 23, 24, 30, 2000}) {
    const std::string input = NumberedLines(lines);
    const auto conv = std::make_unique<Conversion>();
    Picture picture;
    std::string program;
    ConvertMemoryPicture(*conv, input, program, picture);
    ASSERT_EQ(PictureUsedRows(picture), static_cast<std::uint64_t>(lines)) << lines << " lines";
    EXPECT_EQ(picture.rows - picture.screenTop, 25u);
    for (int i = 1; i <= lines; ++i) {
      ASSERT_EQ(RowText(picture, static_cast<std::uint64_t>(i - 1)), "line " + std::to_string(i))
          << lines << " lines";
    }
    // Line 1 in bold red (ANSI 31), the screen's colour 12; line 2 bold green, 10.
    std::array<PictureCell, 256> cells;
    PictureReadRow(picture, 0, cells.data());
    EXPECT_EQ(cells[0].attr, 12);
    if (lines > 1) {
      PictureReadRow(picture, 1, cells.data());
      EXPECT_EQ(cells[5].attr, 10);
    }
    // The final screen is the console's, and the cursor stands below the last line.
    EXPECT_EQ(picture.cursorRow, std::min(lines + 1, 24));
    EXPECT_EQ(picture.cursorCol, 1);

    // Keeping the rows changes nothing in the program.
    std::string plain;
    ConvertMemory(*conv, input, plain);
    EXPECT_EQ(program, plain) << lines << " lines";
  }
}

TEST(PictureConversionTest, KeepsToOneThreadWhereTheThreadsWouldGuess) {
  const std::string input = NumberedLines(20000);
  const auto conv = std::make_unique<Conversion>();
  ParallelPlan plan;
  plan.workers = 3;
  plan.slots = 5;
  plan.chunk = 16 << 10;
  plan.lookback = 1 << 10;
  plan.step = 1 << 10;
  ConversionSource source;
  source.bytes = input;
  source.plan = &plan;
  std::string program;
  Picture picture;
  ConversionTarget target;
  target.memory = &program;
  target.picture = &picture;
  const ConversionResult result = Convert(*conv, source, target);
  ASSERT_FALSE(result.failure);
  EXPECT_FALSE(result.parallel.started);
  EXPECT_EQ(PictureUsedRows(picture), 20000u);
  EXPECT_EQ(RowText(picture, 12345), "line 12346");
  std::string threaded;
  ConvertMemoryParallel(*conv, input, threaded, plan);
  EXPECT_EQ(program, threaded);
}

TEST(PictureConversionTest, CarriesIceThePaletteAndTheFontOfAnXbin) {
  std::string palette;
  for (int i = 0; i < 48; ++i) palette += static_cast<char>(i);
  std::string font;
  for (int i = 0; i < 256 * 16; ++i) font += static_cast<char>(i * 7);
  // Palette, font and iCE (non-blink) flags; two cells, the second blinking.
  const std::string file = XbinFile(2, 1, 1 | 2 | 8, palette + font + std::string("A\x1f" "B\x9e", 4));
  const auto conv = std::make_unique<Conversion>();
  Picture picture;
  std::string program;
  ConvertMemoryPicture(*conv, file, program, picture);
  EXPECT_TRUE(picture.ice);
  ASSERT_TRUE(picture.palette);
  EXPECT_EQ(picture.paletteRgb[47], 47);
  ASSERT_EQ(picture.font.height, 16);
  ASSERT_EQ(picture.font.bits.size(), 256u * 16);
  EXPECT_EQ(picture.font.bits[4095], static_cast<std::uint8_t>(4095 * 7));
  std::array<PictureCell, 256> cells;
  PictureReadRow(picture, picture.screenTop, cells.data());
  EXPECT_EQ(cells[0].ch, 'A');
  EXPECT_EQ(cells[0].attr, 0x1f);
  EXPECT_EQ(cells[1].ch, 'B');
  EXPECT_EQ(cells[1].attr, 0x9e);

  // A plain picture after it brings none of that.
  ConvertMemoryPicture(*conv, "hi", program, picture);
  EXPECT_FALSE(picture.ice);
  EXPECT_FALSE(picture.palette);
  EXPECT_EQ(picture.font.height, 0);
  EXPECT_EQ(RowText(picture, 0), "hi");
}

TEST(PictureConversionTest, AFailureKeepsWhatWasDrawnUntilThen) {
  const auto conv = std::make_unique<Conversion>();
  Picture picture;
  std::string program;
  EXPECT_THROW(ConvertMemoryPicture(*conv, NumberedLines(30) + "drawn\x1b[30;1H", program, picture),
               RunFailure);
  EXPECT_EQ(PictureUsedRows(picture), 31u);
  EXPECT_EQ(RowText(picture, 30), "drawn");
}

}  // namespace
