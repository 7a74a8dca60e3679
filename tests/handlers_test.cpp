// The sequence handlers over ProcessChars: from a known console position,
// the statements each sequence writes and where the console cursor ends.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "interpreter/interpreter.h"
#include "support/test_support.h"
#include "writer/writer.h"

namespace {

// One statement per line, each ended by CR LF.
std::string Lines(std::initializer_list<std::string> statements) {
  std::string text;
  for (const std::string& s : statements) text += s + "\r\n";
  return text;
}

std::string Blanks(int n) { return Print(std::string(static_cast<std::size_t>(n), ' ')); }

const std::string kLf = "\" + CHR$(10) + \"";  // one escaped line feed in a literal

struct Case {
  const char* name;
  int row, col;  // console cursor before (col 81 = pending)
  std::string input;
  std::string expected;  // statements, one per line
  int rowAfter, colAfter;
};

class HandlersTest : public ConversionTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SetUp();
      conv.options.allowMultiple = false;
      PlaceCursor(c.row, c.col);
      Feed(c.input);
      PrintText(conv, "", 1);
      EXPECT_EQ(Output(), c.expected);
      EXPECT_EQ(screen.row, c.rowAfter);
      EXPECT_EQ(screen.col, c.colAfter);
    }
  }
};

TEST_F(HandlersTest, CursorPosition) {
  Run({
      {"H alone goes home, once", 3, 20, "\x1b[H", Lines({"LOCATE 1, 1"}), 1, 1},
      {"0H keeps the row, column 1", 3, 20, "\x1b[0H", Lines({"LOCATE, 1"}), 3, 1},
      {"f alone keeps the row, column 1", 3, 20, "\x1b[f", Lines({"LOCATE, 1"}), 3, 1},
      {";H is home", 3, 20, "\x1b[;H", Lines({"LOCATE 1, 1"}), 1, 1},
      {"0;0H is home", 3, 20, "\x1b[0;0H", Lines({"LOCATE 1, 1"}), 1, 1},
      {"negative fields are raised to 1", 3, 20, "\x1b[-3;-4H", Lines({"LOCATE 1, 1"}), 1, 1},
      {"a row alone", 3, 20, "\x1b[5H", Lines({"LOCATE 5, 1"}), 5, 1},
      {"a column alone", 3, 20, "\x1b[;5H", Lines({"LOCATE 1, 5"}), 1, 5},
      {"a row and an empty column", 3, 20, "\x1b[5;H", Lines({"LOCATE 5, 1"}), 5, 1},
      {"column 80 stays", 3, 20, "\x1b[5;80H", Lines({"LOCATE 5, 80"}), 5, 80},
      {"column 81 goes to 1, not 80", 3, 20, "\x1b[5;81H", Lines({"LOCATE 5, 1"}), 5, 1},
      {"column 200 goes to 1", 3, 20, "\x1b[5;200H", Lines({"LOCATE 5, 1"}), 5, 1},
      {"row 25 is accepted", 3, 20, "\x1b[25;1H", Lines({"LOCATE 25, 1"}), 25, 1},
      {"a third field is ignored", 3, 20, "\x1b[5;10;20H", Lines({"LOCATE 5, 10"}), 5, 10},
      {"f with two fields", 3, 20, "\x1b[5;10f", Lines({"LOCATE 5, 10"}), 5, 10},
      {"fractions go half to even", 3, 20, "\x1b[2.5;3.5H", Lines({"LOCATE 2, 4"}), 2, 4},
      {"octal fields", 3, 20, "\x1b[&12;&20H", Lines({"LOCATE 10, 16"}), 10, 16},
      {"blanks inside the fields", 3, 20, "\x1b[ 1 0 ; 1 2 H", Lines({"LOCATE 10, 12"}), 10, 12},
      {"the current place writes nothing", 3, 20, "\x1b[3;20H", "", 3, 20},
      {"column 1 is always written", 3, 1, "\x1b[3;1H", Lines({"LOCATE, 1"}), 3, 1},
      {"pending text is printed first", 1, 1, "ab\x1b[2;2H",
       Lines({"COLOR  7", Print("ab"), "LOCATE 2, 2"}), 2, 2},
      {"lower-case h has no handler", 3, 20, "\x1b[5;5h", "", 3, 20},
  });
}

