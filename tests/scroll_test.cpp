// The program that scrolls the whole picture (--scroll): hand-made pictures
// in every program form, driven by a table of key presses in the player,
// the screen after each key against the picture's rows; the limits of the
// classic forms; whole conversions; PC-BASIC with keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/convert.h"
#include "picture/picture.h"
#include "scroll/scroll.h"
#include "support/pcbasic.h"
#include "support/player.h"
#include "writer/classic_state.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

const std::string kUp("\0H", 2);
const std::string kDown("\0P", 2);
const std::string kPgUp("\0I", 2);
const std::string kPgDn("\0Q", 2);
const std::string kHome("\0G", 2);
const std::string kEnd("\0O", 2);
const std::string kEsc("\x1b");

// A picture of `rows` rows, none blank: each row's number, a stretch of
// blocks, letters in colours with the blink bit on some, the marks the
// encoding uses, and on every seventh row a run that reaches column 80.
void MakePicture(Picture& picture, int rows) {
  PictureReset(picture, 80, 25);
  std::uint8_t chars[80];
  std::uint8_t attrs[80];
  for (int r = 0; r < rows; ++r) {
    std::fill(std::begin(chars), std::end(chars), ' ');
    std::fill(std::begin(attrs), std::end(attrs), 7);
    const std::string number = std::to_string(r);
    for (std::size_t i = 0; i < number.size(); ++i) chars[i] = static_cast<std::uint8_t>(number[i]);
    for (int c = 6; c < 6 + r % 9; ++c) {
      chars[c] = 0xB0 + static_cast<std::uint8_t>(r % 4);  // shades and blocks
      attrs[c] = static_cast<std::uint8_t>((r * 17) & 0xFF);
    }
    const std::string marks = "!\"#$%~{}";
    for (std::size_t i = 0; i < marks.size(); ++i) {
      chars[20 + i] = static_cast<std::uint8_t>(marks[i]);
      attrs[20 + i] = static_cast<std::uint8_t>(0x1F + (r % 3) * 0x40);
    }
    chars[30] = 0xFE;
    chars[31] = 0x01;
    chars[32] = 0xDE;
    if (r % 7 == 0) {
      for (int c = 60; c < 80; ++c) {
        chars[c] = static_cast<std::uint8_t>('a' + c % 26);
        attrs[c] = 0x4E;
      }
    }
    PictureAppendRow(picture, chars, attrs);
  }
}

// The program of `picture` in `form`.
std::string ScrollProgram(const Picture& picture, ProgramForm form, bool qb64,
                          const ProgramHeader& header) {
  Writer w(kOutBuffer);
  w.options.form = form;
  w.options.qb64 = qb64;
  WriterReset(w);
  std::string text;
  OutAttachMemory(w.out, &text);
  ScrollWrite(w, &header, picture);
  OutFlush(w.out);
  return text;
}

// Where the screen differs from the picture's rows from `top` on (blank
// in 7 on 0 below its last row), "" where it shows exactly them.
std::string CompareRows(const ScreenState& screen, const Picture& picture, std::uint64_t top) {
  std::vector<PictureCell> cells(80);
  for (int r = 0; r < 25; ++r) {
    const std::uint64_t row = top + static_cast<std::uint64_t>(r);
    if (row < picture.rows) {
      PictureReadRow(picture, row, cells.data());
    } else {
      std::fill(cells.begin(), cells.end(), PictureCell{});
    }
    for (int c = 0; c < 80; ++c) {
      const PictureCell& want = cells[static_cast<std::size_t>(c)];
      if (screen.chars[r][c] != want.ch || screen.attrs[r][c] != want.attr) {
        return "top " + std::to_string(top) + ", screen row " + std::to_string(r + 1) +
               ", column " + std::to_string(c + 1) + ": " + std::to_string(screen.chars[r][c]) +
               "/" + std::to_string(screen.attrs[r][c]) + " where the picture has " +
               std::to_string(want.ch) + "/" + std::to_string(want.attr);
      }
    }
  }
  return "";
}

struct FormCase {
  const char* name;
  ProgramForm form;
  bool qb64;
};

constexpr FormCase kForms[] = {
    {"default", ProgramForm::kDefault, false},
    {"qb64", ProgramForm::kDefault, true},
    {"classic", ProgramForm::kClassic, false},
    {"gw", ProgramForm::kGw, false},
};

