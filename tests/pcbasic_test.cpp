// GW-BASIC's own rules, seen on PC-BASIC: the places where it draws a PRINT
// differently from QBasic, which the --gw program form works around, and the
// limits of its loader; then --gw programs that meet those places, run there.
#include "support/pcbasic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "formats/formats.h"
#include "support/format_cases.h"
#include "support/player.h"
#include "support/round_trip.h"

namespace {

using namespace std::string_literals;

struct RuntimeCase {
  const char* name;
  std::string program;  // numbered lines, CR LF ends
  int row, col;         // where `mark` must stand; 0 when the run must fail
  char mark;
  const char* message;  // the runtime's message when it must fail
};

std::string FullRow(int row) {
  return "LOCATE " + std::to_string(row) + ", 1: PRINT STRING$(80, \"a\");";
}

TEST(PcBasicTest, DrawsByGwBasicRules) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const RuntimeCase cases[] = {
      {"after a full row, LOCATE to column 80 keeps the wrap pending",
       "10 CLS: " + FullRow(3) + "\r\n20 LOCATE 4, 80: PRINT \"X\";\r\n", 5, 1, 'X', ""},
      {"LOCATE to column 80 from elsewhere does not", "10 CLS: LOCATE 4, 80: PRINT \"X\";\r\n", 4,
       80, 'X', ""},
      {"LOCATE to column 79 first drops the pending wrap",
       "10 CLS: " + FullRow(3) + ": LOCATE 4, 79: LOCATE 4, 80: PRINT \"X\";\r\n", 4, 80, 'X', ""},
      {"a line feed from the overflow position ends one line only",
       "10 CLS: " + FullRow(3) + ": PRINT CHR$(10);: PRINT \"X\";\r\n", 4, 1, 'X', ""},
      {"a string holding a line feed gets no line end first",
       "10 CLS: LOCATE 5, 78: PRINT \"ABC\" + CHR$(10) + \"D\";\r\n", 5, 78, 'A', ""},
      {"the fit rule counts printable bytes only",
       "10 CLS: LOCATE 5, 79: PRINT \"A\" + CHR$(1) + CHR$(1);\r\n", 5, 79, 'A', ""},
      {"no line end first on row 25, and no wrap: column 80 is written over",
       "10 KEY OFF: CLS: LOCATE 25, 78: PRINT \"ABCDE\";\r\n", 25, 80, 'E', ""},
      {"a line feed from row 25 scrolls rows 1-24 and goes to row 24",
       "10 KEY OFF: CLS: LOCATE 24, 1: PRINT \"Y\";: LOCATE 25, 1: PRINT \"Z\" + CHR$(10) + "
       "\"W\";\r\n",
       23, 1, 'Y', ""},
      {"a NUL byte ends the program line: the semicolon is lost",
       "10 CLS: PRINT \"A\0B\";: PRINT \"C\";\r\n20 PRINT \"D\";\r\n"s, 2, 1, 'D', ""},
      {"LOCATE 25 while the key bar shows is refused",
       "10 KEY ON: CLS\r\n20 LOCATE 25, 1: PRINT \"X\";\r\n", 0, 0, 0,
       "Illegal function call in 20"},
      {"a line of 255 characters loads",
       "10 PRINT \"" + std::string(243, 'x') + "\";\r\n20 CLS: PRINT \"X\";\r\n", 1, 1, 'X', ""},
      {"a line of 256 characters does not",
       "10 PRINT \"" + std::string(244, 'x') + "\";\r\n20 CLS: PRINT \"X\";\r\n", 0, 0, 0,
       "Line buffer overflow"},
  };
  for (const RuntimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcBasicScreen screen;
    const std::string error = PcBasicRun(c.program, screen);
    if (c.row == 0) {
      EXPECT_EQ(error, c.message);
      continue;
    }
    ASSERT_EQ(error, "");
    EXPECT_EQ(screen.chars[c.row - 1][c.col - 1], static_cast<unsigned char>(c.mark));
  }
}

TEST(PcBasicTest, ClearsRowsOneToTwentyFourInForegroundSeven) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  PcBasicScreen screen;
  ASSERT_EQ(PcBasicRun("10 COLOR 4, 1: CLS: PRINT \"A\";: PRINT CHR$(12);\r\n", screen), "");
  EXPECT_EQ(screen.attrs[0][0], 0x17);    // CHR$(12) blanked the A's cell
  EXPECT_EQ(screen.attrs[23][79], 0x17);  // CLS, then CHR$(12) on rows 1-24
  EXPECT_EQ(screen.attrs[24][79], 0x14);  // row 25, blanked after CLS, keeps the colour
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.col, 1);
}

