// Consoles of 40 columns and of 43 and 50 rows: the console's own rules at
// each size, where the size comes from (the options, the SAUCE record, --gw),
// exact programs of hand-made pictures, the player running every form's
// program on a screen of the right size, PC-BASIC running 40-column --gw
// programs, the scrolling program and the picture value at the real size,
// and the live view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "picture/picture.h"
#include "scroll/scroll.h"
#include "support/ansi_generator.h"
#include "support/pcbasic.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "support/sauce_fixture.h"
#include "support/test_support.h"
#include "view/view.h"
#include "writer/writer.h"

namespace {

using namespace std::string_literals;

// A SAUCE record of an ANSi picture with this width and font.
std::string Record(int width, const std::string& font) {
  SauceFields fields;
  fields.width = width;
  fields.font = font;
  return "\x1a" + SauceBytes(fields);
}

// The program's lines, without their CR LF.
std::vector<std::string> Lines(const std::string& program) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= program.size()) {
    const std::size_t end = program.find("\r\n", at);
    lines.push_back(program.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

bool Fails(ScreenState& screen, int row, int col) {
  try {
    ScreenLocate(screen, row, col);
  } catch (const RunFailure&) {
    return true;
  }
  return false;
}

// The console's rules, each said in terms of its size.
TEST(ScreenSizeTest, TheConsolesRulesFollowItsSize) {
  struct Case {
    int rows, columns;
  } cases[] = {{25, 80}, {25, 40}, {43, 80}, {50, 80}, {50, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    ScreenState screen;
    ScreenSetSize(screen, c.rows, c.columns);
    // A full row leaves the cursor pending one past the last column.
    ScreenPrint(screen, std::string(static_cast<std::size_t>(c.columns), 'a'));
    EXPECT_TRUE(ScreenPending(screen));
    EXPECT_EQ(screen.col, c.columns + 1);
    EXPECT_EQ(ScreenRow(screen), 2);
    EXPECT_EQ(ScreenColumn(screen), 1);
    // The next character wraps to the row below.
    ScreenPrint(screen, "b");
    EXPECT_EQ(screen.chars[1][0], 'b');
    EXPECT_EQ(screen.row, 2);
    // A text that does not fit the rest of the row starts on the next.
    ScreenLocate(screen, 3, c.columns - 1);
    ScreenPrint(screen, "xyz");
    EXPECT_EQ(screen.row, 4);
    EXPECT_EQ(screen.col, 4);
    // The last row is reached by LOCATE alone; past it, and past the last
    // column, is an illegal function call.
    EXPECT_FALSE(Fails(screen, c.rows, c.columns));
    EXPECT_TRUE(Fails(screen, c.rows + 1, 1));
    EXPECT_TRUE(Fails(screen, 1, c.columns + 1));
    // The last row stays while the rows above it scroll.
    ScreenPrint(screen, "L");
    ScreenLocate(screen, c.rows - 1, 1);
    ScreenPrint(screen, "S");
    ScreenPrintLine(screen, "");
    EXPECT_EQ(screen.scrolls, 1u);
    EXPECT_EQ(screen.row, c.rows - 1);
    EXPECT_EQ(screen.chars[c.rows - 3][0], 'S');
    EXPECT_EQ(screen.chars[c.rows - 2][0], ' ');
    EXPECT_EQ(screen.chars[c.rows - 1][c.columns - 1], 'L');
    // Cursor down stops at the last scrolling row; a tab from the last stop
    // runs to the pending column.
    ScreenPrint(screen, "\x1f\x1f");
    EXPECT_EQ(screen.row, c.rows - 1);
    ScreenLocate(screen, 5, c.columns - 7);
    ScreenPrint(screen, "\t");
    EXPECT_TRUE(ScreenPending(screen));
  }
}

// --columns and --lines first, then the record's width and font, else
// 80x25; --gw keeps 25 rows.
TEST(ScreenSizeTest, TheSizeComesFromTheOptionsThenTheRecord) {
  struct Case {
    const char* what;
    int columns, lines;
    ProgramForm form;
    int width;
    const char* font;
    int wantRows, wantColumns, askedRows;
    const char* rowsWhy;
    const char* columnsWhy;
  } cases[] = {
      {"nothing", 0, 0, ProgramForm::kDefault, 80, "IBM VGA", 25, 80, 25, "the usual", "the usual"},
      {"the record's width 40", 0, 0, ProgramForm::kDefault, 40, "", 25, 40, 25, "the usual",
       "the SAUCE width 40"},
      {"a width other than 40 is drawn on 80", 0, 0, ProgramForm::kDefault, 160, "", 25, 80, 25,
       "the usual", "the usual"},
      {"IBM VGA50", 0, 0, ProgramForm::kClassic, 80, "IBM VGA50", 50, 80, 50,
       "the SAUCE font IBM VGA50", "the usual"},
      {"IBM EGA43 with a code page", 0, 0, ProgramForm::kDefault, 40, "IBM EGA43 437", 43, 40, 43,
       "the SAUCE font IBM EGA43", "the SAUCE width 40"},
      {"a font only beginning so", 0, 0, ProgramForm::kDefault, 80, "IBM VGA500", 25, 80, 25,
       "the usual", "the usual"},
      {"the options win", 80, 25, ProgramForm::kDefault, 40, "IBM VGA50", 25, 80, 25, "--lines 25",
       "--columns 80"},
      {"the options alone", 40, 43, ProgramForm::kDefault, 0, "", 43, 40, 43, "--lines 43",
       "--columns 40"},
      {"--gw keeps 25 rows", 0, 0, ProgramForm::kGw, 40, "IBM VGA50", 25, 40, 50,
       "the SAUCE font IBM VGA50", "the SAUCE width 40"},
      {"--gw with --lines", 0, 43, ProgramForm::kGw, 0, "", 25, 80, 43, "--lines 43", "the usual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.columns = c.columns;
    options.lines = c.lines;
    options.form = c.form;
    SauceRecord record;
    record.present = true;
    record.width = c.width;
    record.font = c.font;
    const ConsoleSize size = ConversionConsoleSize(options, record);
    EXPECT_EQ(size.rows, c.wantRows);
    EXPECT_EQ(size.columns, c.wantColumns);
    EXPECT_EQ(size.askedRows, c.askedRows);
    EXPECT_EQ(size.rowsWhy, c.rowsWhy);
    EXPECT_EQ(size.columnsWhy, c.columnsWhy);
  }
}

// Hand-made pictures on 40 columns and 50 rows, their whole programs.
TEST(ScreenSizeTest, ExactProgramsOnFortyColumnsAndFiftyRows) {
  // 45 letters wrap at column 40 on a 40-column console; a row of 50 is
  // reached by its cursor position.
  const std::string letters = "\x1b[1;31m" + std::string(45, 'x') + "\x1b[0m|";
  struct Case {
    const char* what;
    std::string input;
    ProgramForm form;
    bool allowMultiple;
    std::vector<std::string> lines;
  } cases[] = {
      {"SAUCE width 40", letters + Record(40, ""), ProgramForm::kDefault, true,
       {"' This BASIC program was created on 01-01-2000 by MURALIX v1.0",
        "' Dated 1996-08-01",
        "' Run it with a QBasic-compatible BASIC.",
        "",
        "WIDTH 40: COLOR 7, 0: CLS",
        "COLOR  12: PRINT \"" + std::string(45, 'x') + "\";: COLOR  7",
        "PRINT \"|\";"}},
      {"--classic on 50 rows from the font", "\x1b[50;78Hend\x1b[49;1Hrow" + Record(80, "IBM VGA50"),
       ProgramForm::kClassic, false,
       {"' This BASIC program was created on 01-01-2000 by MURALIX v1.0",
        "' Dated 1996-08-01",
        "' Run it with a QBasic-compatible BASIC.",
        "",
        "WIDTH 80, 50: COLOR 7, 0: CLS",
        "LOCATE 50, 78",
        "COLOR  7",
        "PRINT \"end\";",
        "LOCATE 49, 1",
        "PRINT \"row\";",
        ""}},
      {"--gw on 40 columns", letters + Record(40, "IBM VGA50"), ProgramForm::kGw, true,
       {"10 ' This BASIC program was created on 01-01-2000 by MURALIX v1.0",
        "20 ' Dated 1996-08-01",
        "30 ' Run it with GW-BASIC, BASICA or PC-BASIC.",
        "40 '",
        "50 WIDTH 40: KEY OFF: COLOR 7, 0: CLS",
        "60 COLOR  12: PRINT \"" + std::string(45, 'x') + "\";: COLOR  7",
        "70 PRINT \"|\";",
        ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = c.form;
    conv->options.allowMultiple = c.allowMultiple;
    conv->options.date = "01-01-2000";
    std::string program;
    ConversionSource source;
    source.bytes = c.input;
    ConversionTarget target;
    target.memory = &program;
    const ConversionResult result = Convert(*conv, source, target);
    ASSERT_FALSE(result.failure) << result.failure->what();
    EXPECT_EQ(Lines(program), c.lines) << program;
    // The player draws the same on a screen the program sized itself.
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(program, played), "");
    EXPECT_EQ(played.screen.rows, conv->screen.rows);
    EXPECT_EQ(played.screen.columns, conv->screen.columns);
    EXPECT_EQ(CompareProgram(conv->screen, program, c.allowMultiple, true, c.form), "");
  }
}

// The notes: --gw on a picture drawn for 50 rows says it keeps 25; the
// record's width note names the console it is converted on.
TEST(ScreenSizeTest, NotesNameTheConsole) {
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = ProgramForm::kGw;
  std::string program;
  ConversionSource source;
  const std::string input = "art" + Record(160, "IBM VGA50");
  source.bytes = input;
  ConversionTarget target;
  target.memory = &program;
  ConversionResult result = Convert(*conv, source, target);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(conv->screen.rows, 25);
  std::vector<std::string> notes;
  for (const ConversionNote& note : result.notes) notes.push_back(note.text);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "the picture was drawn for 160 columns and is converted on 80",
                       "the picture was drawn for 50 rows (the SAUCE font IBM VGA50); GW-BASIC has "
                       "no text screen of more than 25, so the program draws it on 25"}));
  // A program that scrolls a picture for 40 columns gives no width note.
  conv->options = Options{};
  conv->options.scroll = true;
  const std::string forty = "art" + Record(40, "");
  source.bytes = forty;
  result = Convert(*conv, source, target);
  ASSERT_FALSE(result.failure);
  EXPECT_TRUE(result.notes.empty()) << result.notes[0].text;
  EXPECT_NE(program.find("WIDTH 40: COLOR 7, 0: CLS"), std::string::npos);
  // On a 40-column console an 80-column picture is said to be so.
  conv->options = Options{};
  conv->options.columns = 40;
  const std::string wide = "art" + Record(80, "");
  source.bytes = wide;
  result = Convert(*conv, source, target);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].text, "the picture was drawn for 80 columns and is converted on 40");
  // A BinaryText picture wider than the console is cut at the console's width.
  conv->options = Options{};
  conv->options.columns = 40;
  conv->options.width = 80;
  std::string cells;
  for (int i = 0; i < 160; ++i) cells += "a\x07"s;
  source.bytes = cells;
  source.name = "pic.bin";
  result = Convert(*conv, source, target);
  ASSERT_FALSE(result.failure);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].text, "the picture is 80 columns wide; its left 40 columns are converted");
  EXPECT_EQ(ScreenRowText(conv->screen, 1), std::string(40, 'a'));
  EXPECT_EQ(ScreenRowText(conv->screen, 2), std::string(40, 'a'));
  source.name = "";
  // A picture that scrolls past 50 rows says so with 50.
  conv->options = Options{};
  conv->options.lines = 50;
  std::string tall;
  for (int r = 0; r < 60; ++r) tall += "row " + std::to_string(r) + "\r\n";
  source.bytes = tall;
  result = Convert(*conv, source, target);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].text,
            "the picture has 60 rows, more than the screen's 50: the program ends showing its last "
            "50; --scroll writes a program that shows them all");
}

