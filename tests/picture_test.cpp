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