TEST_F(HandlersTest, RelativeMoves) {
  Run({
      {"A: one up", 10, 20, "\x1b[A", Lines({"LOCATE 9"}), 9, 20},
      {"A: stops at row 1", 3, 20, "\x1b[5A", Lines({"LOCATE 1"}), 1, 20},
      {"A: at row 1 stays, nothing written", 1, 20, "\x1b[A", "", 1, 20},
      {"A: an explicit 0 moves nothing", 10, 20, "\x1b[0A", "", 10, 20},
      {"A: a negative count moves down", 10, 20, "\x1b[-3A", Lines({"LOCATE 13"}), 13, 20},
      {"A: 10 - 1.5 = 8.5 goes to the even 8", 10, 20, "\x1b[1.5A", Lines({"LOCATE 8"}), 8, 20},
      {"A: 10 - 2.5 = 7.5 goes to the even 8", 10, 20, "\x1b[2.5A", Lines({"LOCATE 8"}), 8, 20},
      {"B: one down", 10, 20, "\x1b[B", Lines({"LOCATE 11"}), 11, 20},
      {"B: stops at row 24", 10, 20, "\x1b[30B", Lines({"LOCATE 24"}), 24, 20},
      {"B: from row 25 goes to 24", 25, 20, "\x1b[B", Lines({"LOCATE 24"}), 24, 20},
      {"B: 0 from row 25 goes to 24 too", 25, 20, "\x1b[0B", Lines({"LOCATE 24"}), 24, 20},
      {"B: below row 1 keeps the row", 10, 20, "\x1b[-20B", "", 10, 20},
      {"C: one right", 10, 10, "\x1b[C", Lines({"LOCATE, 11"}), 10, 11},
      {"C: stops at column 80", 10, 79, "\x1b[5C", Lines({"LOCATE, 80"}), 10, 80},
      {"C: a negative count moves left", 10, 10, "\x1b[-5C", Lines({"LOCATE, 5"}), 10, 5},
      {"C: below column 1 keeps the column", 10, 10, "\x1b[-20C", "", 10, 10},
      {"C: 10 + 2.5 goes to the even 12", 10, 10, "\x1b[2.5C", Lines({"LOCATE, 12"}), 10, 12},
      {"C: 11 + 2.5 goes to the even 14", 10, 11, "\x1b[2.5C", Lines({"LOCATE, 14"}), 10, 14},
      {"C: a leading blank is skipped", 10, 10, "\x1b[ 3C", Lines({"LOCATE, 13"}), 10, 13},
      {"C: a trailing blank is skipped", 10, 10, "\x1b[3 C", Lines({"LOCATE, 13"}), 10, 13},
      {"C: reading stops at ;", 10, 10, "\x1b[3;9C", Lines({"LOCATE, 13"}), 10, 13},
      {"C: octal &17 is 15", 10, 10, "\x1b[&17C", Lines({"LOCATE, 25"}), 10, 25},
      {"C: 0 at column 1 still writes the column", 10, 1, "\x1b[0C", Lines({"LOCATE, 1"}), 10, 1},
      {"C: from the pending position, the next row", 5, 81, "\x1b[C", Lines({"LOCATE 6, 2"}), 6,
       2},
      {"D: one left", 10, 10, "\x1b[D", Lines({"LOCATE, 9"}), 10, 9},
      {"D: stops at column 1", 10, 3, "\x1b[10D", Lines({"LOCATE, 1"}), 10, 1},
      {"D: a negative count moves right", 10, 10, "\x1b[-10D", Lines({"LOCATE, 20"}), 10, 20},
      {"D: no upper limit up to 80", 10, 10, "\x1b[-70D", Lines({"LOCATE, 80"}), 10, 80},
      {"A: from the pending position counts from the next row", 5, 81, "\x1b[2A",
       Lines({"LOCATE 4, 1"}), 4, 1},
  });
}

