// Whole conversions of pictures that carry a SAUCE record: where the picture
// ends, the header's credit, the iCE and QB64 lines after the header, and
// the width note, with the options of the command line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "sauce/sauce_input.h"
#include "input/input.h"
#include "sauce/sauce.h"
#include "support/sauce_fixture.h"
#include "writer/output.h"

namespace {

const std::string kLine1 = "' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n";
const std::string kUsualLine2 = "' It redraws an ANSI art picture on an 80x25 colour text screen.";
const std::string kLines3To5 =
    "' Run it with a QBasic-compatible BASIC.\r\n\r\nCOLOR 7, 0: CLS\r\n";
const std::string kVgaBlinkOff = "B% = INP(&H3DA): OUT &H3C0, &H30: OUT &H3C0, &H4\r\n";

// Bright yellow on blue, then the same blinking (or on bright blue, iCE).
const std::string kPicture = "\x1b[1;33;44mHi\x1b[5m!";
const std::string kStatements = "COLOR  14, 1: PRINT \"Hi\";: COLOR  30: PRINT \"!\";";

struct Converted {
  std::string program;
  std::string note;
};

Converted ConvertFile(const std::string& file, bool noSauce, int ice, bool qb64) {
  const auto conv = std::make_unique<Conversion>();
  conv->options.qb64 = qb64;
  conv->options.noSauce = noSauce;
  conv->options.ice = ice;
  conv->options.date = "07-04-1996";
  Converted run;
  ConversionSource source;
  source.bytes = file;
  ConversionTarget target;
  target.memory = &run.program;
  const ConversionResult result = Convert(*conv, source, target);
  EXPECT_FALSE(result.failure);
  for (const ConversionNote& note : result.notes) {
    if (note.kind == NoteKind::kWidth) run.note = note.text;
  }
  return run;
}

TEST(SauceConversionTest, FixtureTable) {
  SauceFields plain;
  plain.title = "Night City";
  plain.author = "Someone";
  plain.group = "Some Group";
  const std::string credit = "' \"Night City\" by Someone / Some Group, 1996-08-01";

  SauceFields commented = plain;
  commented.comments = 2;
  SauceFields lying = plain;
  lying.comments = 3;
  SauceFields shell = plain;
  shell.title = "Art\r\nSHELL \"rm -rf ~\"";
  SauceFields quote = plain;
  quote.title = "Say \"Hi\"";
  SauceFields ice = plain;
  ice.flags = 1;
  SauceFields wide = plain;
  wide.width = 160;

  const std::string record = SauceBytes(plain);
  const std::string iceRecord = SauceBytes(ice);
  const std::string shortRecord = record.substr(0, 100);
  // The picture with `text` after its "!" in column 3: one PRINT fills the
  // row to column 80, the next goes on from column 1.
  const auto kTextAfterHi = [](const std::string& text) {
    return "COLOR  14, 1: PRINT \"Hi\";: COLOR  30\r\nPRINT \"!" + text.substr(0, 77) +
           "\";\r\nPRINT \"" + text.substr(77) + "\";";
  };

  struct Case {
    const char* name;
    std::string file;
    bool noSauce;
    int ice;
    bool qb64;
    std::string line2;
    std::string setup;  // lines between the header and the picture
    std::string statements;
    std::string note;
  };
  const Case cases[] = {
      {"none", kPicture, false, 0, false, kUsualLine2, "", kStatements, ""},
      {"valid", kPicture + "\x1a" + record, false, 0, false, credit, "", kStatements, ""},
      {"with comments", kPicture + "\x1a" + SauceCommentBlock({"a", "b"}) + SauceBytes(commented),
       false, 0, false, credit, "", kStatements, ""},
      {"no Ctrl-Z before the record", kPicture + record, false, 0, false, credit, "", kStatements,
       ""},
      {"no Ctrl-Z before the record and its comments",
       kPicture + SauceCommentBlock({"a", "b"}) + SauceBytes(commented), false, 0, false, credit,
       "", kStatements, ""},
      {"short: the bytes are picture", kPicture + shortRecord, false, 0, false, kUsualLine2, "",
       kTextAfterHi(shortRecord), ""},
      {"a comment count past the start: the record alone is cut", kPicture + SauceBytes(lying),
       false, 0, false, credit, "", kStatements, ""},
      {"a title with CR LF and SHELL", kPicture + "\x1a" + SauceBytes(shell), false, 0, true,
       "' \"Art  SHELL \"rm -rf ~\"\" by Someone / Some Group, 1996-08-01",
       "_TITLE \"Art  SHELL \" + CHR$(34) + \"rm -rf ~\" + CHR$(34) + \"\"\r\n", kStatements, ""},
      {"a title with a quote, QB64", kPicture + "\x1a" + SauceBytes(quote), false, 0, true,
       "' \"Say \"Hi\"\" by Someone / Some Group, 1996-08-01",
       "_TITLE \"Say \" + CHR$(34) + \"Hi\" + CHR$(34) + \"\"\r\n", kStatements, ""},
      {"iCE flag", kPicture + "\x1a" + iceRecord, false, 0, false, credit, kVgaBlinkOff,
       kStatements, ""},
      {"iCE flag, QB64", kPicture + "\x1a" + iceRecord, false, 0, true, credit,
       "_BLINK OFF\r\n_TITLE \"Night City\"\r\n", kStatements, ""},
      {"iCE flag, --no-ice", kPicture + "\x1a" + iceRecord, false, -1, false, credit, "",
       kStatements, ""},
      {"--ice without a record", kPicture, false, 1, false, kUsualLine2, kVgaBlinkOff, kStatements,
       ""},
      {"--ice --qb64 without a title", kPicture, false, 1, true, kUsualLine2, "_BLINK OFF\r\n",
       kStatements, ""},
      {"iCE flag, --no-sauce", kPicture + "\x1a" + iceRecord, true, 0, true, kUsualLine2, "",
       kStatements, ""},
      {"--no-sauce converts a record without Ctrl-Z", kPicture + shortRecord + record.substr(100),
       true, 0, false, kUsualLine2, "", kTextAfterHi(record), ""},
      {"width 160", kPicture + "\x1a" + SauceBytes(wide), false, 0, false, credit, "", kStatements,
       "the picture was drawn for 160 columns and is converted on 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted run = ConvertFile(c.file, c.noSauce, c.ice, c.qb64);
    EXPECT_EQ(run.program, kLine1 + c.line2 + "\r\n" + kLines3To5 + c.setup + c.statements);
    EXPECT_EQ(run.note, c.note);
  }
}

// Whatever a header option holds, no byte of it below 32 reaches the program.
TEST(SauceConversionTest, HeaderOptionsKeepToPrintableBytes) {
  const auto conv = std::make_unique<Conversion>();
  conv->header.credit = "' a\r\nSHELL \"x\"\x1a";
  conv->header.title = "t\nCLS";
  conv->options.qb64 = true;
  conv->options.date = "07-04-1996";
  // The form's rules, QB64's here, are picked at the reset.
  WriterReset(*conv);
  std::string program;
  OutAttachMemory(conv->out, &program);
  WriteHeader(*conv, conv->header);
  OutClose(conv->out);
  EXPECT_EQ(program, kLine1 + "' a  SHELL \"x\"\r\n" + kLines3To5 + "_TITLE \"t CLS\"\r\n");
}

}  // namespace

namespace {

// --qb64 takes QB64's lines only in a form whose rules have a QB64 variant:
// the classic forms keep the VGA's switch and name no window.
TEST(SauceConversionTest, QbSixtyFourLinesOnlyWhereTheFormHasThem) {
  const struct {
    ProgramForm form;
    bool qb64Lines;
  } forms[] = {
      {ProgramForm::kDefault, true}, {ProgramForm::kClassic, false}, {ProgramForm::kGw, false}};
  for (const auto& f : forms) {
    SCOPED_TRACE(static_cast<int>(f.form));
    const auto conv = std::make_unique<Conversion>();
    conv->options.form = f.form;
    conv->options.qb64 = true;
    WriterReset(*conv);
    conv->header.ice = true;
    conv->header.title = "Night City";
    std::string program;
    OutAttachMemory(conv->out, &program);
    WriteHeader(*conv, conv->header);
    OutClose(conv->out);
    EXPECT_EQ(program.find("_BLINK OFF") != std::string::npos, f.qb64Lines) << program;
    EXPECT_EQ(program.find("_TITLE \"Night City\"") != std::string::npos, f.qb64Lines) << program;
    EXPECT_EQ(program.find("OUT &H3C0, &H30") != std::string::npos, !f.qb64Lines) << program;
  }
}

}  // namespace