// Small pictures, each at the places where GW-BASIC's rules differ from the
// console's, converted to --gw, run on PC-BASIC and compared cell for cell.
TEST(GwProgramTest, DrawsTheConvertersPictureOnPcBasic) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  std::string text;
  for (int i = 0; i < 500; ++i) text += i % 7 == 3 ? '"' : static_cast<char>('a' + i % 26);
  const std::string row(80, '=');
  struct Case {
    const char* name;
    std::string input;
    bool allowMultiple;
  };
  const Case cases[] = {
      {"a long stretch of text with quotes", "\x1b[2J\x1b[1;33m" + text + "\x1b[0m", true},
      {"line feeds, NUL and control glyphs in text",
       "\x1b[2J\x1b[3;10HA\nB\000C\001\002\177\x1b[5;70H\x1b[15ED"s, true},
      {"LOCATE to column 80 after a character there",
       "\x1b[2J\x1b[11;1H\x1b[44m" + row + "\x1b[12;80H\xdb\x1b[13;80H\xdb\x1b[13;79HX", true},
      {"a line feed past column 80, and on row 24",
       "\x1b[2J\x1b[5;1H" + row + "\nX\x1b[8;1H" + row + "\x1b[31m\nY\x1b[24;1H" + row + "\nZ",
       true},
      {"the same, one statement a line",
       "\x1b[2J\x1b[5;1H" + row + "\nX\x1b[8;1H" + row + "\x1b[31m\nY\x1b[24;1H" + row + "\nZ",
       false},
      {"row 25: text past column 80, cursor moves, tabs, line feeds",
       "\x1b[2J\x1b[24;1HY\x1b[25;75HABCDEFGHIJ\x1b[25;1H" + std::string(80, '#') +
           "Q\x1b[25;5HA\036\037B\x1b[25;40H\t\tT\x1b[25;79H\x1b[3E",
       true},
      {"cursor controls and tabs from the pending position",
       "\x1b[2J\x1b[3;1H" + row + "\x1dL\x1b[6;1H" + row + "\t!\x1b[9;1H" + row + "\x07\n+", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = ProgramForm::kGw;
    conv->options.allowMultiple = c.allowMultiple;
    std::string program;
    conv->options.date = "01-01-2000";
    ConvertMemory(*conv, c.input, program);
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(program, played), "");
    EXPECT_EQ(ProgramFormFault(played, ProgramForm::kGw), "");
    PcBasicScreen screen;
    ASSERT_EQ(PcBasicRun(program, screen), "") << program;
    EXPECT_EQ(PcBasicCompare(screen, conv->screen, played.headerForeground), "") << program;
  }
}

}  // namespace

// The format a test runs on, by its name in the test's listing.
void PrintTo(InputFormat format, std::ostream* os);
void PrintTo(InputFormat format, std::ostream* os) { *os << FormatNameOf(format); }

namespace {

// The pictures of each BBS art format, converted to --gw, run on PC-BASIC
// and compared cell for cell with the console; XBin's PALETTE lines run too.
// A test per format, so that they run side by side.
class GwFormatTest : public ::testing::TestWithParam<InputFormat> {};

TEST_P(GwFormatTest, DrawsTheFormatsPicturesOnPcBasic) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  for (const FormatCase& c : FormatCases()) {
    if (c.format != GetParam()) continue;
    SCOPED_TRACE(c.name);
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = ProgramForm::kGw;
    conv->options.format = c.format;
    conv->options.width = c.width;
    conv->options.date = "01-01-2000";
    std::string program;
    ConvertMemory(*conv, c.input, program);
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(program, played), "");
    PcBasicScreen screen;
    ASSERT_EQ(PcBasicRun(program, screen), "") << program;
    EXPECT_EQ(PcBasicCompare(screen, conv->screen, played.headerForeground), "") << program;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, GwFormatTest,
                         ::testing::Values(InputFormat::kCtrlA, InputFormat::kPcboard,
                                           InputFormat::kWildcat, InputFormat::kPipe,
                                           InputFormat::kAvatar, InputFormat::kBin,
                                           InputFormat::kXbin),
                         [](const auto& param) {
                           std::string name(FormatNameOf(param.param));
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