TEST_F(HandlersTest, EraseInLine) {
  Run({
      {"K: cursor to column 80, back to the cursor", 3, 20, "\x1b[K",
       Lines({"COLOR  7", Blanks(61), "LOCATE 3, 20"}), 3, 20},
      {"0K as K", 3, 20, "\x1b[0K", Lines({"COLOR  7", Blanks(61), "LOCATE 3, 20"}), 3, 20},
      {"K from column 1: the whole row", 3, 1, "\x1b[K",
       Lines({"COLOR  7", Blanks(80), "LOCATE 3, 1"}), 3, 1},
      {"1K: column 1 to the cursor", 3, 20, "\x1b[1K",
       Lines({"COLOR  7", "LOCATE, 1", Blanks(20), "LOCATE, 20"}), 3, 20},
      {"1;2K acts as 1K", 3, 20, "\x1b[1;2K",
       Lines({"COLOR  7", "LOCATE, 1", Blanks(20), "LOCATE, 20"}), 3, 20},
      {"2K: the whole row", 3, 20, "\x1b[2K",
       Lines({"COLOR  7", "LOCATE, 1", Blanks(80), "LOCATE 3, 20"}), 3, 20},
      {"2.5K rounds to 2", 3, 20, "\x1b[2.5K",
       Lines({"COLOR  7", "LOCATE, 1", Blanks(80), "LOCATE 3, 20"}), 3, 20},
      {"3K only sets the colour", 3, 20, "\x1b[3K", Lines({"COLOR  7"}), 3, 20},
      // Pending after row 5: the console reports row 6, column 1.
      {"K from the pending position erases the next row", 5, 81, "\x1b[K",
       Lines({"COLOR  7", Blanks(80), "LOCATE 6, 1"}), 6, 1},
      {"the attribute survives: the next byte sets its own colour", 3, 1, "\x1b[1;31ma\x1b[Kb",
       Lines({"COLOR  12", Print("a"), "COLOR  7", Blanks(79), "LOCATE 3, 2", "COLOR  12",
              Print("b")}),
       3, 3},
  });
}

TEST_F(HandlersTest, LineFeeds) {
  Run({
      {"E: one line feed", 3, 5, "\x1b[E", Lines({Print(kLf)}), 4, 1},
      {"0E prints nothing", 3, 5, "\x1b[0E", "", 3, 5},
      {"3E: three in one PRINT", 3, 5, "\x1b[3E", Lines({Print(kLf + kLf + kLf)}), 6, 1},
      {"2.5E rounds to 2", 3, 5, "\x1b[2.5E", Lines({Print(kLf + kLf)}), 5, 1},
      {"&3E is octal 3", 3, 5, "\x1b[&3E", Lines({Print(kLf + kLf + kLf)}), 6, 1},
      {"ten from column 75: the fit rule wraps first", 3, 75, "\x1b[10E", Lines({Print(
                                                          kLf + kLf + kLf + kLf + kLf + kLf + kLf +
                                                          kLf + kLf + kLf)}),
       14, 1},
      {"scrolling at row 24", 24, 5, "\x1b[2E", Lines({Print(kLf + kLf)}), 24, 1},
      {"E sets no colour", 3, 5, "\x1b[1;31m\x1b[E", Lines({Print(kLf)}), 4, 1},
  });
}

TEST_F(HandlersTest, SaveAndRestore) {
  Run({
      {"u before any s stays, nothing written", 3, 20, "\x1b[u", "", 3, 20},
      {"u before any s makes the position the saved one", 3, 20, "\x1b[u\x1b[10;10H\x1b[u",
       Lines({"LOCATE 10, 10", "LOCATE 3, 20"}), 3, 20},
      {"s then u", 3, 20, "\x1b[s\x1b[10;10H\x1b[u", Lines({"LOCATE 10, 10", "LOCATE 3, 20"}), 3,
       20},
      {"the saved position stays valid", 3, 20, "\x1b[s\x1b[10;10H\x1b[u\x1b[5;5H\x1b[u",
       Lines({"LOCATE 10, 10", "LOCATE 3, 20", "LOCATE 5, 5", "LOCATE 3, 20"}), 3, 20},
      {"parameters of s and u are ignored", 3, 20, "\x1b[7s\x1b[10;10H\x1b[9u",
       Lines({"LOCATE 10, 10", "LOCATE 3, 20"}), 3, 20},
      {"s at the pending position saves the next row", 5, 81, "\x1b[s\x1b[1;1H\x1b[u",
       Lines({"LOCATE 1, 1", "LOCATE 6, 1"}), 6, 1},
      {"a later s replaces the saved position", 3, 20, "\x1b[s\x1b[10;10H\x1b[s\x1b[1;1H\x1b[u",
       Lines({"LOCATE 10, 10", "LOCATE 1, 1", "LOCATE 10, 10"}), 10, 10},
  });
}

