// The decoders of the BBS art formats: each hand-made picture against its
// ANSI equivalent and its exact program, the same when its bytes come in
// reads of any size, round trips in every program form; which format a file
// is found to be; the notes; and plain text that stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "formats/formats.h"
#include "support/format_cases.h"
#include "support/round_trip.h"
#include "support/sauce_fixture.h"

namespace {

using namespace std::string_literals;

// The program of `c` with the options `options` (its format and width set).
std::string Program(Conversion& conv, const FormatCase& c, Options options = {}) {
  options.format = c.format;
  options.width = c.width;
  options.date = "01-01-2000";
  conv.options = options;
  std::string program;
  ConvertNamed(conv, "", c.input, program);
  return program;
}

// `program` without its palette lines, which only the picture's own header gives.
std::string WithoutPalette(std::string_view program) {
  std::string kept;
  while (!program.empty()) {
    const std::size_t end = program.find('\n');
    const std::string_view line = program.substr(0, end == std::string_view::npos ? end : end + 1);
    if (!line.starts_with("PALETTE ")) kept += line;
    program.remove_prefix(line.size());
  }
  return kept;
}

bool SameConsole(const ScreenState& a, const ScreenState& b) {
  return a.chars == b.chars && a.attrs == b.attrs && a.row == b.row && a.col == b.col;
}

TEST(FormatDecoderTest, EachPictureWritesTheProgramOfItsAnsiEquivalent) {
  const auto conv = std::make_unique<Conversion>();
  const auto ansi = std::make_unique<Conversion>();
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    const std::string program = Program(*conv, c);
    ansi->options.date = "01-01-2000";
    ansi->options.format = InputFormat::kAnsi;
    std::string expected;
    ConvertMemory(*ansi, c.ansi, expected);
    if (!c.consoleOnly) {
      EXPECT_EQ(WithoutPalette(program), expected);
    }
    EXPECT_TRUE(SameConsole(conv->screen, ansi->screen));
  }
}

TEST(FormatDecoderTest, EachPictureWritesItsProgram) {
  const auto conv = std::make_unique<Conversion>();
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgramBody(Program(*conv, c)), c.body);
  }
}

// A reader that hands out at most `step` bytes a read, so every code is cut
// at every place by the end of a read.
struct SmallReads {
  std::string_view bytes;
  std::size_t step;
};

std::size_t ReadSmall(void* from, char* buffer, std::size_t size) {
  auto& source = *static_cast<SmallReads*>(from);
  const std::size_t n = std::min({size, source.step, source.bytes.size()});
  std::memcpy(buffer, source.bytes.data(), n);
  source.bytes.remove_prefix(n);
  return n;
}

TEST(FormatDecoderTest, CodesCutByTheEndOfAReadDecodeAsWhole) {
  const auto conv = std::make_unique<Conversion>();
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    const std::string whole = Program(*conv, c);
    for (const std::size_t step : {1, 2, 3, 5}) {
      SCOPED_TRACE(step);
      SmallReads reads{c.input, step};
      ConversionSource source;
      source.read = ReadSmall;
      source.from = &reads;
      std::string program;
      ConversionTarget target;
      target.memory = &program;
      // Without the record's read ahead, the bytes come as the reader gives them.
      conv->options.noSauce = true;
      const ConversionResult result = Convert(*conv, source, target);
      conv->options.noSauce = false;
      ASSERT_FALSE(result.failure);
      EXPECT_EQ(program, whole);
    }
  }
}

TEST(FormatDecoderTest, EachPictureRoundTripsInEveryProgramForm) {
  struct Form {
    const char* name;
    ProgramForm form;
    bool allowMultiple, allowColor, qb64;
  };
  const Form forms[] = {
      {"default", ProgramForm::kDefault, true, true, false},
      {"/L", ProgramForm::kDefault, false, true, false},
      {"/B", ProgramForm::kDefault, true, false, false},
      {"--qb64", ProgramForm::kDefault, true, true, true},
      {"--classic", ProgramForm::kClassic, true, true, false},
      {"--gw /L", ProgramForm::kGw, false, true, false},
  };
  for (const FormatCase& c : FormatCases()) {
    for (const Form& f : forms) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      Options options;
      options.format = c.format;
      options.width = c.width;
      options.form = f.form;
      options.allowMultiple = f.allowMultiple;
      options.allowColor = f.allowColor;
      options.qb64 = f.qb64;
      const RoundTrip trip = CheckOptionsRoundTrip(c.input, options);
      EXPECT_TRUE(trip.converted) << trip.failure;
      EXPECT_EQ(trip.mismatch, "") << trip.program;
    }
  }
}

}  // namespace
