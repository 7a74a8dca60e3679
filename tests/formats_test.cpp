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
      {"SAUCE XBin", "a.ans", WithRecord("xx", 6, 0), InputFormat::kAuto, InputFormat::kXbin},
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

TEST(FormatNamesTest, EveryFormatByItsName) {
  for (const FormatName& row : FormatNames()) {
    InputFormat format = InputFormat::kAuto;
    EXPECT_TRUE(FormatByName(row.name, format));
    EXPECT_EQ(format, row.format);
    EXPECT_EQ(FormatNameOf(row.format), row.name);
  }
  InputFormat format = InputFormat::kAuto;
  EXPECT_TRUE(FormatByName("PCBoard", format));
  EXPECT_EQ(format, InputFormat::kPcboard);
  EXPECT_FALSE(FormatByName("ansi2", format));
  EXPECT_EQ(FormatNames().size(), 8u);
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

TEST(FormatBinaryTextTest, WidthFromTheOptionThenTheRecordThenOneHundredSixty) {
  std::string cells;
  for (int i = 0; i < 162; ++i) cells += Cells({{static_cast<char>('a' + i % 26), 0x07}});
  const struct {
    const char* why;
    std::string file;
    int option;
    int width;
    const char* note;
  } cases[] = {
      {"nothing gives one", cells, 0, 160,
       "the picture is 160 columns wide (no SAUCE record gives its width; --width N sets one); "
       "its left 80 columns are converted"},
      {"the record's file type, half the width", WithRecord(cells, 5, 20), 0, 40, ""},
      {"the record's first number where the file type is 0", WithRecord(cells, 5, 0, 90), 0, 90,
       "the picture is 90 columns wide; its left 80 columns are converted"},
      {"--width before the record", WithRecord(cells, 5, 20), 81, 81,
       "the picture is 81 columns wide; its left 80 columns are converted"},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    conv->options.width = c.option;
    std::string program;
    const ConversionResult result = ConvertNamed(*conv, "pic.bin", c.file, program);
    EXPECT_EQ(conv->format.cells.width, static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(NoteOf(result, NoteKind::kColumns), c.note);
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
