// The generated program, played with a BASIC runtime's semantics, redraws the
// picture the converter drew: on the fixtures, on seeded generated streams and
// on the shared corpus of real pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/ansi_generator.h"
#include "support/corpus.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "support/sauce_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader =
    "' This BASIC program was created on 01-01-2000 by MURALIX v1.0\r\n"
    "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
    "' Run it with a QBasic-compatible BASIC.\r\n"
    "\r\n"
    "COLOR 7, 0: CLS\r\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Tally {
  int converted = 0;   // runs that ended without a run-time failure
  int mismatched = 0;  // runs whose program drew a different picture
};

// Checks one input in all four switch combinations, in the default form and
// in --classic.
constexpr int kCombinations = 8;
Tally ExpectRoundTrip(const std::string& input) {
  Tally tally;
  for (ProgramForm form : {ProgramForm::kDefault, ProgramForm::kClassic}) {
    for (int allowMultiple : {1, 0}) {
      for (int allowColor : {1, 0}) {
        SCOPED_TRACE(std::string(form == ProgramForm::kClassic ? "--classic " : "") +
                     (allowMultiple ? "" : "/L ") + (allowColor ? "" : "/B"));
        // A --classic program too large for QBasic is played through its parts.
        const RoundTrip trip =
            form == ProgramForm::kClassic
                ? CheckChainedRoundTrip(input, allowMultiple, allowColor, form, 0)
                : CheckRoundTrip(input, allowMultiple, allowColor, form);
        EXPECT_EQ(trip.mismatch, "");
        tally.converted += trip.converted ? 1 : 0;
        tally.mismatched += trip.mismatch.empty() ? 0 : 1;
      }
    }
  }
  return tally;
}

// ---- The player on its own ----

TEST(PlayerTest, PlaysTheWriterForms) {
  struct Case {
    const char* name;
    std::string statements;  // lines after the header
    int row, col;            // physical cursor after
    const char* row1;        // first 12 characters of row 1
  };
  const Case cases[] = {
      {"text and CHR$ joins", "PRINT \"a\" + CHR$(34) + \"b\" + CHR$(10) + \"c\";", 2, 2,
       "a\"b         "},
      {"several per line, last line without CR LF", "LOCATE 1, 5: PRINT \"x:\r\";", 2, 1,
       "    x:      "},
      {"LOCATE with a row only keeps the column", "LOCATE 1, 9\r\nLOCATE 3", 3, 9, "            "},
      {"LOCATE with a column only keeps the physical row",
       "PRINT \"" + std::string(80, 'z') + "\";: LOCATE 1, 3: LOCATE, 7", 1, 7, "zzzzzzzzzzzz"},
      {"a pending cursor: the row of LOCATE, c is the physical one",
       "PRINT \"" + std::string(80, 'q') + "\";: LOCATE, 1", 1, 1, "qqqqqqqqqqqq"},
      {"one PRINT, one fit rule", "LOCATE 1, 75: PRINT \"abcdefghij\";", 2, 11, "            "},
      {"CLS homes", "PRINT \"abc\";: CLS", 1, 1, "            "},
      {"an empty line and a comment", "\r\n' note: PRINT \"no\";\r\nPRINT \"y\";", 1, 2,
       "y           "},
      {"numbered lines, KEY OFF and a numbered comment",
       "60 KEY OFF: PRINT \"n\";\r\n70 '\r\n80 PRINT \"o\";", 1, 3, "no          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(kHeader + c.statements, played), "");
    EXPECT_EQ(played.screen.row, c.row);
    EXPECT_EQ(played.screen.col, c.col);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(played.screen.chars[0].data()), 12), c.row1);
  }
}