// Generated art in every form on each size: the player, on the screen the
// program's WIDTH sets, draws what the converter drew.
TEST(ScreenSizeTest, EveryFormsProgramDrawsTheConsolesPicture) {
  struct Size {
    int columns, lines;
  } sizes[] = {{40, 25}, {80, 43}, {80, 50}, {40, 50}};
  struct Form {
    ProgramForm form;
    bool allowMultiple, allowColor;
  } forms[] = {{ProgramForm::kDefault, true, true},
               {ProgramForm::kDefault, false, false},
               {ProgramForm::kClassic, true, true},
               {ProgramForm::kClassic, false, true},
               {ProgramForm::kGw, true, true},
               {ProgramForm::kGw, true, false}};
  int converted = 0;
  for (const Size& size : sizes) {
    for (const Form& form : forms) {
      for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.lines) + ", form " +
                     std::to_string(static_cast<int>(form.form)) + ", seed " + std::to_string(seed));
        Options options;
        options.columns = size.columns;
        options.lines = size.lines;
        options.form = form.form;
        options.allowMultiple = form.allowMultiple;
        options.allowColor = form.allowColor;
        const RoundTrip trip = CheckChainedRoundTrip(GenerateAnsi(seed), options, 0);
        if (!trip.converted) continue;  // a cursor past the console's rows, say
        ++converted;
        EXPECT_EQ(trip.mismatch, "");
        // The program sets the screen it draws on; --gw keeps 25 rows.
        const int rows = form.form == ProgramForm::kGw ? 25 : size.lines;
        const std::string width = WriterWidthStatement(rows, size.columns);
        if (width.empty()) {
          EXPECT_EQ(trip.program.find("WIDTH"), std::string::npos);
        } else {
          EXPECT_NE(trip.program.find(width + ": "), std::string::npos) << width;
        }
      }
    }
  }
  // Most pictures convert: the failures are the generator's own.
  EXPECT_GT(converted, 200);
}

