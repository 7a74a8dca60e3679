// The classic program forms: what --classic and --gw write, line by line.
// Whether the programs draw the picture is checked by the round trip (the
// test player, --classic) and on PC-BASIC (--gw, pcbasic_test.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/version.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "support/ansi_generator.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "writer/writer.h"

namespace {

using namespace std::string_literals;

struct Converted {
  std::string program;
  std::string note;  // the note on the limits after the conversion
};

// The note on the limits a program breaks, whichever kind its form gives.
std::string LimitNote(const Writer& w) { return WriterAdviceNote(w) + WriterLimitNote(w); }

Converted Convert(std::string_view input, ProgramForm form, bool allowMultiple = true) {
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = form;
  conv->options.allowMultiple = allowMultiple;
  Converted result;
  conv->options.date = "01-01-2000";
  ConvertMemory(*conv, input, result.program);
  result.note = LimitNote(*conv);
  return result;
}

// The program's lines after the header, each without its CR LF.
std::vector<std::string> Body(const std::string& program) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < program.size()) {
    std::size_t end = program.find("\r\n", pos);
    if (end == std::string::npos) end = program.size();
    lines.push_back(program.substr(pos, end - pos));
    pos = end + 2;
  }
  return std::vector<std::string>(lines.begin() + std::min<std::size_t>(5, lines.size()),
                                  lines.end());
}

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ClassicTest, HeadersAndLineNumbers) {
  const std::string by = "by MURALIX v" + std::string(kVersion);
  EXPECT_EQ(Convert("Hi", ProgramForm::kGw).program,
            "10 ' This BASIC program was created on 01-01-2000 " + by +
                "\r\n"
                "20 ' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
                "30 ' Run it with GW-BASIC, BASICA or PC-BASIC.\r\n"
                "40 '\r\n"
                "50 KEY OFF: COLOR 7, 0: CLS\r\n"
                "60 COLOR  7: PRINT \"Hi\";\r\n");
  // --classic: the default header, and a line end after the last line.
  const std::string header = Convert("", ProgramForm::kDefault).program;
  EXPECT_EQ(Convert("Hi", ProgramForm::kClassic).program, header + "COLOR  7: PRINT \"Hi\";\r\n");
  // Packing as in the default form; one statement a line with /L.
  EXPECT_EQ(Body(Convert("\x1b[1;31mA\x1b[5;5HB", ProgramForm::kGw).program),
            (std::vector<std::string>{"60 COLOR  12: PRINT \"A\";: LOCATE 5, 5: PRINT \"B\";"}));
  EXPECT_EQ(Body(Convert("\x1b[1;31mA\x1b[5;5HB", ProgramForm::kGw, false).program),
            (std::vector<std::string>{"60 COLOR  12", "70 PRINT \"A\";", "80 LOCATE 5, 5",
                                      "90 PRINT \"B\";"}));
}

