// Programs in parts: the names of the parts, the budget each keeps, where a
// part may end, the notes, and the bound on the parts a picture can need.
// The parts are played in turn by the test player (--classic) here, and run
// on PC-BASIC (--gw) in pcbasic_test.cpp.
#include "writer/chain.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/shown.h"
#include "common/text.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "files/files.h"
#include "support/ansi_generator.h"
#include "support/player.h"
#include "support/round_trip.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

TEST(ChainTest, PartNames) {
  struct Case {
    const char* program;
    std::size_t part;
    const char* name;
  };
  const Case cases[] = {
      {"PICTURE.BAS", 2, "PICTURE.B01"},
      {"PICTURE.BAS", 3, "PICTURE.B02"},
      {"picture.bas", 2, "PICTURE.B01"},  // a DOS name in either case: upper case
      {"LOGO0001.BAS", 2, "LOGO0001.B01"},  // never LOGO0002.BAS, another picture's program
      {"PICTURE.BAS", 100, "PICTURE.B99"},
      {"PICTURE.BAS", 101, "PICTURE.C00"},
      {"PICTURE.BAS", 2500, "PICTURE.Z99"},
      {"PICTURE.BAS", 2501, "PICTURE.000"},  // then digits and letters
      {"PICTURE.BAS", 2511, "PICTURE.00A"},
      {"PICTURE.BAS", 15460, "PICTURE.9ZZ"},  // the last
      {"PICTURE.BAS", 15461, ""},
      {"PICTURE", 2, "PICTURE.B01"},  // no extension: one of the part's
      {"Pic.Gw", 2, "PIC.B01"},
      {"PICTURE.B01", 2, "PICTURE.B02"},  // its own name passed over
      {"picture.b01", 3, "PICTURE.B03"},
      {"PICTURE.B02", 2, "PICTURE.B01"},
      {"PICTURE.B02", 3, "PICTURE.B03"},
      {"my picture.bas", 2, "my picture.b01"},  // no DOS name: the stem whole, the case kept
      {"My Picture.BAS", 2, "My Picture.B01"},
      {"long-picture-name.bas", 11, "long-picture-name.b10"},
      {".hidden", 2, ".hidden.B01"},
      {"a.b.bas", 2, "a.b.b01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " part " + std::to_string(c.part));
    EXPECT_EQ(ChainPartName(c.program, c.part), c.name);
  }
}

// However many parts: every name new, none the program's own, a DOS name
// for a program with one, and the names one at a time those of ChainPartName.
TEST(ChainTest, PartNamesNeverRepeat) {
  struct Case {
    const char* program;
    bool ownNameIsAPart;  // one number is passed over
  };
  for (const Case c : {Case{"PICTURE.BAS", false}, Case{"PICT1234.BAS", false},
                       Case{"PICTURE.C05", true}, Case{"12345678.BAS", false},
                       Case{"picture.00a", true}, Case{"A.BAS", false},
                       Case{"picture two.bas", false}}) {
    const std::string program = c.program;
    SCOPED_TRACE(program);
    std::set<std::string> seen = {TextUpper(program)};
    std::size_t number = 0;
    std::size_t parts = 1;
    for (;;) {
      number = ChainNextNumber(program, number);
      const std::string name = ChainNumberedName(program, number);
      if (name.empty()) break;
      ++parts;
      // Never a program's extension: no part has another picture's name.
      ASSERT_FALSE(name.ends_with(".BAS") || name.ends_with(".bas")) << name;
      ASSERT_TRUE(seen.insert(TextUpper(name)).second) << "part " << parts << ": " << name;
      ASSERT_EQ(ChainIsDosName(name), ChainIsDosName(program)) << name;
      if (parts == 2 || parts == 101 || parts == 1111 || parts == 3000) {
        ASSERT_EQ(ChainPartName(program, parts), name);
      }
    }
    EXPECT_EQ(parts, kChainPartsMost - (c.ownNameIsAPart ? 1 : 0));
  }
}

TEST(ChainTest, DosNames) {
  for (const char* name :
       {"PICTURE.BAS", "picture.bas", "A", "A.B", "12345678.123", "$~!#%&'(.){}", "-_@^`.{}~"}) {
    EXPECT_TRUE(ChainIsDosName(name)) << name;
  }
  for (const char* name :
       {"", ".BAS", "PICTURE.", "PICTURES1.BAS", "PIC.BASI", "A.B.C", "MY PIC.BAS", "PIC\".BAS",
        "PIC+1.BAS", "PIC*.BAS", "\xc3\xa9.BAS", "PIC\x01.BAS"}) {
    EXPECT_FALSE(ChainIsDosName(name)) << name;
  }
}

// A picture far larger than a part: generated streams one after another.
std::string LargePicture(std::size_t bytes, std::uint32_t seed) {
  std::string input;
  while (input.size() < bytes) input += GenerateAnsi(seed++);
  return input;
}

// Every part of a chained --classic program within its budget, ending with
// the CHAIN to the next, beginning as every program does, and all of them
// played in turn drawing the converter's picture.
TEST(ChainTest, PartsKeepWithinTheBudgetAndDrawThePicture) {
  const std::string input = LargePicture(60000, 7);
  for (const std::size_t budget : {3000u, 12000u}) {
    for (const bool allowMultiple : {true, false}) {
      for (const bool allowColor : {true, false}) {
        SCOPED_TRACE("budget " + std::to_string(budget) + (allowMultiple ? "" : " /L") +
                     (allowColor ? "" : " /B"));
        const RoundTrip trip =
            CheckChainedRoundTrip(input, allowMultiple, allowColor, ProgramForm::kClassic, budget);
        ASSERT_TRUE(trip.converted) << trip.failure;
        EXPECT_EQ(trip.mismatch, "");
        EXPECT_GT(trip.parts.size(), 3u);
        for (std::size_t i = 0; i < trip.parts.size(); ++i) {
          SCOPED_TRACE(trip.names[i]);
          const std::string& part = trip.parts[i];
          EXPECT_LE(part.size(), budget);
          EXPECT_TRUE(FileIsProgram(part));
          const std::string chain =
              i + 1 < trip.parts.size() ? "CHAIN \"" + trip.names[i + 1] + "\"\r\n" : "";
          EXPECT_EQ(part.find("CHAIN"),
                    chain.empty() ? std::string::npos : part.size() - chain.size());
        }
      }
    }
  }
}

// Each part after the first begins by setting the colour the part before
// left, for a runtime that does not keep it through CHAIN: played so, each
// part from COLOR 7, 0, the parts still draw the converter's picture (a part
// that relied on CHAIN for its colour would draw in grey). In both classic
// forms, cut at many places.
TEST(ChainTest, EveryPartBeginsWithItsColour) {
  int chained = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string input = GenerateAnsi(seed) + GenerateAnsi(seed + 1000);
    for (const ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
      for (const bool allowMultiple : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (form == ProgramForm::kGw ? " --gw" : "") +
                     (allowMultiple ? "" : " /L"));
        Options options;
        options.form = form;
        options.allowMultiple = allowMultiple;
        // The test player does not model every GW-BASIC rule: --gw cases
        // it cannot play even with the colour kept are left to PC-BASIC.
        if (CheckChainedRoundTrip(input, options, 900 + seed * 7).mismatch != "") continue;
        const RoundTrip trip = CheckChainedRoundTrip(input, options, 900 + seed * 7, true);
        if (!trip.converted) continue;
        EXPECT_EQ(trip.mismatch, "");
        chained += trip.parts.size() > 2 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(chained, 100);
}

// Converts `input` into parts held in memory, the first in `parts` (made
// here) and the others attached by `next` with `context`, each part at most
// `budget` bytes.
ConversionResult ConvertToParts(Conversion& conv, const std::string& input, const std::string& name,
                                decltype(ChainOutput::next) next, void* context,
                                std::size_t budget, std::deque<std::string>& parts) {
  parts.emplace_back();
  ChainOutput chain;
  chain.name = name;
  chain.next = next;
  chain.context = context;
  chain.budget = budget;
  ConversionSource source;
  source.bytes = input;
  ConversionTarget target;
  target.memory = &parts.front();
  target.chain = &chain;
  return Convert(conv, source, target);
}

// The room a part keeps for the CHAIN that ends it is exactly what that
// CHAIN takes (joined to the last line, or on a line of its own after the
// line end of the one before): a room too small would let a part pass its
// budget, one too large waste it. Read from the writer as each part ends.
struct ChainRoomProbe {
  Conversion* conv = nullptr;
  std::deque<std::string> parts;
  std::vector<std::size_t> rooms;
};

void ChainRoomNext(void* context, OutState& out, std::size_t, const std::string&) {
  ChainRoomProbe& probe = *static_cast<ChainRoomProbe*>(context);
  probe.rooms.push_back(probe.conv->writer.classic.part.chainRoom);
  OutFlush(out);
  probe.parts.emplace_back();
  OutAttachMemory(out, &probe.parts.back());
}

TEST(ChainTest, TheRoomKeptForChainIsWhatItTakes) {
  const std::string input = LargePicture(60000, 7);
  for (const char* name : {"PICTURE.BAS", "my long picture name.bas"}) {
    for (const bool allowMultiple : {true, false}) {
      SCOPED_TRACE(std::string(name) + (allowMultiple ? "" : " /L"));
      const auto conv = std::make_unique<Conversion>();
      conv->options.form = ProgramForm::kClassic;
      conv->options.allowMultiple = allowMultiple;
      ChainRoomProbe probe;
      probe.conv = conv.get();
      constexpr std::size_t kBudget = 3000;
      const ConversionResult result =
          ConvertToParts(*conv, input, name, ChainRoomNext, &probe, kBudget, probe.parts);
      ASSERT_FALSE(result.failure);
      ASSERT_GT(probe.parts.size(), 5u);
      ASSERT_EQ(probe.rooms.size(), probe.parts.size() - 1);
      for (std::size_t i = 0; i + 1 < probe.parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i + 1));
        const std::string& part = probe.parts[i];
        // The CHAIN joins the last line (": CHAIN ...") or takes one of its
        // own (the line before ended first): either way it adds its
        // separator, itself and the line end.
        const std::string statement = "CHAIN \"" + ChainPartName(name, i + 2) + "\"\r\n";
        ASSERT_TRUE(part.ends_with(statement));
        const std::string_view before(part.data(), part.size() - statement.size());
        ASSERT_TRUE(before.ends_with(": ") || before.ends_with("\r\n"));
        EXPECT_EQ(probe.rooms[i], 2 + statement.size());
        EXPECT_LE(part.size(), kBudget);
      }
    }
  }
}