// Over threads, every worker's guess carries the console's size: the
// program is the one a single thread writes, and the workers' output is used.
TEST(ScreenSizeTest, ThreadsWriteTheSingleThreadsProgramOnEachConsole) {
  // No cursor position past the smallest console's rows, so every size converts it all.
  std::string rows;
  for (int r = 0; r < 3000; ++r) {
    rows += "\x1b[" + std::to_string(31 + r % 7) + "m" +
            std::string(static_cast<std::size_t>(5 + r * 7 % 70), static_cast<char>('a' + r % 26)) +
            (r % 5 == 0 ? "\x1b[A" : "\r\n");
  }
  ParallelPlan plan;
  plan.workers = 3;
  plan.slots = 5;
  plan.chunk = 4096;
  plan.lookback = 1024;
  plan.step = 512;
  plan.outputLimit = 1 << 20;
  struct Size {
    int columns, lines;
  } sizes[] = {{40, 25}, {80, 50}, {40, 43}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.lines));
    const auto conv = std::make_unique<Conversion>();
    conv->options.columns = size.columns;
    conv->options.lines = size.lines;
    conv->options.date = "01-01-2000";
    std::string one;
    ConvertMemory(*conv, rows, one);
    std::string many;
    const ParallelRun run = ConvertMemoryParallel(*conv, rows, many, plan);
    ASSERT_TRUE(run.started);
    EXPECT_GT(run.taken, 0u);
    EXPECT_TRUE(many == one);
    EXPECT_NE(one.find(WriterWidthStatement(size.lines, size.columns) + ": "), std::string::npos);
  }
}

