// --baud: the drawing program paced at the input's rate, in every form,
// played with a fake clock: the same final screen as the unpaced program,
// waits that add up to the input's time, midnight passed, a key that skips
// ahead, and the viewer of --scroll after the paced drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "support/pcbasic.h"
#include "support/player.h"

namespace {

// A picture with colours, moves and a scroll: numbered lines, a block
// placed with a cursor position, a line that wraps.
std::string PacedInput() {
  std::string input = "\x1b[2J";
  for (int i = 0; i < 40; ++i) {
    input += "\x1b[" + std::to_string(31 + i % 7) + ";" + (i % 2 ? "1" : "0") + "mline " +
             std::to_string(i) + " \xdb\xb2\xb1\r\n";
    if (i % 9 == 0) input += "\x1b[s\x1b[10;60H\x1b[44m boxed \x1b[u";
  }
  input += std::string(100, 'w') + "\x1b[0m end";
  return input;
}

struct PaceForm {
  const char* name;
  ProgramForm form;
  bool qb64;
};

constexpr PaceForm kForms[] = {
    {"default", ProgramForm::kDefault, false},
    {"qb64", ProgramForm::kDefault, true},
    {"classic", ProgramForm::kClassic, false},
    {"gw", ProgramForm::kGw, false},
};

// TIMER's resolution on DOS: 18.2 ticks a second.
constexpr double kTick = 1 / 18.2;

std::string Convert(const PaceForm& form, int baud, bool scroll, const std::string& input) {
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = form.form;
  conv->options.qb64 = form.qb64;
  conv->options.baud = baud;
  conv->options.scroll = scroll;
  std::string program;
  ConvertMemory(*conv, input, program);
  return program;
}

// The wait lines of a program, and whether any two stand side by side.
int WaitLines(const std::string& program, bool& adjacent) {
  int waits = 0;
  bool last = false;
  adjacent = false;
  std::size_t start = 0;
  while (start < program.size()) {
    std::size_t end = program.find("\r\n", start);
    if (end == std::string::npos) end = program.size();
    const std::string_view line(program.data() + start, end - start);
    const bool wait = line.find("_DELAY") != std::string_view::npos ||
                      line.find("E! = TIMER - T0!") != std::string_view::npos;
    adjacent = adjacent || (wait && last);
    waits += wait ? 1 : 0;
    last = wait;
    start = end + 2;
  }
  return waits;
}

TEST(Pace, SameScreenAndWaitsThatAddUpToTheInputsTime) {
  const std::string input = PacedInput();
  for (const PaceForm& form : kForms) {
    const std::string plain = Convert(form, 0, false, input);
    PlayedProgram reference;
    ASSERT_EQ(PlayProgram(plain, reference), "");
    FlowScript none;
    FlowPlayed unpaced;
    ASSERT_EQ(PlayFlow(plain, none, unpaced), "") << form.name;
    EXPECT_EQ(unpaced.screen.chars, reference.screen.chars) << form.name;
    EXPECT_EQ(unpaced.screen.attrs, reference.screen.attrs) << form.name;
    for (const int baud : {300, 2400, 38400, 115200}) {
      SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(baud));
      const std::string paced = Convert(form, baud, false, input);
      bool adjacent = false;
      const int waits = WaitLines(paced, adjacent);
      EXPECT_GT(waits, 1);
      EXPECT_FALSE(adjacent);
      const double seconds = static_cast<double>(input.size()) / (baud / 10.0);
      // Once from early in the day, once across midnight.
      for (const double start : {3600.0, 86400.0 - seconds / 2}) {
        FlowScript script;
        script.clockStart = start;
        script.timerTick = kTick;
        FlowPlayed played;
        ASSERT_EQ(PlayFlow(paced, script, played), "");
        EXPECT_EQ(played.screen.chars, unpaced.screen.chars);
        EXPECT_EQ(played.screen.attrs, unpaced.screen.attrs);
        EXPECT_EQ(played.screen.row, unpaced.screen.row);
        EXPECT_EQ(played.screen.col, unpaced.screen.col);
        if (form.qb64) {
          EXPECT_EQ(played.delays, waits);
          EXPECT_NEAR(played.delayed, seconds, 0.001);
        } else {
          EXPECT_EQ(played.delays, 0);
          EXPECT_NEAR(played.elapsed, seconds, kTick);
        }
      }
    }
  }
}

