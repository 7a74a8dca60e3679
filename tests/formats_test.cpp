// The decoders of the BBS art formats: each hand-made picture against its
// ANSI equivalent and its exact program, the same when its bytes come in
// reads of any size, round trips in every program form; which format a file
// is found to be; the notes; and plain text that stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "formats/formats.h"
#include "support/corpus.h"
#include "support/format_cases.h"
#include "support/player.h"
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
    // The header's second line names the format the picture was drawn in.
    const std::string_view ansiWords = ConvertPictureWords(InputFormat::kAnsi);
    expected.replace(expected.find(ansiWords), ansiWords.size(), ConvertPictureWords(c.format));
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

// A file's bytes with a SAUCE record of `dataType` and `fileType` at its end.
std::string WithRecord(std::string bytes, int dataType, int fileType, int width = 80,
                       int flags = 0) {
  SauceFields fields;
  fields.dataType = dataType;
  fields.fileType = fileType;
  fields.width = width;
  fields.flags = flags;
  return bytes + '\x1a' + SauceBytes(fields);
}

// A help screen listing pipe codes, each drawn in its colour by the SGR
// sequence right before it (the BBS shows such a file without pipe codes).
const std::string kLegend =
    "\x1b[30m|00\x1b[0m Black \x1b[34m|01\x1b[0m Blue \x1b[1;34m|09\x1b[0m Bright blue "
    "\x1b[44m|17\x1b[0m On blue";