TEST_F(HandlersTest, ClearScreen) {
  Run({
      {"2J clears in 7 on 0", 3, 20, "\x1b[2J", Lines({"COLOR  7", "CLS"}), 1, 1},
      {"U clears", 3, 20, "\x1b[U", Lines({"COLOR  7", "CLS"}), 1, 1},
      {"J does nothing", 3, 20, "\x1b[J", "", 3, 20},
      {"0J does nothing", 3, 20, "\x1b[0J", "", 3, 20},
      {"1J does nothing", 3, 20, "\x1b[1J", "", 3, 20},
      {" 2J does nothing (exact text)", 3, 20, "\x1b[ 2J", "", 3, 20},
      {"02J does nothing (exact text)", 3, 20, "\x1b[02J", "", 3, 20},
      {"2U does nothing", 3, 20, "\x1b[2U", "", 3, 20},
      {"pending text comes before the CLS", 1, 1, "ab\x1b[2J",
       Lines({"COLOR  7", Print("ab"), "CLS"}), 1, 1},
      {"the attribute survives the clear", 3, 20, "\x1b[1;31m\x1b[2Jx",
       Lines({"COLOR  7", "CLS", "COLOR  12", Print("x")}), 1, 2},
  });
  // The picture is gone too.
  SetUp();
  Feed("abc\x1b[5;5Hdef\x1b[2J");
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(ScreenRowText(screen, row), "");
}

TEST_F(HandlersTest, BackTab) {
  Run({
      {"column 1 stays", 3, 1, "\x1b[Z", Lines({"LOCATE, 1"}), 3, 1},
      {"column 5 to 1", 3, 5, "\x1b[Z", Lines({"LOCATE, 1"}), 3, 1},
      {"column 8 to 1", 3, 8, "\x1b[Z", Lines({"LOCATE, 1"}), 3, 1},
      {"the stop at 9 to the stop at 1", 3, 9, "\x1b[Z", Lines({"LOCATE, 1"}), 3, 1},
      {"column 10 to 9", 3, 10, "\x1b[Z", Lines({"LOCATE, 9"}), 3, 9},
      {"the stop at 17 to 9", 3, 17, "\x1b[Z", Lines({"LOCATE, 9"}), 3, 9},
      {"the stop at 73 to 65", 3, 73, "\x1b[Z", Lines({"LOCATE, 65"}), 3, 65},
      {"column 80 to 73", 3, 80, "\x1b[Z", Lines({"LOCATE, 73"}), 3, 73},
      {"a count is ignored: one stop only", 3, 20, "\x1b[3Z", Lines({"LOCATE, 17"}), 3, 17},
      {"two in a row", 3, 20, "\x1b[Z\x1b[Z", Lines({"LOCATE, 17", "LOCATE, 9"}), 3, 9},
      {"from the pending position: column 1 of the next row", 5, 81, "\x1b[Z",
       Lines({"LOCATE 6, 1"}), 6, 1},
  });
}