TEST(ClassicTest, JoinsControlBytesQuotesAndDel) {
  struct Case {
    std::string input;
    const char* print;  // the PRINT statement in both classic forms
  };
  const Case cases[] = {
      {"a\001b", "PRINT \"a\" + CHR$(1) + \"b\";"},
      {"\x00"s, "PRINT \"\" + CHR$(0) + \"\";"},
      {"\t!", "PRINT \"\" + CHR$(9) + \"!\";"},
      {"x\x7f", "PRINT \"x\" + CHR$(127) + \"\";"},
      {"say \"no\"", "PRINT \"say \" + CHR$(34) + \"no\" + CHR$(34) + \"\";"},
      {"\x10\x1e\x1f", "PRINT \"\" + CHR$(16) + \"\" + CHR$(30) + \"\" + CHR$(31) + \"\";"},
      {"\xdb\xb0", "PRINT \"\xdb\xb0\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.print);
    for (ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
      const std::vector<std::string> body = Body(Convert(c.input, form).program);
      ASSERT_EQ(body.size(), 1u);
      EXPECT_EQ(body[0].substr(body[0].find("PRINT")), c.print);
    }
  }
  // The default form keeps the bytes as they are.
  const std::string raw = Convert("a\001b", ProgramForm::kDefault).program;
  EXPECT_NE(raw.find("PRINT \"a\001b\";"), std::string::npos);
}

TEST(ClassicTest, LongTextBecomesSeveralPrintsWithinTheLine) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t prints;  // PRINT statements at least
  };
  std::string text;
  for (int i = 0; i < 700; ++i) text += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"a long stretch of same-colour text", text, 3},
      {"quotes, sixteen bytes each", std::string(100, '"'), 7},
      {"control glyphs between text", std::string(60, '\x01') + text.substr(0, 200), 4},
      {"forty line feeds from column 70", "\x1b[10;70H\x1b[40E", 3},
      // 17 bytes each in a literal: 34,000 bytes, past a text's bound, were
      // they one PRINT; each PRINT keeps to its line (and the program to the
      // budget of one --classic program).
      {"a long run of three-digit joins", std::string(2000, '\x7f'), 2000 * 17 / 244},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool allowMultiple : {true, false}) {
      for (ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
        const Converted converted = Convert(c.input, form, allowMultiple);
        EXPECT_GE(Count(converted.program, "PRINT \""), c.prints);
        EXPECT_EQ(converted.note, "");
        PlayedProgram played;
        ASSERT_EQ(PlayProgram(converted.program, played), "");
        EXPECT_EQ(ProgramFormFault(played, form), "");
      }
      // The test player runs QBasic's rules: the --classic pieces draw the
      // converter's picture there.
      EXPECT_EQ(CheckRoundTrip(c.input, allowMultiple, true, ProgramForm::kClassic).mismatch, "");
    }
  }
}