TEST(FormatRecognitionTest, RulesInTheirOrder) {
  const std::string twoPcb = "@X1Fa@X4Eb";
  const std::string oneCtrlA = "x\x01rred";
  const std::string onePipe = "|04red text";
  const struct {
    const char* why;
    const char* name;
    std::string file;
    InputFormat forced;
    InputFormat found;
  } cases[] = {
      {"forced", "a.ans", twoPcb, InputFormat::kWildcat, InputFormat::kWildcat},
      {"XBin's mark before all else", "a.bin", XbinFile(1, 1, 0, "a\x07"), InputFormat::kAuto,
       InputFormat::kXbin},
      {"SAUCE XBin without the XBIN mark decides nothing", "a.ans", WithRecord("xx", 6, 0),
       InputFormat::kAuto, InputFormat::kAnsi},
      {"SAUCE XBin without the mark, then the extension", "a.bin", WithRecord("xx", 6, 0),
       InputFormat::kAuto, InputFormat::kBin},
      {"the XBIN mark against a BinaryText record", "a.bin",
       WithRecord(XbinFile(1, 1, 0, "a\x07"), 5, 40), InputFormat::kAuto, InputFormat::kXbin},
      {"SAUCE BinaryText", "a.txt", WithRecord("xx", 5, 40), InputFormat::kAuto, InputFormat::kBin},
      {"SAUCE PCBoard", "a.ans", WithRecord("x", 1, 4), InputFormat::kAuto, InputFormat::kPcboard},
      {"SAUCE Avatar", "a.asc", WithRecord(twoPcb, 1, 5), InputFormat::kAuto, InputFormat::kAvatar},
      {"SAUCE ANSi decides nothing", "a.msg", WithRecord(oneCtrlA, 1, 1), InputFormat::kAuto,
       InputFormat::kCtrlA},
      {"extension .bin", "A.BIN", "plain", InputFormat::kAuto, InputFormat::kBin},
      {"two codes in a .asc", "logo.asc", twoPcb, InputFormat::kAuto, InputFormat::kPcboard},
      {"two codes with no extension", "dir.x/menu", "\x16\x01\x1fHi\x16\x07", InputFormat::kAuto,
       InputFormat::kAvatar},
      {"standard input has no extension", "-", "|01a|02b", InputFormat::kAuto, InputFormat::kPipe},
      {"the most codes win", "a.txt", "@X1F@X1F@X1F\x01r\x01g|01|02", InputFormat::kAuto,
       InputFormat::kPcboard},
      {"a tie goes to Avatar, Ctrl-A, PCBoard, Wildcat!, pipe", "a.txt",
       "@1F@@1F@@X1F@X1F", InputFormat::kAuto, InputFormat::kPcboard},
      {"codes after ^Z are no picture", "a.txt", "ab\x1a@X1F@X1F", InputFormat::kAuto,
       InputFormat::kAnsi},
      {"a smiley and a blank is no code", "a.txt", "\x01 hi \x01 there", InputFormat::kAuto,
       InputFormat::kAnsi},
      {"pipe codes below half of | and two digits", "a.txt", "|01 |02 |45 |67 |89",
       InputFormat::kAuto, InputFormat::kAnsi},
      {"one code in a .txt decides nothing", "a.txt", oneCtrlA, InputFormat::kAuto,
       InputFormat::kAnsi},
      {"codes in a .ans count only as pipe codes", "a.ans", twoPcb, InputFormat::kAuto,
       InputFormat::kAnsi},
      {"extension .pcb", "a.pcb", "plain", InputFormat::kAuto, InputFormat::kPcboard},
      {"extension .avt", "a.AVT", "plain", InputFormat::kAuto, InputFormat::kAvatar},
      {"a code and a .msg", "a.msg", oneCtrlA, InputFormat::kAuto, InputFormat::kCtrlA},
      {"a code and a .asc: Ctrl-A", "a.asc", oneCtrlA, InputFormat::kAuto, InputFormat::kCtrlA},
      {"a code and a .asc: pipe", "a.asc", onePipe, InputFormat::kAuto, InputFormat::kPipe},
      {"a code and a .bbs", "a.bbs", "@1F@hi", InputFormat::kAuto, InputFormat::kWildcat},
      {"a code and a .an3", "a.an3", onePipe, InputFormat::kAuto, InputFormat::kPipe},
      {"a code and a .ans", "a.ans", onePipe, InputFormat::kAuto, InputFormat::kPipe},
      {"a Ctrl-A code and a .ans", "a.ans", oneCtrlA, InputFormat::kAuto, InputFormat::kAnsi},
      {"no name: codes decide nothing", "", twoPcb, InputFormat::kAuto, InputFormat::kAnsi},
      {"plain text", "a.nfo", "Release notes | 2024 @ 10:00", InputFormat::kAuto,
       InputFormat::kAnsi},
      {"two codes in a .diz", "FILE_ID.DIZ", twoPcb, InputFormat::kAuto, InputFormat::kPcboard},
      {"two codes in a .nfo", "x.NFO", "\x01r\x01g", InputFormat::kAuto, InputFormat::kCtrlA},
      {"a legend of pipe codes in their colours is no code", "help.ans", kLegend,
       InputFormat::kAuto, InputFormat::kAnsi},
      {"a legend decides nothing in a scanned file either", "help.asc", kLegend,
       InputFormat::kAuto, InputFormat::kAnsi},
      {"a code besides a legend decides", "help.ans", kLegend + "|04red", InputFormat::kAuto,
       InputFormat::kPipe},
      {"a code after an SGR of another colour is a code", "a.ans", "\x1b[31m|01blue",
       InputFormat::kAuto, InputFormat::kPipe},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    conv->options.format = c.forced;
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, c.name, c.file, program);
    EXPECT_EQ(result.format.format, c.found) << result.format.reason;
    EXPECT_FALSE(result.format.reason.empty());
  }
}

TEST(FormatRecognitionTest, ReasonsSayWhy) {
  const SauceRecord none;
  EXPECT_EQ(FormatRecognize(InputFormat::kAuto, "x.pcb", "", none).reason, "the extension .pcb");
  EXPECT_EQ(FormatRecognize(InputFormat::kAuto, "x.msg", "\x01r\x01g\x01" "b", none).reason,
            "3 Ctrl-A codes in its first 6 bytes");
  EXPECT_EQ(FormatRecognize(InputFormat::kAuto, "x.bbs", "@1F@", none).reason,
            "1 @XY@ code and the extension .bbs");
  EXPECT_EQ(FormatRecognize(InputFormat::kBin, "x.ans", "", none).reason, "named with --format");
}