TEST(PlayerTest, ColoursAndTheCellsDrawnBeforeTheFirstForeground) {
  PlayedProgram played;
  ASSERT_EQ(PlayProgram(kHeader + "COLOR , 4: PRINT \"ab\";: COLOR  14: PRINT \"c\";: "
                                  "LOCATE 1, 1: PRINT \"d\";",
                        played),
            "");
  EXPECT_EQ(played.screen.attrs[0][0], ScreenAttribute(14, 4));  // redrawn after
  EXPECT_EQ(played.screen.attrs[0][1], ScreenAttribute(7, 4));
  EXPECT_EQ(played.screen.attrs[0][2], ScreenAttribute(14, 4));
  EXPECT_FALSE(played.headerForeground[0][0]);
  EXPECT_TRUE(played.headerForeground[0][1]);
  EXPECT_FALSE(played.headerForeground[0][2]);
  EXPECT_FALSE(played.headerForeground[0][3]);  // blanked by the header's CLS
  EXPECT_EQ(played.colorStatements, 2);
  EXPECT_EQ(played.statements, 6);

  // A scroll before the first foreground blanks row 24 in the header's colour.
  ASSERT_EQ(PlayProgram(kHeader + "LOCATE 24, 1: PRINT \"\" + CHR$(10) + \"\";", played), "");
  EXPECT_TRUE(played.headerForeground[23][0]);
  EXPECT_FALSE(played.headerForeground[24][0]);
}

TEST(PlayerTest, RefusesWhatTheWriterNeverWrites) {
  struct Case {
    std::string line;
    const char* message;
  };
  const Case cases[] = {
      {"PRINT \"abc\"", "expected \" + \" or \";\""},
      {"PRINT \"abc", "unterminated string literal"},
      {"PRINT abc;", "expected a string literal or CHR$"},
      {"PRINT \"a\" + CHR$(256) + \"\";", "CHR$ code 256 outside 0-255"},
      {"PRINT \"a\" + CHR$( 1) + \"\";", "CHR$ needs a code"},
      {"PRINT \"a\"+CHR$(1)+\"\";", "expected \" + \" or \";\""},
      {"COLOR  32", "foreground 32 outside 0-31"},
      {"COLOR , 16", "background 16 outside 0-15"},
      {"COLOR", "neither foreground nor background"},
      {"COLOR ,", "a number must follow the comma"},
      {"LOCATE 26, 1", "LOCATE outside the 80x25 screen"},
      {"LOCATE 51, 1", "row 51 outside 1-50"},
      {"WIDTH 40: LOCATE 1, 41", "LOCATE outside the 40x25 screen"},
      {"WIDTH 80, 43: LOCATE 44, 1", "LOCATE outside the 80x43 screen"},
      {"WIDTH 60", "WIDTH needs 40 or 80 columns"},
      {"WIDTH 80, 30", "WIDTH's rows 30 are not 25, 43 or 50"},
      {"LOCATE 1, 81", "column 81 outside 1-80"},
      {"LOCATE, 0", "column 0 outside 1-80"},
      {"LOCATE", "neither row nor column"},
      {"CLS:PRINT \"a\";", "expected \": \" or the line end"},
      {"CLS: ", "unknown statement"},
      {"CLS ", "expected \": \" or the line end"},
      {"CLEAR", "unknown statement"},
      {"COLORS 1", "unknown statement"},
      {"REM x", "unknown statement"},
      {"PRINT \"" + std::string(80, 'w') + "\";: LOCATE 3", "without a column while the cursor"},
      {"CLS\n", "ends with LF alone"},
      {"60CLS", "no blank after its number"},
      {"60 KEY ON", "unknown statement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PlayedProgram played;
    const std::string message = PlayProgram(kHeader + c.line, played);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.rfind("line 6", 0), 0u) << message;
  }
}