// "m" writes nothing itself: its effect shows in the SetColor of the next
// plain byte (last colours written start at 0 on 0).
TEST_F(HandlersTest, Attributes) {
  Run({
      // Fields that match nothing leave the picture's first colour unset:
      // text is still drawn in the header's 7 on 0.
      {"m alone is no reset", 1, 1, "\x1b[31m\x1b[mx", Lines({"COLOR  4", Print("x")}), 1, 2},
      {"m alone sets no first colour", 1, 1, "\x1b[mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"0 resets to 7 on 0", 1, 1, "\x1b[0mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"bold red", 1, 1, "\x1b[1;31mx", Lines({"COLOR  12", Print("x")}), 1, 2},
      {"bold yellow on blue", 1, 1, "\x1b[0;1;33;44mx", Lines({"COLOR  14, 1", Print("x")}), 1, 2},
      {"5 blinks", 1, 1, "\x1b[5mx", Lines({"COLOR  16", Print("x")}), 1, 2},
      {"6 blinks", 1, 1, "\x1b[6mx", Lines({"COLOR  16", Print("x")}), 1, 2},
      {"bold, blink, cyan", 1, 1, "\x1b[1;5;36mx", Lines({"COLOR  27", Print("x")}), 1, 2},
      {"2 turns bold off", 1, 1, "\x1b[1;31;2mx", Lines({"COLOR  4", Print("x")}), 1, 2},
      {"an empty field is skipped", 1, 1, "\x1b[1;;5mx", Lines({"COLOR  24", Print("x")}), 1, 2},
      {"a trailing ; adds nothing", 1, 1, "\x1b[1;mx", Lines({"COLOR  8", Print("x")}), 1, 2},
      {"01 is not 1", 1, 1, "\x1b[01mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"blank 1 is not 1", 1, 1, "\x1b[ 1mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"00 is not 0", 1, 1, "\x1b[31m\x1b[00mx", Lines({"COLOR  4", Print("x")}), 1, 2},
      {"3 1 with a blank is not 31", 1, 1, "\x1b[3 1mx", Lines({"COLOR  7", Print("x")}), 1,
       2},
      {"31 CR is not 31", 1, 1, "\x1b[31\rmx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"22 leaves bold on", 1, 1, "\x1b[1;22mx", Lines({"COLOR  8", Print("x")}), 1, 2},
      {"39 leaves the foreground", 1, 1, "\x1b[31;39mx", Lines({"COLOR  4", Print("x")}), 1, 2},
      {"49 leaves the background", 1, 1, "\x1b[44;49mx", Lines({"COLOR  0, 1", Print("x")}), 1,
       2},
      {"38 and 90 change nothing", 1, 1, "\x1b[31;38;90mx", Lines({"COLOR  4", Print("x")}), 1,
       2},
      {"3 and 4 alone change nothing", 1, 1, "\x1b[31;3;4mx", Lines({"COLOR  4", Print("x")}), 1,
       2},
      {"7 exchanges", 1, 1, "\x1b[0;7mx", Lines({"COLOR  0, 7", Print("x")}), 1, 2},
      {"7 twice restores", 1, 1, "\x1b[0;7;7mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"33 then 7: old background in front", 1, 1, "\x1b[0;33;7mx",
       Lines({"COLOR  0, 6", Print("x")}), 1, 2},
      {"7 then 33", 1, 1, "\x1b[0;7;33mx", Lines({"COLOR  6, 7", Print("x")}), 1, 2},
      {"7 then 0 ends reset", 1, 1, "\x1b[7;0mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      {"8 copies the background, bold and blink off", 1, 1, "\x1b[1;5;41;8mx",
       Lines({"COLOR  4, 4", Print("x")}), 1, 2},
      {"0 after other fields undoes them", 1, 1, "\x1b[1;5;31;44;0mx",
       Lines({"COLOR  7", Print("x")}), 1, 2},
      {"a later sequence builds on the state", 1, 1, "\x1b[1;31mx\x1b[44my",
       Lines({"COLOR  12", Print("x"), "COLOR , 1", Print("y")}), 1, 3},
      {"upper-case M has no handler", 1, 1, "\x1b[1Mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      // The eight colours by name: ANSI counts red first, BASIC blue first.
      {"30 black is 0 (bold: 8)", 1, 1, "\x1b[1;30mx", Lines({"COLOR  8", Print("x")}), 1, 2},
      {"31 red is 4", 1, 1, "\x1b[31mx", Lines({"COLOR  4", Print("x")}), 1, 2},
      {"32 green is 2", 1, 1, "\x1b[32mx", Lines({"COLOR  2", Print("x")}), 1, 2},
      {"33 brown is 6", 1, 1, "\x1b[33mx", Lines({"COLOR  6", Print("x")}), 1, 2},
      {"34 blue is 1", 1, 1, "\x1b[34mx", Lines({"COLOR  1", Print("x")}), 1, 2},
      {"35 magenta is 5", 1, 1, "\x1b[35mx", Lines({"COLOR  5", Print("x")}), 1, 2},
      {"36 cyan is 3", 1, 1, "\x1b[36mx", Lines({"COLOR  3", Print("x")}), 1, 2},
      {"37 white is 7", 1, 1, "\x1b[37mx", Lines({"COLOR  7", Print("x")}), 1, 2},
      // The first COLOR carries the foreground 0 the backgrounds come with.
      {"40 black is 0", 1, 1, "\x1b[41mx\x1b[40my",
       Lines({"COLOR  0, 4", Print("x"), "COLOR , 0", Print("y")}), 1, 3},
      {"41 red is 4", 1, 1, "\x1b[41mx", Lines({"COLOR  0, 4", Print("x")}), 1, 2},
      {"42 green is 2", 1, 1, "\x1b[42mx", Lines({"COLOR  0, 2", Print("x")}), 1, 2},
      {"43 brown is 6", 1, 1, "\x1b[43mx", Lines({"COLOR  0, 6", Print("x")}), 1, 2},
      {"44 blue is 1", 1, 1, "\x1b[44mx", Lines({"COLOR  0, 1", Print("x")}), 1, 2},
      {"45 magenta is 5", 1, 1, "\x1b[45mx", Lines({"COLOR  0, 5", Print("x")}), 1, 2},
      {"46 cyan is 3", 1, 1, "\x1b[46mx", Lines({"COLOR  0, 3", Print("x")}), 1, 2},
      {"47 white is 7", 1, 1, "\x1b[47mx", Lines({"COLOR  0, 7", Print("x")}), 1, 2},
  });
}

TEST_F(HandlersTest, Failures) {
  struct FailCase {
    const char* name;
    int row, col;
    std::string input;
    const char* message;
    std::string tail;  // what the output ends with ("" for nothing written)
  };
  const FailCase cases[] = {
      {"C past 16 bits", 3, 10, "\x1b[40000C", "Overflow", ""},
      {"C: 10 + 32758 is just past", 3, 10, "\x1b[32758C", "Overflow", ""},
      {"H row past 16 bits", 3, 10, "\x1b[40000;1H", "Overflow", ""},
      {"H column past 16 bits", 3, 10, "\x1b[1;40000H", "Overflow", ""},
      {"K count past 16 bits", 3, 10, "\x1b[99999K", "Overflow", ""},
      {"E count past 16 bits", 3, 10, "\x1b[-40000E", "Overflow", ""},
      {"a fraction before %", 3, 10, "\x1b[1.5%C", "Type mismatch", ""},
      {"% without digits", 3, 10, "\x1b[%A", "Type mismatch", ""},
      {"% past 16 bits", 3, 10, "\x1b[40000%C", "Type mismatch", ""},
      {"a negative line feed count", 3, 10, "\x1b[-1E", "Illegal function call", ""},
      {"H row 30", 3, 10, "\x1b[30;5H", "Illegal function call", "LOCATE 30, 5\r\n"},
      {"H row 26", 3, 10, "\x1b[26;1H", "Illegal function call", "LOCATE 26, 1\r\n"},
      {"H row 30 alone", 3, 10, "\x1b[30H", "Illegal function call", "LOCATE 30, 1\r\n"},
      {"A with a negative count past row 25", 10, 10, "\x1b[-20A", "Illegal function call",
       "LOCATE 30\r\n"},
      {"D with a negative count past column 80", 3, 10, "\x1b[-80D", "Illegal function call",
       "LOCATE, 90\r\n"},
      {"E beyond the text bound", 3, 10, "\x1b[3000E", "Illegal function call", ""},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    conv.options.allowMultiple = false;
    PlaceCursor(c.row, c.col);
    EXPECT_EQ(FailureOf([&] { Feed(c.input); }), c.message);
    EXPECT_EQ(Output(), c.tail);
  }
  // What was written before stays; the refused LOCATE is the last statement.
  SetUp();
  conv.options.allowMultiple = false;
  EXPECT_EQ(FailureOf([&] { Feed("\x1b[1;31mab\x1b[30;5Hcd"); }), "Illegal function call");
  EXPECT_EQ(Output(), Lines({"COLOR  12", Print("ab"), "LOCATE 30, 5"}));
  // Values the limits bring back into range are accepted.
  SetUp();
  PlaceCursor(3, 10);
  EXPECT_EQ(FailureOf([&] { Feed("\x1b[32757C\x1b[32000A\x1b[32000B\x1b[32000D"); }), "");
  EXPECT_EQ(screen.row, 24);
  EXPECT_EQ(screen.col, 1);
}

}  // namespace

// The numeric operations the decoders call write what their sequences
// write, from every kind of place: the limits, column 1, the pending column
// 81, row 25; and PutCells draws the cells a control byte cannot take as blanks.
TEST_F(HandlersTest, NumericOperationsWriteWhatTheirSequencesWrite) {
  struct Operation {
    const char* name;
    std::string sequence;
    void (*numeric)(Interpreter& ip);
  };
  const Operation operations[] = {
      {"up 3", "\x1b[3A", [](Interpreter& ip) { CursorUpBy(ip, 3); }},
      {"up 0", "\x1b[0A", [](Interpreter& ip) { CursorUpBy(ip, 0); }},
      {"down 30", "\x1b[30B", [](Interpreter& ip) { CursorDownBy(ip, 30); }},
      {"right 99", "\x1b[99C", [](Interpreter& ip) { CursorRightBy(ip, 99); }},
      {"left 1", "\x1b[1D", [](Interpreter& ip) { CursorLeftBy(ip, 1); }},
      {"to 25, 80", "\x1b[25;80H", [](Interpreter& ip) { CursorTo(ip, 25, 80); }},
      {"to 1, 1", "\x1b[1;1H", [](Interpreter& ip) { CursorTo(ip, 1, 1); }},
      {"to 7, 40", "\x1b[7;40H", [](Interpreter& ip) { CursorTo(ip, 7, 40); }},
      {"erase to the row's end", "\x1b[K", [](Interpreter& ip) { EraseLine(ip, 0); }},
      {"erase to the cursor", "\x1b[1K", [](Interpreter& ip) { EraseLine(ip, 1); }},
      {"erase the row", "\x1b[2K", [](Interpreter& ip) { EraseLine(ip, 2); }},
      {"cells", "a\"b \x7f" "c   d  e",
       [](Interpreter& ip) { PutCells(ip, std::string_view("a\"b\x07\x7f" "c\x08\x0d\x1a" "d\x1b\x1f" "e", 13)); }},
  };
  const int places[][2] = {{1, 1}, {3, 20}, {24, 80}, {25, 1}, {12, 81}, {25, 81}};
  for (const Operation& op : operations) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(op.name) + " from " + std::to_string(place[0]) + ", " +
                   std::to_string(place[1]));
      SetUp();
      SetAttributeByte(conv, 0x1E);
      PlaceCursor(place[0], place[1]);
      Feed(op.sequence);
      PrintText(conv, "", 1);
      const std::string expected = Output();
      const ScreenState expectedScreen = screen;
      SetUp();
      SetAttributeByte(conv, 0x1E);
      PlaceCursor(place[0], place[1]);
      op.numeric(conv);
      PrintText(conv, "", 1);
      EXPECT_EQ(Output(), expected);
      EXPECT_EQ(screen.row, expectedScreen.row);
      EXPECT_EQ(screen.col, expectedScreen.col);
      EXPECT_TRUE(screen.chars == expectedScreen.chars);
      EXPECT_TRUE(screen.attrs == expectedScreen.attrs);
    }
  }
}
