// GW-BASIC's own rules, seen on PC-BASIC: the places where it draws a PRINT
// differently from QBasic, which the --gw program form works around, and the
// limits of its loader; then --gw programs that meet those places, run there.
#include "support/pcbasic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "support/ansi_generator.h"
#include "support/corpus.h"
#include "formats/formats.h"
#include "support/format_cases.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "writer/chain.h"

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

// A --gw program in parts, converted and checked as the harness runs it.
struct ChainedRun {
  std::vector<PcBasicFile> files;  // the parts and their names, the first as CHAIN names none
  std::string error;               // "" or why PC-BASIC did not draw the converter's picture
};

// Converts `input` to --gw in parts of `budget` bytes (0: GW-BASIC's own),
// runs them on PC-BASIC and compares the screen with the converter's.
ChainedRun RunChained(const std::string& input, bool allowMultiple, std::size_t budget) {
  ChainedRun run;
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = ProgramForm::kGw;
  conv->options.allowMultiple = allowMultiple;
  conv->options.date = "01-01-2000";
  std::vector<std::string> parts;
  ConvertMemoryChained(*conv, input, kRoundTripName, parts, budget);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    run.files.emplace_back(
        i == 0 ? std::string(kRoundTripName) : ChainPartName(kRoundTripName, i + 1), parts[i]);
  }
  PlayedProgram played;
  run.error = PlayProgram(parts[0], played, PlayerFileList(run.files));
  if (run.error.empty()) run.error = ProgramFormFault(played, ProgramForm::kGw);
  PcBasicScreen screen;
  if (run.error.empty()) run.error = PcBasicRunParts(run.files, screen);
  if (run.error.empty()) run.error = PcBasicCompare(screen, conv->screen, played.headerForeground);
  return run;
}

// True when one of the first two statements after a part's two comment
// lines is a LOCATE (the first may set the colour).
bool BeginsWithLocate(const std::string& part) {
  std::size_t at = part.find("\r\n", part.find("\r\n") + 2) + 2;
  for (int statement = 0; statement < 2; ++statement) {
    at = part.find(' ', at) + 1;  // past the line number
    if (part.compare(at, 6, "LOCATE") == 0) return true;
    const std::size_t colon = part.find(": ", at);
    const std::size_t end = part.find("\r\n", at);
    at = colon < end ? colon + 1 : end + 2;
  }
  return false;
}

// Pictures in many small parts, each ending where GW-BASIC's rules and
// CHAIN meet: a wrap held after column 80 at almost every statement, row
// 25, colours and the cursor carried from part to part; run on PC-BASIC
// through the whole chain.
TEST(GwProgramTest, ChainedProgramsRunThroughOnPcBasic) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  std::string generated;
  for (std::uint32_t seed = 40; generated.size() < 40000; ++seed) generated += GenerateAnsi(seed);
  // Full rows one after another, each in a colour of its own: every PRINT
  // leaves the cursor past column 80.
  std::string rows;
  for (int i = 0; i < 400; ++i) {
    rows += "\x1b[" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + (i / 8) % 8) + "m" +
            std::string(80, static_cast<char>('A' + i % 26));
  }
  std::string bottom = "\x1b[2J";
  for (int i = 0; i < 300; ++i) {
    bottom += "\x1b[25;" + std::to_string(1 + i % 80) + "H\x1b[3" + std::to_string(i % 8) + "m#" +
              "\x1b[24;1H" + std::string(80, '=') + "\x1b[12;40H" + std::to_string(i);
  }
  struct Case {
    const char* name;
    const std::string& input;
    bool allowMultiple;
    std::size_t budget;
  };
  const Case cases[] = {
      {"generated streams", generated, true, 4000},
      {"generated streams, one statement a line", generated, false, 6000},
      {"full rows: a wrap held after almost every statement", rows, true, 3000},
      {"rows 24 and 25 drawn over and over", bottom, true, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChainedRun run = RunChained(c.input, c.allowMultiple, c.budget);
    EXPECT_GT(run.files.size(), 3u);
    EXPECT_EQ(run.error, "");
    // Every part after the first begins where the one before left the
    // cursor: the chain came where GW-BASIC held no wrap.
    for (std::size_t i = 1; i < run.files.size(); ++i) {
      EXPECT_TRUE(BeginsWithLocate(run.files[i].second)) << run.files[i].first;
    }
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every picture of the shared corpus, and every fixture, whose --gw program
// GW-BASIC's budget makes a program in parts: the whole chain on PC-BASIC,
// drawing the converter's picture cell for cell. The runs go side by side.
TEST(GwProgramTest, ChainedCorpusOnPcBasic) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const fs::path& dir : {CorpusFolder(), fs::path(MURALIX_SOURCE_DIR) / "tests" / "fixtures"}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() != ".bas" &&
          entry.path().extension() != ".screen") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  // Which programs are in parts, found by converting each.
  std::vector<std::pair<fs::path, std::string>> chained;
  for (const fs::path& file : files) {
    const std::string input = ReadAll(file);
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = ProgramForm::kGw;
    std::vector<std::string> parts;
    try {
      ConvertMemoryChained(*conv, input, kRoundTripName, parts);
    } catch (const RunFailure&) {
      continue;  // a picture that stops the converter itself
    }
    if (parts.size() > 1) chained.emplace_back(file, input);
  }
  if (fs::is_directory(CorpusFolder())) {
    EXPECT_GT(chained.size(), 5u);
  }
  std::vector<ChainedRun> runs(chained.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  const std::size_t count = std::max(2u, std::thread::hardware_concurrency());
  for (std::size_t t = 0; t < std::min(count, chained.size()); ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < chained.size(); i = next++) {
        runs[i] = RunChained(chained[i].second, true, 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < chained.size(); ++i) {
    SCOPED_TRACE(chained[i].first.filename().string() + ", " +
                 std::to_string(runs[i].files.size()) + " parts");
    EXPECT_EQ(runs[i].error, "");
  }
}

}  // namespace

// The format a test runs on, by its name in the test's listing.
void PrintTo(InputFormat format, std::ostream* os);
void PrintTo(InputFormat format, std::ostream* os) { *os << FormatNameOf(format); }

namespace {

// The pictures of each BBS art format, converted to --gw, run on PC-BASIC
// and compared cell for cell with the console; XBin's PALETTE lines run too.
// A test per format, so that they run side by side. Without PC-BASIC the
// same pictures are still checked (formats_test.cpp): their console against
// their ANSI equivalent's, their exact program, and each program form played.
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
