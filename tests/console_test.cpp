#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_support.h"

namespace {

class ConsoleTest : public ConversionTest {};

struct CursorCase {
  const char* name;
  int row, col;            // cursor before
  std::string text;        // one ScreenPrint
  int physRow, physCol;    // cursor after
  int reportedRow, reportedCol;  // ScreenRow(screen), ScreenColumn(screen) after
};

TEST_F(ConsoleTest, CursorFitWrapAndControlBytes) {
  const CursorCase cases[] = {
      {"80 chars fill the row and leave it pending", 5, 1, std::string(80, 'x'), 5, 81, 6, 1},
      {"pending on row 24 reports row 24", 24, 1, std::string(80, 'x'), 24, 81, 24, 1},
      {"pending on row 25 reports row 24", 25, 1, std::string(80, 'x'), 25, 81, 24, 1},
      {"fit rule: too long for the room starts a new line", 3, 75, "1234567", 4, 8, 4, 8},
      {"fit rule does not apply in column 1", 3, 1, std::string(85, 'y'), 4, 6, 4, 6},
      {"a text that just fits stays on the row", 3, 75, "123456", 3, 81, 4, 1},
      {"ten line feeds from column 75 (fit rule first)", 3, 75, std::string(10, '\n'), 14, 1, 14, 1},
      {"a line feed from pending: fit rule and line end", 5, 81, "\n", 7, 1, 7, 1},
      {"a character from pending wraps", 5, 81, "a", 6, 2, 6, 2},
      {"line end on row 24 scrolls", 24, 10, "\n", 24, 1, 24, 1},
      {"line end on row 25 scrolls to row 24", 25, 10, "\r", 24, 1, 24, 1},
      {"bell moves nothing", 3, 7, "\a", 3, 7, 3, 7},
      {"tab to the next stop", 3, 2, "\t", 3, 9, 3, 9},
      {"tab at a stop still moves", 3, 9, "\t", 3, 17, 3, 17},
      {"tab from column 80 to pending", 3, 80, "\t", 3, 81, 4, 1},
      {"VT homes", 7, 7, "\v", 1, 1, 1, 1},
      {"FF homes", 7, 7, "\f", 1, 1, 1, 1},
      {"28 moves right", 3, 5, "\x1c", 3, 6, 3, 6},
      {"28 from column 80 goes to the next row", 3, 80, "\x1c", 4, 1, 4, 1},
      {"28 on row 24 column 80 stays", 24, 80, "\x1c", 24, 80, 24, 80},
      {"29 moves left", 3, 5, "\x1d", 3, 4, 3, 4},
      {"29 from column 1 goes to the row above", 3, 1, "\x1d", 2, 80, 2, 80},
      {"29 on row 1 column 1 stays", 1, 1, "\x1d", 1, 1, 1, 1},
      {"29 on row 25 column 1 stays", 25, 1, "\x1d", 25, 1, 25, 1},
      {"30 moves up", 5, 5, "\x1e", 4, 5, 4, 5},
      {"30 on row 25 stays", 25, 5, "\x1e", 25, 5, 25, 5},
      {"31 moves down", 5, 5, "\x1f", 6, 5, 6, 5},
      {"31 on row 24 stays", 24, 5, "\x1f", 24, 5, 24, 5},
      {"NUL and 0xDB are characters", 3, 1, std::string("\0\xDB", 2), 3, 3, 3, 3},
      {"an empty text does nothing, even pending", 3, 81, "", 3, 81, 4, 1},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenClear(screen);
    PlaceCursor(c.row, c.col);
    ScreenPrint(screen, c.text);
    EXPECT_EQ(screen.row, c.physRow);
    EXPECT_EQ(screen.col, c.physCol);
    EXPECT_EQ(ScreenRow(screen), c.reportedRow);
    EXPECT_EQ(ScreenColumn(screen), c.reportedCol);
  }
}

TEST_F(ConsoleTest, ScrollKeepsRow25AndBlanksRow24InCurrentColour) {
  PlaceCursor(1, 1);
  ScreenPrint(screen, "top");
  PlaceCursor(2, 1);
  ScreenPrint(screen, "second");
  PlaceCursor(25, 1);
  ScreenPrint(screen, "bottom");
  ScreenColor(screen, 7, 4);
  PlaceCursor(24, 1);
  ScreenPrint(screen, "\n");
  EXPECT_EQ(ScreenRowText(screen, 1), "second");
  EXPECT_EQ(ScreenRowText(screen, 24), "");
  EXPECT_EQ(ScreenRowText(screen, 25), "bottom");
  EXPECT_EQ(screen.attrs[23][0], 0x47);
  EXPECT_EQ(screen.attrs[24][10], 0x07);
}

TEST_F(ConsoleTest, CharactersTakeTheAttribute) {
  ScreenColor(screen, 30, 1);
  EXPECT_EQ(screen.attr, 0x9E);
  ScreenPrint(screen, "A");
  EXPECT_EQ(screen.chars[0][0], 'A');
  EXPECT_EQ(screen.attrs[0][0], 0x9E);
  ScreenColor(screen, 7, 9);
  EXPECT_EQ(screen.attr, 0x17);
  ScreenColor(screen, kScreenKeep, 3);
  EXPECT_EQ(screen.attr, 0x37);
  ScreenColor(screen, 12, kScreenKeep);
  EXPECT_EQ(screen.attr, 0x3C);
}

TEST_F(ConsoleTest, ClearAndFormFeed) {
  ScreenPrint(screen, "x");
  PlaceCursor(25, 1);
  ScreenPrint(screen, "y");
  ScreenColor(screen, 7, 1);
  ScreenPrint(screen, "\f");
  EXPECT_EQ(ScreenRowText(screen, 1), "");
  EXPECT_EQ(ScreenRowText(screen, 25), "y");
  EXPECT_EQ(screen.attrs[0][0], 0x17);
  ScreenClear(screen);
  EXPECT_EQ(ScreenRowText(screen, 25), "");
  EXPECT_EQ(screen.attrs[24][79], 0x17);
}

TEST_F(ConsoleTest, RefusesPositionsAndColoursOutOfRange) {
  EXPECT_EQ(FailureOf([&] { ScreenLocate(screen, 26, 1); }), "Illegal function call");
  EXPECT_EQ(FailureOf([&] { ScreenLocate(screen, 0, 1); }), "Illegal function call");
  EXPECT_EQ(FailureOf([&] { ScreenLocate(screen, 1, 81); }), "Illegal function call");
  EXPECT_EQ(FailureOf([&] { ScreenColor(screen, 32, 0); }), "Illegal function call");
  EXPECT_EQ(FailureOf([&] { ScreenColor(screen, 0, 16); }), "Illegal function call");
  EXPECT_EQ(FailureOf([&] { ScreenLocate(screen, 25, 80); }), "");
  EXPECT_EQ(FailureOf([&] { ScreenColor(screen, 31, 15); }), "");
}

TEST_F(ConsoleTest, LocateClearsPending) {
  PlaceCursor(5, 81);
  ScreenLocate(screen, 5, 80);
  EXPECT_FALSE(ScreenPending(screen));
  ScreenPrint(screen, "a");
  EXPECT_EQ(screen.row, 5);
  EXPECT_EQ(screen.col, 81);
}

}  // namespace
