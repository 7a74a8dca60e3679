#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/usage.h"
#include "support/test_support.h"

namespace {

class UsageTest : public ConversionTest {};

struct UsageRow {
  int row;
  std::string text;     // from column 1
  std::uint8_t attr;    // of the text
  std::uint8_t rest;    // of the cells after it, blank
};

// The rows the usage screen must show exactly; the second banner and the
// rows after row 11 are the program's own choice, checked for their form.
const std::string kTitle = std::string(" MURALIX Converter v1.0") + std::string(28, ' ');
const std::string kUsage = " USAGE: MURALIX inputfile outputfile [/L] [/B] ";
const std::string kOptionRows[] = {
    " inputfile  - ANSI file to read ",
    " outputfile - BASIC program to generate ",
    " /L         - disallows multiple commands per line ",
    " /B         - disallows COLOR commands ",
};

// The text of row `row` (1-25) that is drawn in `attr`: from column 1 to
// the last cell in it.
std::string RowTextIn(const ScreenState& screen, int row, std::uint8_t attr) {
  int last = 0;
  for (int c = 1; c <= kScreenColumns; ++c) {
    if (screen.attrs[row - 1][c - 1] == attr) last = c;
  }
  return std::string(reinterpret_cast<const char*>(screen.chars[row - 1].data()),
                     static_cast<std::size_t>(last));
}

// The second banner and the rows after row 11, as the usage screen draws them
// on a fresh console: rows 12 on up to the first empty one.
struct DrawnRows {
  std::string banner;
  std::vector<std::string> more;
};

DrawnRows Drawn() {
  ScreenState fresh;
  ScreenReset(fresh);
  DrawUsage(fresh, nullptr, false, false);
  DrawnRows drawn;
  drawn.banner = RowTextIn(fresh, 3, 0x3F);
  for (int row = 12; row <= kScreenRows; ++row) {
    const std::string text = RowTextIn(fresh, row, 0x0B);
    if (text.empty()) break;
    drawn.more.push_back(text);
  }
  return drawn;
}

// The rows 12 on, in light cyan on black; `rest` for the cells after each text.
std::vector<UsageRow> MoreRows(std::uint8_t rest) {
  std::vector<UsageRow> rows;
  for (const std::string& text : Drawn().more) {
    rows.push_back({static_cast<int>(rows.size()) + 12, text, 0x0B, rest});
  }
  rows.push_back({static_cast<int>(rows.size()) + 12, "", rest, rest});
  return rows;
}

void ExpectRows(const ScreenState& screen, const UsageRow* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const UsageRow& r = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << r.row);
    for (int c = 1; c <= kScreenColumns; ++c) {
      const bool inText = c <= static_cast<int>(r.text.size());
      SCOPED_TRACE(testing::Message() << "column " << c);
      ASSERT_EQ(screen.chars[r.row - 1][c - 1], inText ? static_cast<std::uint8_t>(r.text[c - 1]) : ' ');
      ASSERT_EQ(screen.attrs[r.row - 1][c - 1], inText ? r.attr : r.rest);
    }
  }
}

// The cells of row `row` in attribute `attr`.
int CellsIn(const ScreenState& screen, int row, std::uint8_t attr) {
  int n = 0;
  for (int c = 0; c < kScreenColumns; ++c) n += screen.attrs[row - 1][c] == attr;
  return n;
}