// A record that says XBin over bytes without its mark: the bytes decide, and
// a note says so; a format named with --format is not second-guessed.
TEST(FormatRecognitionTest, AnXbinRecordWithoutTheMarkIsNoted) {
  const std::string ansi = "\x1b[1;31mHi\x1b[0m there";
  const auto conv = std::make_unique<Conversion>();
  std::string plain;
  ConvertMemory(*conv, ansi, plain);
  std::string program;
  ConversionResult result = ConvertNamed(*conv, "a.ans", WithRecord(ansi, 6, 0), program);
  EXPECT_EQ(result.format.format, InputFormat::kAnsi);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].kind, NoteKind::kRecord);
  EXPECT_EQ(result.notes[0].text,
            "its SAUCE record says XBin, but it does not begin with the XBIN mark: it is read as "
            "ansi (no mark, record, extension or codes of another format; --format names "
            "another)");
  EXPECT_EQ(ProgramBody(program), ProgramBody(plain));
  conv->options.format = InputFormat::kPcboard;
  result = ConvertNamed(*conv, "a.ans", WithRecord(ansi, 6, 0), program);
  EXPECT_TRUE(result.notes.empty());
  conv->options.format = InputFormat::kAuto;
  result = ConvertNamed(*conv, "a.xb", WithRecord(XbinFile(1, 1, 0, "a\x07"), 6, 0), program);
  EXPECT_TRUE(result.notes.empty());
}

TEST(FormatNamesTest, EveryFormatByItsName) {
  for (const FormatInfo& row : FormatTable()) {
    InputFormat format = InputFormat::kAuto;
    EXPECT_TRUE(FormatByName(row.name, format));
    EXPECT_EQ(format, row.format);
    EXPECT_EQ(FormatNameOf(row.format), row.name);
  }
  InputFormat format = InputFormat::kAuto;
  EXPECT_TRUE(FormatByName("PCBoard", format));
  EXPECT_EQ(format, InputFormat::kPcboard);
  EXPECT_FALSE(FormatByName("ansi2", format));
  EXPECT_EQ(FormatTable().size(), 8u);
}

// What the table says of a name and a record, as the output guard, the
// batch and recognition ask it.
TEST(FormatNamesTest, TheTableTellsNamesAndRecords) {
  const struct {
    const char* name;
    bool art;  // an output so named looks like a picture
  } names[] = {{"x.ANS", true}, {"x.bbs", true}, {"x.an7", true}, {"x.diz", true},
               {"x.xb", true},  {"x.txt", false}, {"x.bin", false}, {"x.bas", false},
               {".ans", false}, {"x.anss", false}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatIsArtName(c.name), c.art);
  }
  SauceRecord record;
  EXPECT_EQ(FormatByRecord(record), nullptr);
  record.present = true;
  for (const auto& [dataType, fileType, format] :
       {std::tuple{kSauceBinaryText, 40, InputFormat::kBin}, {kSauceXbin, 0, InputFormat::kXbin},
        {kSauceCharacter, kSaucePcboard, InputFormat::kPcboard},
        {kSauceCharacter, kSauceAvatar, InputFormat::kAvatar}}) {
    record.dataType = dataType;
    record.fileType = fileType;
    ASSERT_NE(FormatByRecord(record), nullptr);
    EXPECT_EQ(FormatByRecord(record)->format, format);
  }
  record.dataType = kSauceCharacter;
  record.fileType = 1;  // ANSi decides nothing
  EXPECT_EQ(FormatByRecord(record), nullptr);
  record.dataType = kSauceBinaryText;
  EXPECT_TRUE(FormatRecordTakes("A.BIN", record));
  EXPECT_FALSE(FormatRecordTakes("a.ans", record));
  EXPECT_EQ(FormatExtensionList(FormatInfoOf(InputFormat::kPipe)), ".pip .rg .an1-.an9 .asc .ans");
  EXPECT_EQ(FormatKindList(), "Ctrl-A, PCBoard, Wildcat!, pipe, Avatar, BinaryText and XBin");
}

// The text of the first note of `kind`, "" when there is none, failing when
// there are two.
std::string NoteOf(const ConversionResult& result, NoteKind kind) {
  std::string text;
  int count = 0;
  for (const ConversionNote& note : result.notes) {
    if (note.kind != kind) continue;
    ++count;
    text = note.text;
  }
  EXPECT_LE(count, 1);
  return text;
}