// A key and the top row it leads to from `top` in a picture whose last top is `last`.
std::uint64_t Moved(const std::string& key, std::uint64_t top, std::uint64_t last) {
  const auto clamp = [last](long long t) {
    return static_cast<std::uint64_t>(std::clamp<long long>(t, 0, static_cast<long long>(last)));
  };
  const auto t = static_cast<long long>(top);
  if (key == kUp) return clamp(t - 1);
  if (key == kDown) return clamp(t + 1);
  if (key == kPgUp) return clamp(t - 25);
  if (key == kPgDn) return clamp(t + 25);
  if (key == kHome) return 0;
  if (key == kEnd) return last;
  return top;  // any other key moves nothing
}

TEST(Scroll, KeysShowThePictureRowsAtEachOffsetInEveryForm) {
  const std::vector<std::string> keys = {kDown, kDown, kPgDn, "x", kUp,   kEnd,  kDown, kPgUp,
                                         kUp,   kHome, kUp,   kPgDn, kPgDn, kPgDn, kPgUp, kEsc};
  for (const int rows : {10, 25, 26, 100, 2000}) {
    Picture picture;
    MakePicture(picture, rows);
    for (const FormCase& form : kForms) {
      SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(rows) + " rows");
      Options options;
      options.form = form.form;
      const ScrollSize size = ScrollMeasure(options, picture);
      EXPECT_EQ(size.rows, static_cast<std::uint64_t>(rows));
      const std::string refused = ScrollFitError(options, size);
      // 2,000 rows are more than GW-BASIC's memory and a --classic module hold.
      if (rows == 2000 && form.form != ProgramForm::kDefault) {
        EXPECT_NE(refused.find("2000 rows"), std::string::npos) << refused;
        continue;
      }
      ASSERT_EQ(refused, "");
      const std::string program = ScrollProgram(picture, form.form, form.qb64, ProgramHeader{});
      for (const char c : program) {
        ASSERT_TRUE((c >= 32 && c <= 126) || c == '\r' || c == '\n')
            << "byte " << static_cast<int>(static_cast<unsigned char>(c));
      }
      const std::uint64_t last = rows > 25 ? static_cast<std::uint64_t>(rows - 25) : 0;
      std::uint64_t top = 0;
      std::vector<std::string> failures;
      int asked = 0;
      FlowScript script;
      script.keys = keys;
      if (rows <= 25) script.keys = {kDown};  // one screen: any key ends it
      script.onAsk = [&](int index, const ScreenState& screen) {
        ++asked;
        if (index >= 0) top = Moved(script.keys[static_cast<std::size_t>(index)], top, last);
        const std::string differs = CompareRows(screen, picture, top);
        if (!differs.empty()) failures.push_back("after key " + std::to_string(index) + ": " + differs);
      };
      FlowPlayed played;
      ASSERT_EQ(PlayFlow(program, script, played), "");
      EXPECT_EQ(played.keysTaken, script.keys.size());
      // Before the first key, after each, and the screen it ends with.
      EXPECT_EQ(asked, static_cast<int>(script.keys.size()) + 1);
      EXPECT_TRUE(failures.empty()) << failures.front();
      if (form.form == ProgramForm::kGw) {
        // Every line numbered, within 255 bytes.
        std::size_t start = 0;
        while (start < program.size()) {
          const std::size_t end = program.find("\r\n", start);
          ASSERT_NE(end, std::string::npos);
          EXPECT_LE(end + 2 - start, kClassicLineMax);
          EXPECT_TRUE(program[start] >= '1' && program[start] <= '9');
          start = end + 2;
        }
      }
    }
  }
}