// The scrolling program shows as many rows as the screen has, 50 here, and
// 40 columns of them on a 40-column screen.
TEST(ScreenSizeTest, TheScrollingProgramUsesTheRealScreen) {
  struct Case {
    int columns, lines;
    ProgramForm form;
  } cases[] = {{80, 50, ProgramForm::kDefault}, {40, 25, ProgramForm::kClassic},
               {40, 43, ProgramForm::kDefault}, {40, 25, ProgramForm::kGw}};
  std::string input;
  for (int r = 0; r < 130; ++r) {
    input += "\x1b[" + std::to_string(31 + r % 7) + "m" + std::to_string(r) + " " +
             std::string(static_cast<std::size_t>(r % 50), static_cast<char>('a' + r % 26)) + "\r\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.lines));
    const auto conv = std::make_unique<Conversion>();
    conv->options.columns = c.columns;
    conv->options.lines = c.lines;
    conv->options.form = c.form;
    conv->options.scroll = true;
    Picture picture;
    std::string program;
    ConvertMemoryPicture(*conv, input, program, picture);
    const int rows = c.form == ProgramForm::kGw ? 25 : c.lines;
    EXPECT_EQ(picture.columns, c.columns);
    EXPECT_EQ(picture.screenRows, rows);
    ASSERT_GT(picture.rows, static_cast<std::uint64_t>(rows));
    // Home, then a page down: the rows from `rows` on.
    FlowScript script;
    script.keys = {std::string("\0Q", 2), "\x1b"};
    std::vector<ScreenState> asked;
    script.onAsk = [&](int, const ScreenState& screen) { asked.push_back(screen); };
    FlowPlayed played;
    ASSERT_EQ(PlayFlow(program, script, played), "");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(played.screen.rows, rows);
    EXPECT_EQ(played.screen.columns, c.columns);
    std::vector<PictureCell> cells(static_cast<std::size_t>(picture.columns));
    for (int shown = 0; shown < 2; ++shown) {
      const std::uint64_t top = shown == 0 ? 0 : static_cast<std::uint64_t>(rows);
      for (int r = 0; r < rows; ++r) {
        PictureReadRow(picture, top + static_cast<std::uint64_t>(r), cells.data());
        for (int col = 0; col < c.columns; ++col) {
          ASSERT_EQ(asked[static_cast<std::size_t>(shown)].chars[r][col], cells[static_cast<std::size_t>(col)].ch)
              << "screen " << shown << ", row " << r + 1 << ", column " << col + 1;
        }
      }
    }
  }
}