// Past the last name a part can have, the program ends with a failure
// rather than a CHAIN to no name; the owner of the output is asked for the
// part with an empty name first, so that it can say why.
struct LastNameProbe {
  std::deque<std::string> parts;
  bool askedForNoName = false;
};

void LastNameNext(void* context, OutState& out, std::size_t, const std::string& name) {
  LastNameProbe& probe = *static_cast<LastNameProbe*>(context);
  if (name.empty()) {
    probe.askedForNoName = true;
    return;
  }
  OutFlush(out);
  probe.parts.emplace_back();
  OutAttachMemory(out, &probe.parts.back());
}

TEST(ChainTest, TheLastNameEndsTheProgram) {
  std::string input;
  for (std::size_t i = 0; i < kChainPartsMost + 100; ++i) {
    input += "\x1b[" + std::to_string(31 + i % 7) + "mxy";
  }
  const auto conv = std::make_unique<Conversion>();
  conv->options.form = ProgramForm::kClassic;
  conv->options.allowMultiple = false;
  LastNameProbe probe;
  const ConversionResult result =
      ConvertToParts(*conv, input, "PICTURE.BAS", LastNameNext, &probe, 50, probe.parts);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->code, FailureCode::kPathFileAccessError);
  EXPECT_TRUE(probe.askedForNoName);
  ASSERT_EQ(probe.parts.size(), kChainPartsMost);
  EXPECT_NE(probe.parts[kChainPartsMost - 2].find("CHAIN \"PICTURE.9ZZ\""), std::string::npos);
  EXPECT_EQ(probe.parts.back().find("CHAIN"), std::string::npos);
}