TEST(PlayerTest, SetupLinesRightAfterTheHeader) {
  const std::string vga = "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4";
  struct Case {
    const char* name;
    std::string lines;  // after the header
    bool blinkOff;
    const char* title;
    int setupLines;
    int statements;  // after the setup lines
  };
  const Case cases[] = {
      {"none", "PRINT \"a\";", false, "", 0, 1},
      {"the VGA blink switch", vga + "\r\nPRINT \"a\";", true, "", 1, 1},
      {"blinking switched back on", vga + ": OUT &H3C0, &H30: OUT &H3C0, &HC\r\nPRINT \"a\";",
       false, "", 1, 1},
      {"_BLINK OFF", "_BLINK OFF\r\nPRINT \"a\";: CLS", true, "", 1, 2},
      {"_BLINK OFF and a title",
       "_BLINK OFF\r\n_TITLE \"Say \" + CHR$(34) + \"Hi\" + CHR$(34) + \"\"\r\n", true,
       "Say \"Hi\"", 2, 0},
      {"a title alone", "_TITLE \"Night City\"\r\nCOLOR  7", false, "Night City", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(kHeader + c.lines, played), "");
    EXPECT_EQ(played.blinkOff, c.blinkOff);
    EXPECT_EQ(played.title, c.title);
    EXPECT_EQ(played.setupLines, c.setupLines);
    EXPECT_EQ(played.statements, c.statements);
  }
}