TEST(ClassicTest, GwFormsWhereGwBasicDrawsDifferently) {
  const std::string row(80, '=');
  struct Case {
    const char* name;
    std::string input;
    const char* gw;  // in the --gw program, where --classic has no such text
  };
  const Case cases[] = {
      {"LOCATE to column 80 after a character in column 80", row + "\x1b[2;80H\xdb",
       "LOCATE, 79: LOCATE 2, 80: PRINT \"\xdb\";"},
      {"a line feed from the pending position", row + "\n",
       "LOCATE 2, 1: PRINT \"\" + CHR$(10) + \"\";"},
      {"line feeds that do not fit the row", "\x1b[3;78H\x1b[4E",
       "PRINT \"\" + CHR$(10) + \"\" + CHR$(10) + \"\" + CHR$(10) + \"\" + CHR$(10) + \"\" + "
       "CHR$(10) + \"\";"},
      {"line feeds that do not fit row 25", "\x1b[25;79H\x1b[3E",
       "PRINT \"\" + CHR$(10) + \"\" + CHR$(10) + \"\" + CHR$(10) + \"\" + CHR$(10) + \"\";"},
      {"a wrap from column 80 of row 25", "\x1b[25;75HABCDEFGHIJ",
       "PRINT \"ABCDEF\";: PRINT \"\" + CHR$(10) + \"GHIJ\";"},
      {"a tab from the pending position on row 24", "\x1b[24;1H" + row + "\t",
       "PRINT \"\" + CHR$(10) + \"\" + CHR$(9) + \"\";"},
      {"cursor up and down on row 25 are left out", "\x1b[25;5HA\036\037B", "PRINT \"AB\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gw = Convert(c.input, ProgramForm::kGw).program;
    const std::string classic = Convert(c.input, ProgramForm::kClassic).program;
    EXPECT_NE(gw.find(c.gw), std::string::npos) << gw;
    EXPECT_EQ(classic.find(c.gw), std::string::npos) << classic;
  }
  // A character from the pending position wraps on GW-BASIC as on the
  // console: no extra statement there.
  const std::string last = Body(Convert(row + "\x1b[31mX", ProgramForm::kGw).program).back();
  EXPECT_EQ(last.substr(last.find(' ') + 1), "COLOR  4: PRINT \"X\";");
}

TEST(ClassicTest, NotesOnLimits) {
  // A picture of many short stretches in changing colours: too many lines
  // for GW-BASIC.
  std::string many;
  for (int i = 0; i < 6000; ++i) many += "\x1b[" + std::to_string(31 + i % 7) + "m" + "ab";
  struct Case {
    const char* name;
    ProgramForm form;
    std::string input;
    const char* note;  // a part of the note; "" for no note
  };
  const Case cases[] = {
      {"a small default program", ProgramForm::kDefault, "Hi", ""},
      {"a default line over 255 bytes", ProgramForm::kDefault, std::string(300, 'x'),
       "a line of 311 bytes (QBasic and GW-BASIC take 255); --classic keeps within"},
      {"a NUL in a default literal", ProgramForm::kDefault, "a\x00"s,
       "the program has NUL, CR or Ctrl-Z bytes inside string literals, which QBasic, QuickBASIC "
       "and GW-BASIC cannot load; --classic keeps within"},
      // Control glyphs, TAB and DEL load as they are.
      {"other control bytes in a default literal", ProgramForm::kDefault, "a\x01\t\x07\x7f", ""},
      {"both", ProgramForm::kDefault, std::string(300, 'x') + "\x00"s, " and NUL, CR or Ctrl-Z"},
      {"--classic splits what the default form cannot", ProgramForm::kClassic,
       std::string(300, 'x') + "\x07", ""},
      {"--gw within GW-BASIC's memory", ProgramForm::kGw, std::string(300, 'x'), ""},
      {"--gw too large", ProgramForm::kGw, many, "bytes in GW-BASIC, which loads about 59500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string note = Convert(c.input, c.form).note;
    if (*c.note == '\0') {
      EXPECT_EQ(note, "");
    } else {
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
  }
}

TEST(ClassicTest, NotesAgreeOverThreads) {
  // Short lines of colours, and in the middle, far from the start, a line of
  // 300 bytes and a NUL: workers see them, the main thread must not lose them.
  std::string part;
  for (int i = 0; i < 40; ++i) part += "\x1b[" + std::to_string(31 + i % 7) + "m" + "ab\r\n";
  std::string input;
  while (input.size() < 100000) input += part;
  input += std::string(300, 'x') + "\x00"s;
  while (input.size() < 200000) input += part;
  ParallelPlan plan;
  plan.workers = 3;
  plan.chunk = 8 << 10;
  plan.lookback = 1 << 10;
  plan.step = 1 << 10;
  const auto one = std::make_unique<Conversion>();
  const auto many = std::make_unique<Conversion>();
  std::string oneOutput;
  std::string manyOutput;
  one->options.date = "01-01-2000";
  ConvertMemory(*one, input, oneOutput);
  many->options.date = "01-01-2000";
  const ParallelRun run = ConvertMemoryParallel(*many, input, manyOutput, plan);
  EXPECT_GT(run.taken, 0u);
  EXPECT_EQ(manyOutput, oneOutput);
  EXPECT_NE(LimitNote(*one).find("a line of 3"), std::string::npos)
      << LimitNote(*one);
  EXPECT_NE(LimitNote(*one).find(" and NUL, CR or Ctrl-Z bytes"), std::string::npos);
  EXPECT_EQ(LimitNote(*many), LimitNote(*one));
}

TEST(ClassicTest, NotesOverThreadsCountOnlyTheOutputTaken) {
  // A worker converts the bytes before its chunk, and the chunk up to the
  // point where its state agrees, from a guess: the lines it places there
  // are not the program's, and must not reach the note.
  ParallelPlan plan;
  plan.workers = 3;
  plan.chunk = 6 << 10;
  plan.lookback = 2 << 10;
  plan.step = 512;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::string input;
    for (std::uint32_t k = 0; input.size() < 300000; ++k) input += GenerateAnsi(seed * 100 + k);
    for (const bool color : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (color ? "" : " /B"));
      const auto one = std::make_unique<Conversion>();
      const auto many = std::make_unique<Conversion>();
      one->options.allowColor = many->options.allowColor = color;
      std::string oneOutput;
      std::string manyOutput;
      one->options.date = "01-01-2000";
      ConvertMemory(*one, input, oneOutput);
      many->options.date = "01-01-2000";
      ConvertMemoryParallel(*many, input, manyOutput, plan);
      ASSERT_EQ(manyOutput, oneOutput);
      EXPECT_EQ(many->writer.classic.longestLine, one->writer.classic.longestLine);
      EXPECT_EQ(LimitNote(*many), LimitNote(*one));
    }
  }
}

}  // namespace