// A cursor position on row 45 is refused on 25 rows and drawn on 50; the
// picture keeps all 50 rows of the final screen.
TEST(ScreenSizeTest, TheRowsOfATallConsoleAreThePictures) {
  const std::string input = "\x1b[45;1Hlow";
  const auto conv = std::make_unique<Conversion>();
  std::string program;
  EXPECT_THROW(ConvertMemory(*conv, input, program), RunFailure);
  conv->options.lines = 50;
  Picture picture;
  ConvertMemoryPicture(*conv, input, program, picture);
  EXPECT_EQ(picture.rows, 50u);
  EXPECT_EQ(PictureUsedRows(picture), 45u);
  EXPECT_EQ(picture.cursorRow, 45);
  EXPECT_EQ(ScreenRowText(conv->screen, 45), "low");
}

// The live view draws the console's real size once the record has set it,
// and fits it to a smaller terminal.
TEST(ScreenSizeTest, TheLiveViewDrawsTheRealSize) {
  const auto conv = std::make_unique<Conversion>();
  const auto term = std::make_unique<TermState>();
  std::string shown;
  TermAttachMemory(*term, &shown, 60, 100, conv->screen);
  EXPECT_EQ(term->viewRows, 25);
  ScreenSetSize(conv->screen, 50, 40);
  ScreenLocate(conv->screen, 50, 40);
  ScreenPrint(conv->screen, "Z");
  TermRefresh(*term);
  EXPECT_EQ(term->viewRows, 50);
  EXPECT_EQ(term->viewCols, 40);
  EXPECT_EQ(term->scrollBottom, 49);
  // The last cell was drawn, and the scroll region set to rows 1-49.
  EXPECT_NE(term->shadow[49][39], 0);
  EXPECT_NE(shown.find('Z'), std::string::npos);
  EXPECT_NE(shown.find("\x1b[1;49r"), std::string::npos);
  // On a terminal of 30 rows the view keeps to them.
  TermAttachMemory(*term, &shown, 30, 100, conv->screen);
  EXPECT_EQ(term->viewRows, 30);
  EXPECT_EQ(term->scrollBottom, 30);
  TermReset(*term);
}

// 40-column --gw programs on PC-BASIC, at the places where GW-BASIC's rules
// differ from the console's, now at column 40: compared cell for cell.
TEST(ScreenSizeTest, FortyColumnGwProgramsOnPcBasic) {
  const std::string skip = PcBasicMissing();
  if (!skip.empty()) GTEST_SKIP() << skip;
  const std::string row(40, '=');
  const std::string cases[] = {
      "\x1b[2J\x1b[1;33m" + std::string(130, 'q') + "\"quoted\"\x1b[0m",
      "\x1b[2J\x1b[11;1H\x1b[44m" + row + "\x1b[12;40H\xdb\x1b[13;40H\xdb\x1b[13;39HX",
      "\x1b[2J\x1b[5;1H" + row + "\nX\x1b[8;1H" + row + "\x1b[31m\nY\x1b[24;1H" + row + "\nZ",
      "\x1b[2J\x1b[24;1HY\x1b[25;35HABCDEFGHIJ\x1b[25;1H" + std::string(40, '#') +
          "Q\x1b[25;5HA\036\037B\x1b[25;20H\t\tT\x1b[25;39H\x1b[3E",
      "\x1b[2J\x1b[3;1H" + row + "\x1dL\x1b[6;1H" + row + "\t!\x1b[9;1H" + row + "\x07\n+",
      GenerateAnsi(3),
      GenerateAnsi(7),
  };
  // GW-BASIC's WIDTH takes a count of rows, but only 25: why --gw keeps 25.
  PcBasicScreen refused;
  EXPECT_EQ(PcBasicRun("10 WIDTH 80, 50\r\n", refused), "Illegal function call in 10");
  for (const std::string& input : cases) {
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = ProgramForm::kGw;
    conv->options.columns = 40;
    conv->options.date = "01-01-2000";
    std::string program;
    try {
      ConvertMemory(*conv, input, program);
    } catch (const RunFailure&) {
      continue;
    }
    ASSERT_EQ(program.find("50 WIDTH 40: KEY OFF: COLOR 7, 0: CLS\r\n"), program.find("50 "));
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(program, played), "");
    PcBasicScreen screen;
    screen.columns = 40;
    ASSERT_EQ(PcBasicRun(program, screen), "") << program;
    EXPECT_EQ(PcBasicCompare(screen, conv->screen, played.headerForeground), "") << program;
  }
}

}  // namespace