TEST(PlayerTest, RefusesASetupTheConverterNeverWrites) {
  struct Case {
    std::string lines;  // after the header
    const char* message;
  };
  const Case cases[] = {
      {"OUT &H3C0, &H30: OUT &H3C0, &H4",
       "line 6, statement 1 \"OUT &H3C0, &H30\": OUT &H3C0 before a read"},
      {"B% = INP(&H3DA): OUT &H3C0, &H10: OUT &H3C0, &H4", "the index turns the display off"},
      {"B% = INP(&H3DA): OUT &H3C0, &H31: OUT &H3C0, &H4", "changes more than blinking"},
      {"B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H5", "changes more than blinking"},
      {"B% = INP(&H3DA): OUT &H3D4, &H30", "a port other than &H3C0"},
      {"B% = INP(&H3DB)", "an assignment other than a read of port &H3DA"},
      {"B = INP(&H3DA)", "unknown statement"},
      {"_BLINK ON", "unknown statement"},
      {"_TITLE \"a\" + CHR$(13) + \"b\"", "control byte 13 in the title"},
      {"_TITLE \"a\";", "expected \" + \" or the statement's end"},
      {"PRINT \"a\";\r\n_BLINK OFF",
       "line 7, statement 1 \"_BLINK OFF\": set up after the picture began"},
      {"\r\n_BLINK OFF", "line 7, statement 1 \"_BLINK OFF\": set up after the picture began"},
      {"_BLINK OFF: PRINT \"a\";", "line 6, statement 2 \"PRINT \"a\";\": drawn on a setup line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    PlayedProgram played;
    const std::string message = PlayProgram(kHeader + c.lines, played);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// ---- The round-trip property ----

TEST(RoundTripTest, HeaderAndSmallRoad) {
  const RoundTrip trip = CheckRoundTrip("\x1b[1;33mHi\r\n", 1, 1);
  ASSERT_TRUE(trip.converted);
  EXPECT_EQ(trip.mismatch, "");
  EXPECT_EQ(trip.program.substr(0, kHeader.size()), kHeader);
}

TEST(RoundTripTest, ComparisonFindsWhatDiffers) {
  // The converter's console after twelve texts of one byte from column 70:
  // the twelfth wraps alone. One PRINT of all twelve starts a new line first.
  ScreenState converter;
  ScreenReset(converter);
  ScreenLocate(converter, 1, 70);
  for (int i = 0; i < 12; ++i) ScreenPrint(converter, "x");
  const std::string joined = kHeader + "LOCATE 1, 70: PRINT \"" + std::string(12, 'x') + "\";";
  const std::string mismatch = CompareProgram(converter, joined, 1, 1);
  EXPECT_NE(mismatch.find("cells differ; first at row 1, column 70: converter 'x' attr 0x07, "
                          "program ' ' attr 0x07"),
            std::string::npos)
      << mismatch;
  EXPECT_NE(mismatch.find("cursor: converter (2, 2), program (2, 13)"), std::string::npos)
      << mismatch;

  const std::string split =
      kHeader + "LOCATE 1, 70: PRINT \"" + std::string(11, 'x') + "\";: PRINT \"x\";";
  EXPECT_EQ(CompareProgram(converter, split, 1, 1), "");

  // Before the first COLOR with a foreground the program draws in the
  // header's 7: a converter cell in 0 there is the fault of a first COLOR
  // that left its foreground out, and is named as such.
  struct Case {
    std::uint8_t converterAttr;
    bool agrees;
  };
  const Case cases[] = {{0x40, false}, {0x47, true}, {0x45, false}, {0x00, false}, {0xC0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.converterAttr));
    ScreenReset(converter);
    converter.chars[0][0] = 'a';
    converter.attrs[0][0] = c.converterAttr;
    converter.col = 2;
    const std::string found = CompareProgram(converter, kHeader + "COLOR , 4: PRINT \"a\";", 1, 1);
    EXPECT_EQ(found.empty(), c.agrees) << found;
    EXPECT_EQ(found.find("drawn before any COLOR carried a foreground") != std::string::npos,
              !c.agrees)
        << found;
    // Without COLOR statements only characters and the cursor count.
    EXPECT_EQ(CompareProgram(converter, kHeader + "PRINT \"a\";", 1, 0), "");
  }
  EXPECT_EQ(CompareProgram(converter, kHeader + "COLOR  1: PRINT \"a\";", 1, 0),
            "a COLOR statement was written with COLOR statements left out");
}

TEST(RoundTripTest, PackingOfTheLines) {
  // The console after "a" at (1, 1); only the line layout varies.
  ScreenState converter;
  ScreenReset(converter);
  ScreenPrint(converter, "a");
  const std::string a = "PRINT \"a\";";
  const std::string print78 = "PRINT \"a" + std::string(68, ' ') + "\";";
  struct Case {
    const char* name;
    std::string statements;  // after the header
    int allowMultiple;
    const char* fault;  // "" for none
  };
  const Case cases[] = {
      {"packed", "LOCATE 1, 1: " + a, 1, ""},
      {"one per line", "LOCATE 1, 1\r\n" + a + "\r\n", 0, ""},
      {"joined in one-per-line mode", "LOCATE 1, 1: " + a + "\r\n", 0,
       "line 6: not one statement in one-per-line mode"},
      {"no line end at the end in one-per-line mode", "LOCATE 1, 1\r\n" + a, 0,
       "no line end after the last line"},
      {"a line end after the last statement", "LOCATE 1, 1: " + a + "\r\n", 1,
       "a line end after the last statement in packing mode"},
      {"a line ended early", "LOCATE 1, 1\r\n" + a, 1,
       "line 6: ended although the next statement fitted on it"},
      {"statements past 77", "PRINT \"" + std::string(69, ' ') + "\";: LOCATE 1, 1: " + a, 1,
       "line 6: its statements reach 78 characters"},
      {"an empty line", "\r\nLOCATE 1, 1: " + a, 1, "line 6: empty"},
      {"line 6 left empty for a first statement of 78", "\r\n" + print78 + "\r\n" +
           "LOCATE 1, 1: " + a, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareProgram(converter, kHeader + c.statements, c.allowMultiple, 1), c.fault);
  }
  EXPECT_EQ(CompareProgram(converter, kHeader.substr(0, kHeader.size() - 2), 1, 1),
            "the header is not whole");
}

TEST(RoundTripTest, Fixtures) {
  const fs::path root = MURALIX_SOURCE_DIR;
  std::vector<fs::path> files = FilesIn(root / "tests" / "fixtures");
  files.push_back(root / "examples" / "example.ans");
  int inputs = 0;
  for (const fs::path& file : files) {
    if (file.extension() == ".bas") continue;
    SCOPED_TRACE(file.string());
    ExpectRoundTrip(ReadFile(file));
    ++inputs;
  }
  // The fuzzer's seeds and the inputs it found: the first byte chose the
  // switches there, every combination is checked here.
  for (const char* dir : {"seeds", "regressions"}) {
    for (const fs::path& file : FilesIn(root / "fuzz" / dir)) {
      SCOPED_TRACE(file.string());
      const std::string content = ReadFile(file);
      if (content.empty()) continue;
      ExpectRoundTrip(content.substr(1));
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 10);
}

TEST(RoundTripTest, GeneratedStreams) {
  // MURALIX_ROUNDTRIP_SEED and MURALIX_ROUNDTRIP_CASES widen or move the run.
  std::uint32_t first = 1;
  int cases = 1000;
  if (const char* s = std::getenv("MURALIX_ROUNDTRIP_SEED")) first = std::strtoul(s, nullptr, 10);
  if (const char* s = std::getenv("MURALIX_ROUNDTRIP_CASES")) cases = std::atoi(s);
  int converted = 0;
  int failedSeeds = 0;
  for (int i = 0; i < cases && failedSeeds < 5; ++i) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (rerun: MURALIX_ROUNDTRIP_SEED=" + std::to_string(seed) +
                 " MURALIX_ROUNDTRIP_CASES=1)");
    const Tally tally = ExpectRoundTrip(GenerateAnsi(seed));
    converted += tally.converted;
    failedSeeds += tally.mismatched != 0 ? 1 : 0;
  }
  // Most streams must convert, or the property is checked on too little.
  EXPECT_GT(converted, cases * kCombinations * 3 / 4);
}

// iCE pictures, with the VGA blink switch and with QB64's forms: pictures
// that blink (SGR 5) under a record that sets the flag, or not, with the
// options that turn it on and off.
TEST(RoundTripTest, IcePictures) {
  SauceFields flagged;
  flagged.title = "Bright \"Nights\"";
  flagged.flags = 1;
  SauceFields unflagged = flagged;
  unflagged.flags = 0;
  const std::vector<std::string> pictures = {
      "\x1b[0;5;1;33;44mbright\x1b[0;5;41m  \x1b[1;37m\xdb\r\nnext\x1b[0m plain", GenerateAnsi(7),
      GenerateAnsi(8), GenerateAnsi(9)};
  struct Case {
    const char* name;
    const SauceFields* record;  // none: no record at all
    int ice;
    bool qb64;
  };
  const Case cases[] = {
      {"flag", &flagged, 0, false},
      {"flag, QB64", &flagged, 0, true},
      {"flag, --no-ice", &flagged, -1, true},
      {"no flag", &unflagged, 0, true},
      {"no flag, --ice", &unflagged, 1, false},
      {"no record, --ice, QB64", nullptr, 1, true},
  };
  for (const std::string& picture : pictures) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", picture of " << picture.size() << " bytes");
      const std::string file = c.record ? picture + "\x1a" + SauceBytes(*c.record) : picture;
      for (int allowMultiple : {1, 0}) {
        for (int allowColor : {1, 0}) {
          const RoundTrip trip =
              CheckSauceRoundTrip(file, allowMultiple, allowColor, c.ice, c.qb64);
          EXPECT_TRUE(trip.converted) << trip.failure;
          EXPECT_EQ(trip.mismatch, "");
        }
      }
    }
  }
}

TEST(RoundTripTest, SharedCorpus) {
  const std::vector<fs::path> files = FilesIn(CorpusFolder());
  if (files.empty()) GTEST_SKIP() << CorpusMissing();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    ExpectRoundTrip(ReadFile(file));
  }
}

}  // namespace