TEST_F(UsageTest, RowsWidthsAndColors) {
  DrawUsage(screen, nullptr, false, false);
  // Both banners are 51 columns wide whatever their text; the usage line's
  // bright white ends after "[/B] ".
  EXPECT_EQ(CellsIn(screen, 2, 0x1F), 51);
  EXPECT_EQ(CellsIn(screen, 3, 0x3F), 51);
  EXPECT_EQ(CellsIn(screen, 5, 0x0F), 47);
  const DrawnRows drawn = Drawn();
  EXPECT_EQ(drawn.banner.size(), 51u);
  EXPECT_EQ(drawn.banner.front(), ' ');
  // The rows of the program's own, each a line of text from column 2 that
  // fits the row, at most up to row 24 so the screen fits the console.
  ASSERT_FALSE(drawn.more.empty());
  EXPECT_LE(drawn.more.size(), 12u);
  for (const std::string& row : drawn.more) {
    SCOPED_TRACE(row);
    EXPECT_EQ(row.front(), ' ');
    EXPECT_NE(row[1], ' ');
    EXPECT_LT(row.size(), static_cast<std::size_t>(kScreenColumns));
  }
  const UsageRow rows[] = {
      {1, "", 0x07, 0x07},
      {2, kTitle, 0x1F, 0x07},
      {3, drawn.banner, 0x3F, 0x07},
      {4, "", 0x07, 0x07},
      {5, kUsage, 0x0F, 0x07},
      {6, "", 0x07, 0x07},
      {7, kOptionRows[0], 0x0B, 0x07},
      {8, kOptionRows[1], 0x0B, 0x07},
      {9, kOptionRows[2], 0x0B, 0x07},
      {10, kOptionRows[3], 0x0B, 0x07},
      {11, "", 0x07, 0x07},
  };
  ExpectRows(screen, rows, std::size(rows));
  const std::vector<UsageRow> more = MoreRows(0x07);
  ExpectRows(screen, more.data(), more.size());
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.col, 1);
  EXPECT_EQ(screen.attr, 0x0B) << "light cyan on black stays";
}

// From the last scrolling row every line end scrolls: each row that comes in
// is blank in black, in the colour of the moment it came in.
TEST_F(UsageTest, FromTheLastScrollingRow) {
  for (auto& row : screen.chars) row.fill('x');
  for (auto& row : screen.attrs) row.fill(0x4E);
  PlaceCursor(24, 1);
  DrawUsage(screen, nullptr, false, false);
  const std::string old(80, 'x');
  const std::vector<UsageRow> more = MoreRows(0x0B);
  // Drawn from row 24, the screen scrolls up until its last row is row 23.
  const int shift = 12 + static_cast<int>(more.size()) - 24;
  const UsageRow rows[] = {
      {1 - shift, old, 0x4E, 0x4E},  // the row the cursor stood on
      {2 - shift, kTitle, 0x1F, 0x07},
      {3 - shift, Drawn().banner, 0x3F, 0x0F},
      {4 - shift, "", 0x0F, 0x0F},
      {5 - shift, kUsage, 0x0F, 0x0F},
      {6 - shift, "", 0x0B, 0x0B},
      {7 - shift, kOptionRows[0], 0x0B, 0x0B},
      {8 - shift, kOptionRows[1], 0x0B, 0x0B},
      {9 - shift, kOptionRows[2], 0x0B, 0x0B},
      {10 - shift, kOptionRows[3], 0x0B, 0x0B},
      {11 - shift, "", 0x0B, 0x0B},
      {25, old, 0x4E, 0x4E},
  };
  for (const UsageRow& row : rows) {
    if (row.row >= 1) ExpectRows(screen, &row, 1);
  }
  std::vector<UsageRow> shifted = more;
  for (UsageRow& row : shifted) row.row -= shift;
  ExpectRows(screen, shifted.data(), shifted.size());
  EXPECT_EQ(screen.scrolls, static_cast<std::uint32_t>(shift + 23));
  EXPECT_EQ(screen.row, 24);
}

// The rows 12 on, each followed by `end`.
std::string Joined(const std::string& end) {
  std::string text;
  for (const std::string& row : Drawn().more) text += row + end;
  return text;
}

// The four option rows, each followed by `end`.
std::string OptionRows(const std::string& end) {
  std::string text;
  for (const std::string& row : kOptionRows) text += row + end;
  return text;
}

TEST_F(UsageTest, TerminalAndPlainText) {
  std::string colored;
  DrawUsage(screen, &colored, true, false);
  // Line ends after the banners come once the background is black again.
  const std::string banner = Drawn().banner;
  EXPECT_EQ(colored, "\r\n\033[97;44m" + kTitle + "\033[40m\r\n\033[46m" + banner +
                         "\033[40m\r\n\r\n" + kUsage + "\r\n\r\n\033[96m" +
                         OptionRows("\r\n") + "\r\n" + Joined("\r\n") + "\r\n");
  SetUp();
  std::string plain;
  DrawUsage(screen, &plain, false, false);
  EXPECT_EQ(plain, "\n" + kTitle + "\n" + banner + "\n\n" + kUsage + "\n\n" +
                       OptionRows("\n") + "\n" + Joined("\n") + "\n");
}

}  // namespace