TEST(FormatBinaryTextTest, WidthFromTheOptionThenTheRecordThenItsCells) {
  std::string cells;
  for (int i = 0; i < 162; ++i) cells += Cells({{static_cast<char>('a' + i % 26), 0x07}});
  const struct {
    const char* why;
    std::string file;
    int option;
    int width;
    const char* note;
    const char* guessed;
  } cases[] = {
      {"nothing gives one: no width is clearly better than 80", cells, 0, 80, "",
       "the picture's width, 80 columns, is guessed from its cells: no SAUCE record gives one "
       "(--width N sets one)"},
      {"the record's file type, half the width", WithRecord(cells, 5, 20), 0, 40, "", ""},
      {"the record's first number where the file type is 0", WithRecord(cells, 5, 0, 90), 0, 90,
       "the picture is 90 columns wide; its left 80 columns are converted", ""},
      {"--width before the record", WithRecord(cells, 5, 20), 81, 81,
       "the picture is 81 columns wide; its left 80 columns are converted", ""},
      {"--width before the guess", cells, 54, 54, "", ""},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    conv->options.width = c.option;
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, "pic.bin", c.file, program);
    EXPECT_EQ(conv->format.cells.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(NoteOf(result, NoteKind::kColumns), c.note);
    EXPECT_EQ(NoteOf(result, NoteKind::kGuessedWidth), c.guessed);
    // The record's width is the picture's own note, not a second one.
    EXPECT_EQ(NoteOf(result, NoteKind::kWidth), "");
    // The first row's left 80 columns, or all of a narrower one.
    std::string row;
    for (int i = 0; i < std::min(c.width, 80); ++i) row += static_cast<char>('a' + i % 26);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(conv->screen.chars[0].data()), row.size()),
              row);
    EXPECT_EQ(conv->screen.chars[0][std::min(c.width, 80) % 80], c.width < 80 ? ' ' : 'a');
  }
}

// A picture `width` columns wide and `rows` high, as art is: columns of a
// pattern, bands of colour four rows high, a shape, and a sprinkle of noise.
std::string DrawnCells(int width, int rows, std::uint32_t seed) {
  std::string cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < width; ++c) {
      seed = seed * 1103515245u + 12345u;
      const int dx = 2 * c - width;
      const int dy = 4 * r - 2 * rows;
      char ch = static_cast<char>(0x21 + c * 13 % 90);
      int attr = 1 + r / 4 % 7;
      if (dx * dx + 2 * dy * dy < width * width / 2) {
        ch = '\xdb';
        attr = 0x4E;
      }
      if ((seed >> 16) % 10 == 0) ch = static_cast<char>(0x41 + (seed >> 8) % 26);
      cells += ch;
      cells += static_cast<char>(attr);
    }
  }
  return cells;
}

// A BinaryText file without a record: its width guessed from its cells, 80
// unless another is clearly better, and said in a note.
TEST(FormatBinaryTextTest, WidthGuessedFromItsCells) {
  std::string noise;
  std::uint32_t seed = 7;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 16);
  }
  const struct {
    const char* why;
    std::string file;
    std::uint32_t width;
  } cases[] = {
      {"60 columns", DrawnCells(60, 30, 1), 60},
      {"100 columns", DrawnCells(100, 24, 2), 100},
      {"160 columns", DrawnCells(160, 20, 3), 160},
      {"80 columns, though 160 divides the cells too", DrawnCells(80, 25, 4), 80},
      {"80 columns with an odd last byte", DrawnCells(80, 25, 5) + "x", 80},
      {"noise: no width is better", noise, 80},
      {"a row and a half at 80: too little to tell", DrawnCells(60, 2, 6), 80},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, "art.bin", c.file, program);
    EXPECT_EQ(conv->format.cells.width, c.width);
    std::string note = "the picture's width, " + std::to_string(c.width) +
                       " columns, is guessed from its cells: no SAUCE record gives one (--width "
                       "N sets one)";
    if (c.width > 80) note += "; its left 80 columns are converted";
    EXPECT_EQ(NoteOf(result, NoteKind::kGuessedWidth), note);
    EXPECT_EQ(NoteOf(result, NoteKind::kColumns), "");
  }
  // The same picture as a stream: its cells are at hand, and counted.
  const std::string file = DrawnCells(60, 30, 1);
  SmallReads reads{file, 4096};
  ConversionSource source;
  source.name = "art.bin";
  source.read = ReadSmall;
  source.from = &reads;
  std::string program;
  ConversionTarget target;
  target.memory = &program;
  ASSERT_FALSE(Convert(*conv, source, target).failure);
  EXPECT_EQ(conv->format.cells.width, 60u);
}

