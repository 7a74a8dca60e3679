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

const std::string kTitle = std::string(" MURALIX Converter v1.0") + std::string(28, ' ');
const std::string kBanner = " ANSI art to BASIC program converter               ";
const std::string kUsage = " USAGE: MURALIX inputfile outputfile [/L] [/B] ";
// The rows of the options in the GNU manner, after the first eleven.
const std::string kMoreRows[] = {
    " -f, --force   - replaces an output file this converter did not write ",
    " -q, --quiet   - shows no picture and no notes ",
    " -h, --help    - shows this screen ",
    " -V, --version - shows the version ",
    " -             - standard input as inputfile, standard output as outputfile ",
    " --            - ends the options: every later word is a name ",
    " -o DIR        - converts files, folders, .zip packs into DIR (--all) ",
    " EXAMPLES: ",
    " muralix -f -q art.ans old.bas ",
    " cat art.ans | muralix - - > art.bas ",
    " muralix -o out art/ pack.zip /L ",
};

// The rows 12 on, in light cyan on black; `rest` for the cells after each text.
std::vector<UsageRow> MoreRows(std::uint8_t rest) {
  std::vector<UsageRow> rows;
  for (const std::string& text : kMoreRows) {
    rows.push_back({static_cast<int>(rows.size()) + 12, text, 0x0B, rest});
  }
  rows.push_back({23, "", rest, rest});
  rows.push_back({24, "", rest, rest});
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
  const UsageRow rows[] = {
      {1, "", 0x07, 0x07},
      {2, kTitle, 0x1F, 0x07},
      {3, kBanner, 0x3F, 0x07},
      {4, "", 0x07, 0x07},
      {5, kUsage, 0x0F, 0x07},
      {6, "", 0x07, 0x07},
      {7, " inputfile  - ANSI file to read ", 0x0B, 0x07},
      {8, " outputfile - BASIC program to generate ", 0x0B, 0x07},
      {9, " /L         - disallows multiple commands per line ", 0x0B, 0x07},
      {10, " /B         - disallows COLOR commands ", 0x0B, 0x07},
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
  const UsageRow rows[] = {
      {1, old, 0x4E, 0x4E},  // the row the cursor stood on
      {2, kTitle, 0x1F, 0x07},
      {3, kBanner, 0x3F, 0x0F},
      {4, "", 0x0F, 0x0F},
      {5, kUsage, 0x0F, 0x0F},
      {6, "", 0x0B, 0x0B},
      {7, " inputfile  - ANSI file to read ", 0x0B, 0x0B},
      {8, " outputfile - BASIC program to generate ", 0x0B, 0x0B},
      {9, " /L         - disallows multiple commands per line ", 0x0B, 0x0B},
      {10, " /B         - disallows COLOR commands ", 0x0B, 0x0B},
      {11, "", 0x0B, 0x0B},
      {25, old, 0x4E, 0x4E},
  };
  ExpectRows(screen, rows, std::size(rows));
  const std::vector<UsageRow> more = MoreRows(0x0B);
  ExpectRows(screen, more.data(), more.size());
  EXPECT_EQ(screen.scrolls, 23u);
  EXPECT_EQ(screen.row, 24);
}

// The rows 12 on, each followed by `end`.
std::string Joined(const std::string& end) {
  std::string text;
  for (const std::string& row : kMoreRows) text += row + end;
  return text;
}

TEST_F(UsageTest, TerminalAndPlainText) {
  std::string colored;
  DrawUsage(screen, &colored, true, false);
  // Line ends after the banners come once the background is black again.
  EXPECT_EQ(colored, "\r\n\033[97;44m" + kTitle + "\033[40m\r\n\033[46m" + kBanner +
                         "\033[40m\r\n\r\n" + kUsage +
                         "\r\n\r\n\033[96m inputfile  - ANSI file to read \r\n"
                         " outputfile - BASIC program to generate \r\n"
                         " /L         - disallows multiple commands per line \r\n"
                         " /B         - disallows COLOR commands \r\n\r\n" +
                         Joined("\r\n") + "\r\n");
  SetUp();
  std::string plain;
  DrawUsage(screen, &plain, false, false);
  EXPECT_EQ(plain, "\n" + kTitle + "\n" + kBanner + "\n\n" + kUsage +
                       "\n\n inputfile  - ANSI file to read \n"
                       " outputfile - BASIC program to generate \n"
                       " /L         - disallows multiple commands per line \n"
                       " /B         - disallows COLOR commands \n\n" + Joined("\n") + "\n");
}

}  // namespace
