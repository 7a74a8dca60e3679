// A picture as one SUB of the user's own program: its names, its lines, and
// a host program that takes it in and calls it, played by the test player
// against the picture's own program.
#include "writer/sub.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "files/files.h"
#include "support/ansi_generator.h"
#include "support/player.h"
#include "support/sauce_fixture.h"
#include "writer/writer.h"

namespace {

TEST(SubTest, Names) {
  for (const char* name :
       {"TITLE", "Menu2", "a", "X1Y2", "FINAL", "PRINTER", "FOREVER", "ENDING"}) {
    EXPECT_TRUE(SubIsName(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{
           "", "1ST", "MY_PIC", "MY PIC", "PIC$", "PIC%", "PRINT", "print", "Color", "END", "SUB",
           "CHAIN", "LEFT", "FNDRAW", "fnx", std::string(41, 'A'), "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_FALSE(SubIsName(name)) << name;
  }
  EXPECT_TRUE(SubIsName(std::string(40, 'A')));
  struct Case {
    const char* file;
    const char* name;
  };
  const Case cases[] = {
      {"title.bas", "TITLE"},
      {"art/sub/Menu-2.bas", "MENU2"},
      {"01 intro.bas", "PIC01INTRO"},
      {"print.bas", "PRINT1"},
      {"fnord.bas", "PICFNORD"},
      {"---.bas", "PICTURE"},
      {".bas", "BAS"},
      {"a.b.bas", "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubNameFrom(c.file), c.name) << c.file;
    EXPECT_TRUE(SubIsName(SubNameFrom(c.file))) << c.file;
  }
  EXPECT_EQ(SubNameFrom(std::string(60, 'x') + ".bas"), std::string(40, 'X'));
}

struct Converted {
  std::string program;  // the whole program
  std::string sub;      // the same picture as a SUB
  bool ice = false;
};

Converted ConvertBoth(const std::string& input, ProgramForm form, bool allowMultiple,
                      bool allowColor, bool qb64 = false) {
  Converted both;
  for (const bool sub : {false, true}) {
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = form;
    conv->options.allowMultiple = allowMultiple;
    conv->options.allowColor = allowColor;
    conv->options.qb64 = qb64;
    conv->options.date = "01-01-2000";
    if (sub) conv->options.subName = "PIC";
    ConvertMemory(*conv, input, sub ? both.sub : both.program);
    both.ice = conv->header.ice;
  }
  return both;
}

constexpr std::string_view kHost =
    "' Shows the picture twice.\r\n"
    "DECLARE SUB PIC ()\r\n"
    "CALL PIC\r\n"
    "CALL PIC\r\n"
    "END\r\n"
    "'$INCLUDE: 'PIC.BAS'\r\n";

// The SUB is the program between SUB PIC and END SUB, line for line (the
// last line ended), but for the iCE switch, which uses no variable: a host
// that takes it in and calls it twice draws what the program draws.
TEST(SubTest, AHostCallingItTwiceDrawsTheProgramsPicture) {
  SauceFields flagged;
  flagged.flags = 1;
  flagged.title = "Night";
  std::string generated;
  for (std::uint32_t seed = 3; generated.size() < 20000; ++seed) generated += GenerateAnsi(seed);
  struct Case {
    const char* name;
    std::string input;
    bool qb64;
  };
  const Case cases[] = {
      {"generated", generated, false},
      {"nothing drawn", "", false},
      {"an iCE picture", "\x1b[5;44mbright\x1b[0m plain" + SauceBytes(flagged), false},
      {"an iCE picture with QB64's forms", "\x1b[5;44mbright" + SauceBytes(flagged), true},
  };
  for (const Case& c : cases) {
    for (const ProgramForm form : {ProgramForm::kDefault, ProgramForm::kClassic}) {
      for (const bool allowMultiple : {true, false}) {
        for (const bool allowColor : {true, false}) {
          if (c.qb64 && form != ProgramForm::kDefault) continue;
          SCOPED_TRACE(std::string(c.name) + (form == ProgramForm::kClassic ? " --classic" : "") +
                       (allowMultiple ? "" : " /L") + (allowColor ? "" : " /B"));
          const Converted both = ConvertBoth(c.input, form, allowMultiple, allowColor, c.qb64);
          std::string program = both.program;
          if (program.size() >= 2 && program.substr(program.size() - 2) != "\r\n")
            program += "\r\n";
          const std::string vga = "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4";
          if (both.ice && !c.qb64) {
            program.replace(program.find(vga), vga.size(),
                            "OUT &H3C0, &H30 + 0 * INP(&H3DA): OUT &H3C0, &H4");
          }
          // QB64's _TITLE names the host's window: a SUB leaves it out.
          if (const std::size_t title = program.find("_TITLE"); c.qb64) {
            program.erase(title, program.find("\r\n", title) + 2 - title);
          }
          EXPECT_EQ(both.sub, "SUB PIC\r\n" + program + "END SUB\r\n");
          EXPECT_EQ(both.sub.find("B%"), std::string::npos);
          EXPECT_TRUE(FileIsProgram(both.sub));

          PlayedProgram alone;
          ASSERT_EQ(PlayProgram(both.program, alone), "");
          PlayedProgram hosted;
          ASSERT_EQ(PlayProgram(kHost, hosted, PlayerFileList({{"PIC.BAS", both.sub}})), "");
          EXPECT_EQ(hosted.calls["PIC"], 2);
          EXPECT_EQ(hosted.blinkOff, alone.blinkOff);
          EXPECT_EQ(hosted.blinkOff, both.ice);
          EXPECT_EQ(hosted.screen.chars, alone.screen.chars);
          EXPECT_EQ(hosted.screen.attrs, alone.screen.attrs);
          EXPECT_EQ(hosted.screen.row, alone.screen.row);
          EXPECT_EQ(hosted.screen.col, alone.screen.col);
        }
      }
    }
  }
}

std::string ReadExample(const char* name) {
  std::ifstream file(std::string(MURALIX_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The example host program, with the two SUBs its comment says to write:
// it shows the title, then the menu, as their own programs draw them.
TEST(SubTest, TheExampleHostProgram) {
  const std::string host = ReadExample("host.bas");
  ASSERT_FALSE(host.empty());
  std::vector<std::pair<std::string, std::string>> files;
  std::string menuProgram;
  for (const auto& [picture, name] : std::vector<std::pair<const char*, const char*>>{
           {"example.ans", "TITLE"}, {"menu.ans", "MENU"}}) {
    const auto conv = std::make_unique<Conversion>();
    conv->options.subName = name;
    std::string sub;
    ConvertMemory(*conv, ReadExample(picture), sub);
    files.emplace_back(std::string(name) + ".BAS", sub);
    if (std::string_view(name) == "MENU") {
      conv->options.subName.clear();
      ConvertMemory(*conv, ReadExample(picture), menuProgram);
    }
  }
  PlayedProgram hosted;
  ASSERT_EQ(PlayProgram(host, hosted, PlayerFileList(files)), "");
  EXPECT_EQ(hosted.calls["TITLE"], 1);
  EXPECT_EQ(hosted.calls["MENU"], 1);
  PlayedProgram menu;
  ASSERT_EQ(PlayProgram(menuProgram, menu), "");
  EXPECT_EQ(hosted.screen.chars, menu.screen.chars);
  EXPECT_EQ(hosted.screen.attrs, menu.screen.attrs);
}

TEST(SubTest, PlayerRefusesWhatAHostMayNotDo) {
  const Converted both = ConvertBoth("Hi", ProgramForm::kDefault, true, true);
  struct Case {
    std::string host;
    const char* message;
  };
  const Case cases[] = {
      {"CALL NONE\r\n", "no SUB NONE"},
      {"'$INCLUDE: 'NONE.BAS'\r\n", "no file NONE.BAS to include"},
      {"'$INCLUDE: 'PIC.BAS\r\n", "'$INCLUDE: needs a file name"},
      {"SUB A\r\nSUB B\r\nEND SUB\r\nEND SUB\r\n", "a SUB inside a SUB"},
      {"SUB A\r\nPRINT \"a\";\r\n", "SUB A without END SUB"},
      {"END SUB\r\n", "END SUB without a SUB"},
      {"SUB A: PRINT \"a\";\r\nEND SUB\r\n", "SUB not alone on its line"},
      {"'$INCLUDE: 'PIC.BAS'\r\n'$INCLUDE: 'PIC.BAS'\r\n", "a second SUB PIC"},
      {"CHAIN \"PIC.BAS\"\r\nCLS\r\n", "lines follow the CHAIN"},
      {"CHAIN \"NEXT.BAS\"\r\n", "CHAIN to NEXT.BAS, which is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    PlayedProgram played;
    const std::string message =
        PlayProgram(c.host, played, PlayerFileList({{"PIC.BAS", both.sub}}));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