// The last screen of each picture of the shared corpus, as BinaryText
// without a record: read 80 wide, as drawn, though text screens with blank
// lines are nearly as alike at 40 (their halves side by side).
TEST(FormatBinaryTextTest, CorpusScreensAreReadEightyWide) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder(), error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (files.empty()) GTEST_SKIP() << CorpusMissing();
  const auto conv = std::make_unique<Conversion>();
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream file(path, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string program;
    conv->options = Options{};
    try {
      ConvertMemory(*conv, input, program);
    } catch (const RunFailure&) {
      continue;  // its screen is no whole picture
    }
    std::string cells;
    for (int r = 0; r < kScreenRows; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) {
        cells += static_cast<char>(conv->screen.chars[r][c]);
        cells += static_cast<char>(conv->screen.attrs[r][c]);
      }
    }
    ConvertNamed(*conv, "screen.bin", cells, program);
    EXPECT_EQ(conv->format.cells.width, 80u);
  }
}

// A picture of one colour in full rows: each row's text is written out at
// its end, so no text comes near its bound, in any form.
TEST(FormatBinaryTextTest, FullRowsOfOneColourConvertInEveryForm) {
  std::string cells;
  for (int i = 0; i < 80 * 310; ++i) cells += "\xdb\x1e";
  std::string wide;
  for (int i = 0; i < 160 * 200; ++i) wide += "\xb1\x07";
  // Runs of one pair repeated, 64 cells each, then the 32 left.
  std::string runs;
  for (int i = 0; i < 80 * 310 / 64; ++i) runs += "\xff\xdb\x1e";
  runs += "\xdf\xdb\x1e";
  const struct {
    const char* name;
    InputFormat format;
    std::string file;
    int width;
  } pictures[] = {
      {"BinaryText", InputFormat::kBin, cells, 80},
      {"BinaryText 160 wide", InputFormat::kBin, wide, 160},
      {"XBin", InputFormat::kXbin, XbinFile(80, 310, 0, cells), 0},
      {"XBin compressed", InputFormat::kXbin, XbinFile(80, 310, 4, runs), 0},
  };
  const struct {
    const char* name;
    ProgramForm form;
    bool allowColor, qb64;
  } forms[] = {
      {"default", ProgramForm::kDefault, true, false},
      {"--qb64", ProgramForm::kDefault, true, true},
      {"/B", ProgramForm::kDefault, false, false},
      {"--gw", ProgramForm::kGw, true, false},
  };
  for (const auto& p : pictures) {
    for (const auto& f : forms) {
      SCOPED_TRACE(std::string(p.name) + ", " + f.name);
      Options options;
      options.format = p.format;
      options.width = p.width;
      options.form = f.form;
      options.allowColor = f.allowColor;
      options.qb64 = f.qb64;
      const RoundTrip trip = CheckOptionsRoundTrip(p.file, options);
      EXPECT_TRUE(trip.converted) << trip.failure;
      EXPECT_EQ(trip.mismatch, "");
      // A PRINT a row: none holds more than a row's 80 cells.
      std::size_t longest = 0;
      for (std::size_t at = trip.program.find("PRINT \""); at != std::string::npos;
           at = trip.program.find("PRINT \"", at + 1)) {
        longest = std::max(longest, trip.program.find('"', at + 7) - (at + 7));
      }
      EXPECT_LE(longest, 80u);
    }
  }
}