TEST(Pace, AKeySkipsTheWaitsAfterIt) {
  const std::string input = PacedInput();
  for (const PaceForm& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string paced = Convert(form, 300, false, input);
    FlowScript script;
    script.keys = {"x"};
    script.timerTick = kTick;
    FlowPlayed played;
    ASSERT_EQ(PlayFlow(paced, script, played), "");
    EXPECT_EQ(played.keysTaken, 1u);
    // The first wait stands for the input's start: the key comes in the second.
    const double seconds = static_cast<double>(input.size()) / 30.0;
    EXPECT_LT(played.elapsed, seconds / 4);
    FlowPlayed unpaced;
    ASSERT_EQ(PlayFlow(Convert(form, 0, false, input), FlowScript{}, unpaced), "");
    EXPECT_EQ(played.screen.chars, unpaced.screen.chars);
  }
}

TEST(Pace, ScrollDrawsAtThePaceThenTheViewerFollows) {
  const std::string input = PacedInput();
  const auto conv = std::make_unique<Conversion>();
  Picture picture;
  std::string drawn;
  ConvertMemoryPicture(*conv, input, drawn, picture);
  ASSERT_GT(PictureUsedRows(picture), 25u);
  const std::uint64_t last = PictureUsedRows(picture) - 25;
  for (const PaceForm& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string program = Convert(form, 9600, true, input);
    // No key: the whole drawing at its pace, then the viewer waits on its first screen.
    FlowScript script;
    script.timerTick = kTick;
    FlowPlayed played;
    EXPECT_NE(PlayFlow(program, script, played).find("waits for a key"), std::string::npos);
    EXPECT_NEAR(played.elapsed, static_cast<double>(input.size()) / 960.0, kTick);
    std::vector<PictureCell> cells(80);
    PictureReadRow(picture, 0, cells.data());
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(played.screen.chars[0][c], cells[static_cast<std::size_t>(c)].ch) << c;
    }
    // A key in the drawing skips ahead; then End shows the last rows.
    script.keys = {"x", std::string("\0O", 2), "\x1b"};
    ASSERT_EQ(PlayFlow(program, script, played), "");
    PictureReadRow(picture, last + 24, cells.data());
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(played.screen.chars[24][c], cells[static_cast<std::size_t>(c)].ch) << c;
      EXPECT_EQ(played.screen.attrs[24][c], cells[static_cast<std::size_t>(c)].attr) << c;
    }
  }
}

TEST(Pace, PcBasicRunsTheWaitsAndDrawsTheSameScreen) {
  if (const std::string missing = PcBasicMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string input = PacedInput();
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = ProgramForm::kGw;
  conv->options.baud = 57600;  // 0.2 s of waits on GW-BASIC's own clock
  std::string program;
  ConvertMemory(*conv, input, program);
  ASSERT_NE(program.find("E! = TIMER - T0!"), std::string::npos);
  PcBasicScreen screen;
  ASSERT_EQ(PcBasicRun(program, screen), "");
  EXPECT_EQ(PcBasicCompare(screen, conv->screen, nullptr), "");
  // With the viewer after it, a key in the drawing skips ahead; End, Esc.
  conv->options.scroll = true;
  ConvertMemory(*conv, input, program);
  ASSERT_EQ(PcBasicRunKeys({{"PROG.BAS", program}}, "x\\0O\\x1b", screen), "");
  Picture picture;
  std::string drawn;
  conv->options = Options{};
  ConvertMemoryPicture(*conv, input, drawn, picture);
  std::vector<PictureCell> cells(80);
  PictureReadRow(picture, PictureUsedRows(picture) - 1, cells.data());
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(screen.chars[24][c], cells[static_cast<std::size_t>(c)].ch) << c;
  }
}

}  // namespace