// Many small parts of many generated pictures: a part ends at every kind
// of place a picture leaves the program in, and the parts played in turn
// draw the converter's picture.
TEST(ChainTest, GeneratedPicturesInSmallParts) {
  int chained = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    const std::string input = GenerateAnsi(seed) + GenerateAnsi(seed + 1000);
    for (const bool allowMultiple : {true, false}) {
      for (const bool allowColor : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (allowMultiple ? "" : " /L") +
                     (allowColor ? "" : " /B"));
        const RoundTrip trip = CheckChainedRoundTrip(input, allowMultiple, allowColor,
                                                     ProgramForm::kClassic, 900 + seed * 7);
        if (!trip.converted) continue;
        EXPECT_EQ(trip.mismatch, "");
        chained += trip.parts.size() > 1 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(chained, 400);
}

// The string a CHAIN statement's expression stands for: its quoted pieces
// and CHR$(n) joined with "+"; "?" where it is anything else.
std::string ChainTarget(std::string_view statement) {
  std::string target;
  std::size_t i = statement.find("CHAIN ");
  if (i == std::string_view::npos) return "?";
  i += 6;
  while (i < statement.size()) {
    if (statement[i] == '"') {
      const std::size_t close = statement.find('"', i + 1);
      if (close == std::string_view::npos) return "?";
      target += statement.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (statement.substr(i, 5) == "CHR$(") {
      const std::size_t close = statement.find(')', i);
      if (close == std::string_view::npos) return "?";
      target += static_cast<char>(std::stoi(std::string(statement.substr(i + 5, close - i - 5))));
      i = close + 1;
    } else if (statement.substr(i, 3) == " + ") {
      i += 3;
    } else {
      return "?";
    }
  }
  return target;
}

// A program named with bytes that could steer a terminal (C0 and C1
// controls, a direction control, bytes past ASCII): every part is printable
// ASCII throughout, and each CHAIN still names the next part's very bytes.
TEST(ChainTest, NamesInProgramTextArePrintableAscii) {
  std::string input;
  for (int i = 0; i < 400; ++i) input += "\x1b[" + std::to_string(31 + i % 7) + "mab\"cd";
  for (const ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
    for (const std::string name : {"pic\x9b" "2J.bas", "pic\xc2\x9b" "2J.bas",
                                   "pic\xe2\x80\xae" "sab.bas", "\x1b]0;x\a\"q.bas", "caf\xc3\xa9.bas"}) {
      SCOPED_TRACE(ShownName(name) + (form == ProgramForm::kGw ? " --gw" : " --classic"));
      const auto conv = std::make_unique<Conversion>();
      conv->options.form = form;
      std::vector<std::string> parts;
      ConvertMemoryChained(*conv, input, name, parts, 600);
      ASSERT_GT(parts.size(), 2u);
      for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i + 1));
        const std::string& part = parts[i];
        for (std::size_t k = 0; k < part.size(); ++k) {
          const auto b = static_cast<unsigned char>(part[k]);
          const bool lineEnd = part.compare(k, 2, "\r\n") == 0 || (k > 0 && part[k - 1] == '\r' && b == '\n');
          ASSERT_TRUE((b >= 0x20 && b < 0x7F) || lineEnd) << "byte " << k << " is " << int{b};
        }
        if (i > 0) {
          EXPECT_NE(part.find(" of a program in parts: run " + ShownAsciiName(name) + ","),
                    std::string::npos);
        }
        if (i + 1 == parts.size()) {
          EXPECT_EQ(part.find("CHAIN "), std::string::npos);
          continue;
        }
        const std::size_t chain = part.rfind("CHAIN ");
        ASSERT_NE(chain, std::string::npos);
        const std::size_t end = part.find("\r\n", chain);
        EXPECT_EQ(ChainTarget(std::string_view(part).substr(chain, end - chain)),
                  ChainPartName(name, i + 2));
      }
      // Played in turn, each CHAIN finding its part by those bytes, the
      // parts draw the picture.
      std::vector<std::pair<std::string, std::string>> files;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        files.emplace_back(i == 0 ? name : ChainPartName(name, i + 1), parts[i]);
      }
      EXPECT_EQ(CompareProgram(conv->screen, parts[0], true, true, form, PlayerFileList(files)),
                "");
    }
  }
}