// Damaged XBin and BinaryText: a header that cannot be read is a failure
// that says what is missing, and nothing of the picture is drawn; data that
// ends early gives the picture so far and a note.
TEST(FormatXbinTest, DamagedFilesFailOrAreNoted) {
  const std::string head = XbinFile(80, 25, 0, "");
  const struct {
    const char* why;
    const char* name;
    std::string file;
    InputFormat forced;
    const char* failure;  // ConversionFailureText, or "" for none
    const char* note;     // the note on the cut, or ""
    const char* drawn;    // the first row's first characters
  } cases[] = {
      {"a header under 11 bytes", "a.xb", head.substr(0, 7), InputFormat::kAuto,
       "byte 7: Input past end: the XBin header ends after 7 of its 11 bytes", "", ""},
      {"an empty file named XBin", "a.xb", "", InputFormat::kXbin,
       "byte 0: Input past end: the XBin header ends after 0 of its 11 bytes", "", ""},
      {"no mark, named XBin", "a.xb", "plain text", InputFormat::kXbin,
       "byte 0: Bad file mode: it does not begin with the XBIN mark of XBin", "", ""},
      {"a palette cut short", "a.xb", XbinFile(80, 25, 1, std::string(20, '\x01')),
       InputFormat::kAuto,
       "byte 31: Input past end: the XBin palette ends after 20 of its 48 bytes", "", ""},
      {"a width of 0", "a.xb", XbinFile(0, 25, 0, "a\x07"), InputFormat::kAuto,
       "byte 5: Bad file mode: the XBin header gives the picture a width of 0", "", ""},
      {"a height of 0", "a.xb", XbinFile(80, 0, 0, "a\x07"), InputFormat::kAuto,
       "byte 7: Bad file mode: the XBin header gives the picture a height of 0", "", ""},
      {"compressed data that ends after 1 of 2,000 cells", "a.xb",
       XbinFile(80, 25, 4, "\x00" "A\x1e"s), InputFormat::kAuto, "",
       "the file ends after 1 of its 2000 cells: the program draws those", "A"},
      {"a compressed run cut in its middle", "a.xb", XbinFile(4, 1, 4, "\x83\x1e" "AB"),
       InputFormat::kAuto, "", "the file ends after 2 of its 4 cells: the program draws those",
       "AB"},
      {"plain cells that end early", "a.xb", XbinFile(80, 25, 0, Cells({{'x', 7}, {'y', 7}}) + "z"),
       InputFormat::kAuto, "", "the file ends after 2 of its 2000 cells: the program draws those",
       "xy"},
      {"a font cut short", "a.xb", XbinFile(80, 25, 2, std::string(100, '\0')), InputFormat::kAuto,
       "", "the file ends within the XBin font, before the first of its 2000 cells", ""},
      {"BinaryText's odd last byte", "a.bin", Cells({{'p', 7}, {'q', 7}}) + "r",
       InputFormat::kAuto, "",
       "the file ends with an odd byte after its 2 cells: a cell takes two, so it is left out",
       "pq"},
      {"BinaryText's Ctrl-Z before its record is no odd byte", "a.bin",
       WithRecord(Cells({{'p', 7}, {'q', 7}}), 5, 1), InputFormat::kAuto, "", "", "pq"},
      {"a whole XBin", "a.xb", XbinFile(2, 1, 0, Cells({{'o', 7}, {'k', 7}})), InputFormat::kAuto,
       "", "", "ok"},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    conv->options.format = c.forced;
    std::string program;
    ConversionSource source;
    source.name = c.name;
    source.bytes = c.file;
    ConversionTarget target;
    target.memory = &program;
    const ConversionResult result = Convert(*conv, source, target);
    EXPECT_EQ(result.failure ? ConversionFailureText(*result.failure) : "", c.failure);
    EXPECT_EQ(NoteOf(result, NoteKind::kCutShort), c.note);
    const std::string drawn(c.drawn);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(conv->screen.chars[0].data()),
                          drawn.size() + 1),
              drawn + ' ');
  }
}

TEST(FormatXbinTest, PaletteLinesInEachForm) {
  // Colour 1 made (10, 20, 30) in 6 bits; the others as the screen has them.
  std::string palette = std::string("\0\0\0", 3) + "\x0a\x14\x1e";
  const std::uint8_t usual[] = {0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,
                                42, 42, 42, 21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63,
                                63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
  for (std::uint8_t v : usual) palette += static_cast<char>(v);
  ASSERT_EQ(palette.size(), 48u);
  const std::string file = XbinFile(2, 1, 1 | 8, palette + Cells({{'a', 0x1F}, {'b', 0x9E}}));
  const struct {
    const char* form;
    ProgramForm programForm;
    bool qb64, allowColor;
    int ice;
    const char* lines;  // after the five header lines, up to the picture's first statement
    const char* note;
  } cases[] = {
      {"default", ProgramForm::kDefault, false, true, 0,
       "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4\r\nPALETTE 1, 24\r\n",
       "the picture's palette is set with PALETTE in the nearest of the 64 EGA colours; --qb64 "
       "sets it exactly"},
      {"--qb64", ProgramForm::kDefault, true, true, 0,
       "_BLINK OFF\r\n_PALETTECOLOR 1, &HFF285179\r\n", ""},
      {"--gw", ProgramForm::kGw, false, true, 0,
       "60 B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4\r\n70 PALETTE 1, 24\r\n",
       "the picture's palette is set with PALETTE in the nearest of the 64 EGA colours"},
      {"--no-ice /B", ProgramForm::kDefault, false, false, -1, "", ""},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    Options options;
    options.form = c.programForm;
    options.qb64 = c.qb64;
    options.allowColor = c.allowColor;
    options.ice = c.ice;
    options.date = "01-01-2000";
    conv->options = options;
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, "p.xb", file, program);
    PlayedProgram played;
    ASSERT_EQ(PlayProgram(program, played), "");
    std::string_view setup = ProgramBody(program);
    std::size_t size = 0;
    for (int line = 0; line < played.setupLines; ++line) size = setup.find('\n', size) + 1;
    EXPECT_EQ(setup.substr(0, size), c.lines);
    EXPECT_EQ(NoteOf(result, NoteKind::kPalette), c.note);
    EXPECT_EQ(conv->header.ice, c.ice == 0);
    options.format = InputFormat::kXbin;
    const RoundTrip trip = CheckOptionsRoundTrip(file, options);
    EXPECT_EQ(trip.mismatch, "");
  }
}