TEST(Scroll, RowsPastTheIntegersRangeInTheDefaultForm) {
  // Rows numbered, no more: each decodes in a few steps.
  Picture picture;
  PictureReset(picture, 80, 25);
  std::uint8_t chars[80];
  std::uint8_t attrs[80];
  constexpr int kRows = 33000;
  for (int r = 0; r < kRows; ++r) {
    std::fill(std::begin(chars), std::end(chars), ' ');
    std::fill(std::begin(attrs), std::end(attrs), 7);
    const std::string number = std::to_string(r);
    for (std::size_t i = 0; i < number.size(); ++i) chars[i] = static_cast<std::uint8_t>(number[i]);
    PictureAppendRow(picture, chars, attrs);
  }
  const std::string program = ScrollProgram(picture, ProgramForm::kDefault, true, ProgramHeader{});
  EXPECT_NE(program.find("N& = 33000"), std::string::npos);
  FlowScript script;
  script.keys = {kEnd, kUp, kPgUp, kHome, kEsc};
  const std::uint64_t last = kRows - 25;
  const std::uint64_t tops[] = {0, last, last - 1, last - 26, 0, 0};
  std::vector<std::string> failures;
  script.onAsk = [&](int index, const ScreenState& screen) {
    const std::string differs = CompareRows(screen, picture, tops[index + 1]);
    if (!differs.empty()) failures.push_back(differs);
  };
  FlowPlayed played;
  ASSERT_EQ(PlayFlow(program, script, played), "");
  EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Scroll, QuitKeysEndWithTheScreenAsShown) {
  Picture picture;
  MakePicture(picture, 60);
  for (const std::string& quit : {kEsc, std::string("q"), std::string("Q")}) {
    const std::string program = ScrollProgram(picture, ProgramForm::kGw, false, ProgramHeader{});
    FlowScript script;
    script.keys = {kEnd, quit};
    ScreenState lastShown;
    script.onAsk = [&](int index, const ScreenState& screen) {
      if (index == 0) lastShown = screen;
    };
    FlowPlayed played;
    ASSERT_EQ(PlayFlow(program, script, played), "");
    EXPECT_EQ(played.keysTaken, 2u);
    EXPECT_EQ(CompareRows(played.screen, picture, 35), "");
    EXPECT_EQ(played.screen.chars, lastShown.chars);
  }
}

TEST(Scroll, IceBlinkAndPaletteAsInTheDrawnProgram) {
  Picture picture;
  MakePicture(picture, 40);
  picture.ice = true;
  picture.palette = true;
  // The screen's own colours but for colour 1, a pure red.
  const std::uint8_t usual[48] = {0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42,
                                  0,  42, 42, 21, 0,  42, 42, 42, 21, 21, 21, 21, 21, 63, 21, 63,
                                  21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
  std::copy(std::begin(usual), std::end(usual), picture.paletteRgb.begin());
  picture.paletteRgb[3] = 63;
  picture.paletteRgb[4] = 0;
  picture.paletteRgb[5] = 0;
  ProgramHeader header = ScrollHeaderOf(picture);
  header.credit = "' by J\x82r\x93me";
  header.title = "Caf\x82";
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string program = ScrollProgram(picture, form.form, form.qb64, header);
    for (const char c : program) ASSERT_TRUE((c >= 32 && c <= 126) || c == '\r' || c == '\n');
    EXPECT_NE(program.find("' by J?r?me"), std::string::npos);
    if (form.qb64) {
      EXPECT_NE(program.find("_TITLE \"Caf?\""), std::string::npos);
    }
    FlowScript script;
    script.keys = {kPgDn, kEsc};
    FlowPlayed played;
    ASSERT_EQ(PlayFlow(program, script, played), "");
    EXPECT_TRUE(played.blinkOff);
    EXPECT_EQ(CompareRows(played.screen, picture, 15), "");
    if (form.qb64) {
      EXPECT_EQ(played.rgbPalette[1], 0xFF0000);
      EXPECT_EQ(played.egaPalette[1], -1);
    } else {
      EXPECT_EQ(played.egaPalette[1], WriterEgaColor(63, 0, 0));
      EXPECT_EQ(played.rgbPalette[1], -1);
    }
    for (int i = 2; i < 16; ++i) EXPECT_EQ(played.egaPalette[i], -1) << i;
  }
}

TEST(Scroll, WithoutColourEveryRowIsIn7On0) {
  Picture picture;
  MakePicture(picture, 30);
  Writer w(kOutBuffer);
  w.options.allowColor = false;
  WriterReset(w);
  std::string program;
  OutAttachMemory(w.out, &program);
  const ProgramHeader header;
  ScrollWrite(w, &header, picture);
  OutFlush(w.out);
  EXPECT_EQ(program.find("%@"), std::string::npos);
  FlowScript script;
  script.keys = {kEnd, kEsc};
  FlowPlayed played;
  ASSERT_EQ(PlayFlow(program, script, played), "");
  std::vector<PictureCell> cells(80);
  for (int r = 0; r < 25; ++r) {
    PictureReadRow(picture, static_cast<std::uint64_t>(5 + r), cells.data());
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(played.screen.chars[r][c], cells[static_cast<std::size_t>(c)].ch);
      EXPECT_EQ(played.screen.attrs[r][c], 7);
    }
  }
}