// A budget smaller than a part's start and its longest statements: every
// part still holds one statement of the picture at least, so the chain
// ends, a part a statement or so.
TEST(ChainTest, ABudgetTooSmallStillEnds) {
  std::string input = "\x1b[2J";
  for (int i = 0; i < 40; ++i)
    input += "\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(200, 'x');
  for (const ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
    SCOPED_TRACE(form == ProgramForm::kGw ? "--gw" : "--classic");
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = form;
    std::vector<std::string> parts;
    ConvertMemoryChained(*conv, input, "PICTURE.BAS", parts, 50);
    // About a hundred statements (forty colours, their text cut at the rows'
    // ends): a part each, not more.
    EXPECT_GT(parts.size(), 40u);
    EXPECT_LT(parts.size(), 150u);
  }
  const RoundTrip trip = CheckChainedRoundTrip(input, true, true, ProgramForm::kClassic, 50);
  EXPECT_EQ(trip.mismatch, "");
}

// The bound the batch and the single-file command put on the parts a
// picture can need holds for the pictures that make the most program per
// byte, in both classic forms and both packings.
TEST(ChainTest, ProgramBytesPerPictureByteStayWithinTheBound) {
  const auto times = [](std::string_view piece, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += piece;
    return text;
  };
  const std::string row(80, '#');
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"carriage returns", times("\r", 4000)},
      {"a letter and a carriage return", times("x\r", 3000)},
      {"control glyphs", times("\x01\x02\x7f", 2000)},
      {"quotes", times("\"", 4000)},
      {"line feeds", times("\n", 4000)},
      {"a letter and a line feed", times("x\n", 3000)},
      {"cursor up and down", times("\x1b[A\x1b[B", 2000)},
      {"home", times("\x1b[H", 3000)},
      {"colours flipping", times("x\x1b[1mx\x1b[0m", 2000)},
      {"blinking and bright backgrounds", times("\x1b[5;44mx\x1b[0;1;31mx", 1500)},
      {"tabs", times("\t", 4000)},
      {"clears", times("\x1b[2J", 3000)},
      {"column 80 after a full row", times(row + "\x1b[80G", 200)},
      {"row 25 past column 80", times("\x1b[25;79HABC", 1500)},
      {"generated", GenerateAnsi(5) + GenerateAnsi(6) + GenerateAnsi(7)},
  };
  for (const Case& c : cases) {
    for (const ProgramForm form : {ProgramForm::kClassic, ProgramForm::kGw}) {
      for (const bool allowMultiple : {true, false}) {
        for (const bool allowColor : {true, false}) {
          SCOPED_TRACE(std::string(c.name) + (form == ProgramForm::kGw ? " --gw" : " --classic") +
                       (allowMultiple ? "" : " /L") + (allowColor ? "" : " /B"));
          const auto conv = std::make_unique<Conversion>();
          conv->options.form = form;
          conv->options.allowMultiple = allowMultiple;
          conv->options.allowColor = allowColor;
          std::string program;
          ConvertMemory(*conv, c.input, program);
          // Without a chain the one part holds the whole program.
          const std::size_t bytes =
              form == ProgramForm::kGw ? conv->writer.classic.gwBytes : program.size();
          EXPECT_LE(bytes, 1024 + kChainBytesPerInput * c.input.size());
        }
      }
    }
  }
  // The bound in parts: one for a picture too small to fill one.
  Options options;
  options.form = ProgramForm::kGw;
  EXPECT_EQ(ChainPartsBound(options, 0), 1u);
  EXPECT_EQ(ChainPartsBound(options, 1000), 1u);
  EXPECT_GE(ChainPartsBound(options, 100000), 100000 * kChainBytesPerInput / 59500 + 1);
  // However large a size a pack's listing gives, the names a batch checks
  // beforehand stay a thousand.
  EXPECT_EQ(ChainPartsBound(options, std::uint64_t{1} << 62), kChainPartsChecked);
  EXPECT_EQ(ChainPartsBound(options, ~std::uint64_t{0}), kChainPartsChecked);
  options.subName = "TITLE";
  EXPECT_EQ(ChainPartsBound(options, 100000), 1u);
  options.form = ProgramForm::kDefault;
  options.subName.clear();
  EXPECT_EQ(ChainPartsBound(options, 100000), 1u);
}

}  // namespace