TEST(FormatNotesTest, MacrosAndFontsAreTold) {
  const auto conv = std::make_unique<Conversion>();
  std::string program;
  ConversionResult result =
      ConvertNamed(*conv, "m.pcb", "Hi @FIRST@, @BOARDNAME@ says @TIMELEFT@ @CLS@", program);
  EXPECT_EQ(NoteOf(result, NoteKind::kMacros),
            "3 BBS macros are drawn as written (@FIRST@ and others): they have no value outside "
            "the BBS");
  result = ConvertNamed(*conv, "m.msg", "\x01rHi @ALIAS@", program);
  EXPECT_EQ(NoteOf(result, NoteKind::kMacros),
            "1 BBS macro is drawn as written (@ALIAS@): they have no value outside the BBS");
  result = ConvertNamed(*conv, "f.xb", XbinFile(1, 1, 2, std::string(16 * 256, '\0') + "a\x07"),
                        program);
  EXPECT_EQ(NoteOf(result, NoteKind::kFont),
            "the picture's own font is left out: BASIC cannot load one");
  EXPECT_EQ(conv->screen.chars[0][0], 'a');
  result = ConvertNamed(*conv, "w.xb", XbinFile(81, 1, 0, ""), program);
  EXPECT_EQ(NoteOf(result, NoteKind::kColumns),
            "the picture is 81 columns wide; its left 80 columns are converted");
  result = ConvertNamed(*conv, "plain.pcb", "@X1Fno macros here", program);
  EXPECT_TRUE(result.notes.empty());
}

// A file of one format that holds codes of another: one note, naming the
// format whose codes they are and --format; the legend's codes are drawn.
TEST(FormatNotesTest, CodesOfAnotherFormatAreTold) {
  const struct {
    const char* name;
    std::string file;
    std::string note;
    std::string body;  // the program's lines after the header; "" not looked at
  } cases[] = {
      {"help.ans", kLegend,
       "read as ANSI, it holds 4 pipe codes besides, drawn as text (--format pipe reads them as "
       "codes)",
       "COLOR  0: PRINT \"|00\";: COLOR  7: PRINT \" Black \";: COLOR  1: PRINT \"|01\";: COLOR  7\r\n"
       "PRINT \" Blue \";: COLOR  9: PRINT \"|09\";: COLOR  7: PRINT \" Bright blue \";: COLOR , 1\r\n"
       "PRINT \"|17\";: COLOR , 0: PRINT \" On blue\";"},
      {"t.txt", "@X1FHi\x01r @X07", "read as PCBoard, it holds 1 Ctrl-A code besides, drawn as "
       "text (--format ctrl-a reads it as a code)", ""},
      // Read as pipe codes, the legend's code stays text and the other is a code.
      {"mixed.ans", "\x1b[34m|01 Blue \x1b[0m|04Red", "",
       "COLOR  1: PRINT \"|01 Blue \";: COLOR  4: PRINT \"Red\";"},
      {"two.msg", "\x01rRed\x01gGreen", "", ""},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, c.name, c.file, program);
    EXPECT_EQ(NoteOf(result, NoteKind::kOtherCodes), c.note);
    if (!c.body.empty()) {
      EXPECT_EQ(ProgramBody(program), c.body);
    }
  }
  // Named with --format, every code of the format is one.
  conv->options.format = InputFormat::kPipe;
  std::string program;
  ConvertNamed(*conv, "help.ans", kLegend, program);
  EXPECT_EQ(ProgramBody(program).find('|'), std::string_view::npos) << program;
}