TEST(Scroll, ClassicFormsRefuseWhatTheirBasicCannotHold) {
  // Rows of 80 different cells: each takes its full width in the program.
  Picture picture;
  PictureReset(picture, 80, 25);
  std::uint8_t chars[80];
  std::uint8_t attrs[80];
  for (int r = 0; r < 400; ++r) {
    for (int c = 0; c < 80; ++c) {
      chars[c] = static_cast<std::uint8_t>(0x80 + (c + r) % 100);
      attrs[c] = static_cast<std::uint8_t>(c % 2 == 0 ? 0x1E : 0x2F);
    }
    PictureAppendRow(picture, chars, attrs);
  }
  Options gw;
  gw.form = ProgramForm::kGw;
  const ScrollSize gwSize = ScrollMeasure(gw, picture);
  const std::string gwRefused = ScrollFitError(gw, gwSize);
  EXPECT_NE(gwRefused.find("400 rows"), std::string::npos) << gwRefused;
  EXPECT_NE(gwRefused.find(std::to_string(kGwProgramMax)), std::string::npos) << gwRefused;
  EXPECT_NE(gwRefused.find(std::to_string(gwSize.programBytes + gwSize.stringBytes)),
            std::string::npos);
  Options classic;
  classic.form = ProgramForm::kClassic;
  const std::string classicRefused = ScrollFitError(classic, ScrollMeasure(classic, picture));
  EXPECT_NE(classicRefused.find("49152"), std::string::npos) << classicRefused;
  Options modern;
  EXPECT_EQ(ScrollFitError(modern, ScrollMeasure(modern, picture)), "");
}

// A picture that scrolls the screen while it is drawn: 60 numbered lines.
std::string TallInput(int lines) {
  std::string input;
  for (int i = 0; i < lines; ++i) {
    input += "\x1b[" + std::to_string(31 + i % 7) + "mline " + std::to_string(i) + " \xdb\xdb\r\n";
  }
  return input;
}

TEST(Scroll, ConversionWritesTheProgramOfTheWholePicture) {
  const std::string input = TallInput(60);
  const auto conv = std::make_unique<Conversion>();
  Picture picture;
  std::string drawn;
  ConvertMemoryPicture(*conv, input, drawn, picture);
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    conv->options = Options{};
    conv->options.form = form.form;
    conv->options.qb64 = form.qb64;
    conv->options.scroll = true;
    std::string program;
    ConvertMemory(*conv, input, program);
    ASSERT_NE(program.find("DIM R$("), std::string::npos);
    FlowScript script;
    script.keys = {kEnd, kUp, kEsc};
    // 60 rows drawn: the last top is 35.
    ASSERT_EQ(PictureUsedRows(picture), 60u);
    script.onAsk = [&](int index, const ScreenState& screen) {
      const std::uint64_t top = index < 0 ? 0 : index == 0 ? 35 : 34;
      EXPECT_EQ(CompareRows(screen, picture, top), "") << "after key " << index;
    };
    FlowPlayed played;
    ASSERT_EQ(PlayFlow(program, script, played), "");
  }
}

TEST(Scroll, PcBasicShowsTheRowsTheKeysAskFor) {
  if (const std::string missing = PcBasicMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Picture picture;
  MakePicture(picture, 40);
  const std::string program = ScrollProgram(picture, ProgramForm::kGw, false, ProgramHeader{});
  struct KeyCase {
    std::string keys;  // as pcbasic's --keys takes them
    std::uint64_t top;
  };
  const KeyCase cases[] = {
      {"\\0P\\0P\\0P\\x1b", 3},
      {"\\0O\\0H\\0Hq", 13},
      {"\\0Q\\0I\\0P\\x1b", 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keys);
    PcBasicScreen screen;
    ASSERT_EQ(PcBasicRunKeys({{"PROG.BAS", program}}, c.keys, screen), "");
    ScreenState shown;
    ScreenReset(shown);
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        shown.chars[r][col] = screen.chars[r][col];
        shown.attrs[r][col] = screen.attrs[r][col];
      }
    }
    EXPECT_EQ(CompareRows(shown, picture, c.top), "");
  }
}

}  // namespace