// Files that are plainly something else are no pictures: refused by their
// first bytes, nothing written; --format converts them all the same.
TEST(FormatNotArtTest, SignaturesOfOtherKindsAreRefused) {
  const struct {
    std::string head;
    const char* kind;
  } cases[] = {
      {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "an ELF executable"},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG image"},
      {"GIF89a\x10\0", "a GIF image"},
      {"GIF87a\x10\0", "a GIF image"},
      {"\xff\xd8\xff\xe0\0\x10JFIF", "a JPEG image"},
      {std::string("PK\x03\x04\x14\0\0\0", 8), "a ZIP archive"},
      {std::string("PK\x05\x06\0\0\0\0", 8), "a ZIP archive"},
      {"%PDF-1.4\n", "a PDF document"},
      {std::string("\x1f\x8b\x08\0\0\0", 6), "a gzip file"},
      {std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff", 14), "a DOS or Windows executable"},
      // Text that begins as a signature does is still text.
      {"MZ is the mark of a DOS program\r\n", ""},
      {"GIF89 is a year?", ""},
      {"PK is a name", ""},
      {"%PDF", ""},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string program;
    conv->options.format = InputFormat::kAuto;
    const ConversionResult result = ConvertNamed(*conv, "x.ans", c.head, program);
    EXPECT_EQ(result.notArt, c.kind);
    EXPECT_EQ(program.empty(), *c.kind != '\0');
    EXPECT_TRUE(*c.kind == '\0' || result.notes.empty());
    conv->options.format = InputFormat::kAnsi;
    EXPECT_EQ(ConvertNamed(*conv, "x.ans", c.head, program).notArt, "");
    EXPECT_FALSE(program.empty());
  }
}

// The preview of a stream on the live view reads it in its format, found
// from its first block and its name, and draws what the conversion draws.
TEST(FormatPreviewTest, AStreamIsPreviewedInItsFormat) {
  const struct {
    const char* name;
    std::string stream;
  } cases[] = {
      {"menu.pcb", "@X1FHello @X4EWorld\r\n@X0Anext @USER@\x1a@X70after"},
      {"-", "\x01h\x01rRed\x01n \x01" "4Blue\r\n\x01Zgone"},
      {"pic.bin", std::string("A\x1f" "B\x1a" "C\x4e", 6)},
  };
  const auto conv = std::make_unique<Conversion>();
  const auto preview = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string program;
    ConvertNamed(*conv, c.name, c.stream, program);
    ConversionReset(*preview);
    std::string_view rest = c.stream;
    ConvertFeedBegin(*preview, c.name, rest.substr(0, 5));
    bool going = true;
    while (going && !rest.empty()) {
      going = ConvertFeed(*preview, rest.substr(0, 3));
      rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    }
    EXPECT_EQ(preview->format.format, conv->format.format);
    EXPECT_TRUE(SameConsole(preview->screen, conv->screen));
  }
}

// Plain text named as art keeps converting as it did: no codes of any format
// are found in it, and its program is that of the same bytes read as ANSI.
TEST(FormatPlainTextTest, PlainTextArtConvertsAsBefore) {
  const std::string texts[] = {
      "Release notes\r\n=============\r\n| Name | 2024 |\r\n@ 10:00 mail me @ home\r\n",
      "  _____ \r\n |     | \xdb\xdb\xb0\xb1\xb2 \r\n |_____| (c) 1996 @ BBS |1\r\n\x1a trailing",
      "\x1b[1;33mANSI in a .nfo\x1b[0m\r\n@X is no code\r\n",
  };
  const auto conv = std::make_unique<Conversion>();
  for (const std::string& text : texts) {
    std::string ansi;
    conv->options.format = InputFormat::kAnsi;
    ConvertMemory(*conv, text, ansi);
    conv->options.format = InputFormat::kAuto;
    for (const char* name : {"file.asc", "FILE_ID.DIZ", "release.nfo", "read.txt", "README"}) {
      SCOPED_TRACE(name);
      std::string program;
      const ConversionResult result = ConvertNamed(*conv, name, text, program);
      EXPECT_EQ(result.format.format, InputFormat::kAnsi);
      EXPECT_EQ(program, ansi);
    }
  }
}

}  // namespace
