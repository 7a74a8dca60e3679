#include "sauce/sauce.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/sauce_fixture.h"

namespace {

// A picture of a few bytes that the fixtures put before their records.
const std::string kPicture = "\x1b[1;33mHi\r\n";

TEST(SauceRead, FixtureTable) {
  SauceFields plain;
  plain.title = "Night City";
  plain.author = "Someone";
  plain.group = "Some Group";

  SauceFields commented = plain;
  commented.comments = 2;

  SauceFields crlf = plain;
  crlf.title = "Art\r\nSHELL \"rm -rf ~\"\x1a";

  SauceFields quote = plain;
  quote.title = "Say \"Hi\"";

  SauceFields ice = plain;
  ice.flags = 0x13;  // iCE, with letter spacing and aspect bits beside it

  SauceFields wide = plain;
  wide.width = 160;

  SauceFields damaged = plain;
  damaged.date = "????????";
  damaged.group = std::string(20, '\0');
  damaged.fileSize = 0xFFFFFFFF;

  SauceFields lying = plain;
  lying.comments = 3;  // no block at all, and more lines than the file holds

  SauceFields bitmapIce = plain;
  bitmapIce.dataType = 2;  // a bitmap: neither width nor iCE is text-mode
  bitmapIce.flags = 1;

  SauceFields noIce = plain;
  noIce.flags = 0x12;  // spacing and aspect bits only

  const std::string record = SauceBytes(plain);
  const std::string block = SauceCommentBlock({"first line", "second \x07line  "});

  struct Case {
    const char* name;
    std::string file;
    bool present;
    std::size_t size;
    std::string title;
    std::string group;
    std::string date;
    int width;
    bool ice;
    std::vector<std::string> comments;
    std::string credit;
    std::string widthNote;
  };
  const std::string credit = "' \"Night City\" by Someone / Some Group, 1996-08-01";
  const Case cases[] = {
      {"none", kPicture, false, 0, "", "", "", 0, false, {}, "", ""},
      {"valid",
       kPicture + "\x1a" + record,
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       credit,
       ""},
      {"with comments",
       kPicture + "\x1a" + block + SauceBytes(commented),
       true,
       128 + 5 + 128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {"first line", "second  line"},
       credit,
       ""},
      {"no Ctrl-Z before the record",
       kPicture + record,
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       credit,
       ""},
      {"short", kPicture + record.substr(0, 100), false, 0, "", "", "", 0, false, {}, "", ""},
      {"record alone, cut short",
       record.substr(0, 127),
       false,
       0,
       "",
       "",
       "",
       0,
       false,
       {},
       "",
       ""},
      {"comment count past the start of the file",
       "AB" + SauceBytes(lying),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       credit,
       ""},
      {"comment count without its mark",
       std::string(300, 'x') + SauceBytes(lying),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       credit,
       ""},
      {"title with CR LF and SHELL",
       kPicture + "\x1a" + SauceBytes(crlf),
       true,
       128,
       "Art  SHELL \"rm -rf ~\"",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       "' \"Art  SHELL \"rm -rf ~\"\" by Someone / Some Group, 1996-08-01",
       ""},
      {"title with a quote",
       kPicture + "\x1a" + SauceBytes(quote),
       true,
       128,
       "Say \"Hi\"",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       "' \"Say \"Hi\"\" by Someone / Some Group, 1996-08-01",
       ""},
      {"iCE flag",
       kPicture + "\x1a" + SauceBytes(ice),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       true,
       {},
       credit,
       ""},
      {"flags without iCE",
       kPicture + "\x1a" + SauceBytes(noIce),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       80,
       false,
       {},
       credit,
       ""},
      {"iCE bit on a bitmap",
       kPicture + "\x1a" + SauceBytes(bitmapIce),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       0,
       false,
       {},
       credit,
       ""},
      {"width 160",
       kPicture + "\x1a" + SauceBytes(wide),
       true,
       128,
       "Night City",
       "Some Group",
       "1996-08-01",
       160,
       false,
       {},
       credit,
       "the picture was drawn for 160 columns and is converted on 80"},
      {"damaged date, NUL group, file size past the end",
       kPicture + "\x1a" + SauceBytes(damaged),
       true,
       128,
       "Night City",
       "",
       "",
       80,
       false,
       {},
       "' \"Night City\" by Someone",
       ""},
      {"other version",
       kPicture + "SAUCE01" + record.substr(7),
       false,
       0,
       "",
       "",
       "",
       0,
       false,
       {},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SauceRecord r = SauceRead(c.file);
    EXPECT_EQ(r.present, c.present);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.author, c.present ? "Someone" : "");
    EXPECT_EQ(r.group, c.group);
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.ice, c.ice);
    EXPECT_EQ(r.comments, c.comments);
    EXPECT_EQ(SauceCredit(r), c.credit);
    EXPECT_EQ(SauceWidthNote(r), c.widthNote);
  }
}

TEST(SauceRead, FontTypesAndWidthAreTakenAsStored) {
  SauceFields f;
  f.font = "IBM VGA";
  f.fileType = 2;  // ANSiMation
  f.width = 132;
  f.flags = 1;
  SauceRecord r = SauceRead("x" + SauceBytes(f));
  EXPECT_EQ(r.font, "IBM VGA");
  EXPECT_EQ(r.dataType, 1);
  EXPECT_EQ(r.fileType, 2);
  EXPECT_EQ(r.width, 132);
  EXPECT_TRUE(r.ice);

  f.fileType = 3;  // RIP: the first number counts pixels, and there is no iCE
  f.width = 640;
  r = SauceRead(SauceBytes(f));
  EXPECT_EQ(r.width, 0);
  EXPECT_FALSE(r.ice);
  EXPECT_EQ(SauceWidthNote(r), "");
}

TEST(SauceRead, TheEndOfALargeFileReadsAsTheWholeFile) {
  SauceFields f;
  f.title = "Long";
  f.comments = 255;
  std::vector<std::string> lines;
  for (int i = 0; i < 255; ++i) lines.push_back("line " + std::to_string(i));
  const std::string file =
      std::string(100000, 'x') + "\x1a" + SauceCommentBlock(lines) + SauceBytes(f);
  const std::string_view whole(file);
  const SauceRecord all = SauceRead(whole);
  const SauceRecord tail = SauceRead(whole.substr(whole.size() - kSauceTailMax));
  EXPECT_EQ(all.size, kSauceTailMax);
  EXPECT_EQ(tail.size, all.size);
  EXPECT_EQ(tail.comments, all.comments);
  ASSERT_EQ(all.comments.size(), 255u);
  EXPECT_EQ(all.comments[254], "line 254");
}

// Every cut of a file with a record and a comment block, from either end:
// the parse never reads outside the bytes and never claims more than them.
TEST(SauceRead, EveryCutOfAFileIsSafe) {
  SauceFields f;
  f.title = "Cut";
  f.comments = 2;
  const std::string file = kPicture + "\x1a" + SauceCommentBlock({"a", "b"}) + SauceBytes(f);
  for (std::size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string_view front = std::string_view(file).substr(0, n);
    const std::string_view back = std::string_view(file).substr(file.size() - n);
    const SauceRecord r1 = SauceRead(front);
    EXPECT_LE(r1.size, n);
    EXPECT_EQ(r1.present, n == file.size());
    const SauceRecord r2 = SauceRead(back);
    EXPECT_LE(r2.size, n);
    EXPECT_EQ(r2.present, n >= 128);
    EXPECT_EQ(r2.comments.size(), n >= 128 + 5 + 128 ? 2u : 0u);
  }
}

TEST(SauceTailStart, TheFirstPlaceARecordOrBlockCouldBegin) {
  struct Case {
    std::string end;
    std::size_t start;
  };
  const Case cases[] = {
      {"", 0},          {"plain text", 10}, {"xSAUCE00abc", 1}, {"xxCOMNTabcSAUCE00", 2},
      {"abcSAUCE0", 3}, {"abcSAUC", 3},     {"abcS", 3},        {"abcCOM", 3},
      {"abC", 2},       {"SAUCE01xyz", 10},  // another version: no record
      {"SAUCEx", 6},    {"COMNX", 5},       {"aSAUCE00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    EXPECT_EQ(SauceTailStart(c.end), c.start);
  }
}

TEST(TextPrintable, KeepsOnlyPrintableBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"trailing   ", "trailing"},
      {std::string("nul\0\0\0", 6), "nul"},
      {std::string("a\0b", 3), "a b"},
      {"cr\rlf\nz\x1a"
       "esc\x1b"
       "del\x7f"
       "tab\t",
       "cr lf z esc del tab"},
      {"\x80\xb0\xdb\xff", "\x80\xb0\xdb\xff"},
      {"  leading", "  leading"},
      {std::string(5, ' '), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextPrintable(c.bytes), c.text);
  }
}

TEST(SauceCredit, NamesWhatTheRecordNames) {
  struct Case {
    const char* title;
    const char* author;
    const char* group;
    const char* date;
    const char* credit;
  };
  const Case cases[] = {
      {"T", "A", "G", "19960801", "' \"T\" by A / G, 1996-08-01"},
      {"T", "", "", "", "' \"T\""},
      {"T", "", "G", "", "' \"T\" by G"},
      {"T", "A", "", "20001231", "' \"T\" by A, 2000-12-31"},
      {"", "A", "G", "19960801", "' By A / G, 1996-08-01"},
      {"", "", "G", "", "' By G"},
      {"", "", "", "20230225", "' Dated 2023-02-25"},
      {"", "", "", "19961301", ""},  // month 13: no date
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credit);
    SauceFields f;
    f.title = c.title;
    f.author = c.author;
    f.group = c.group;
    f.date = c.date;
    EXPECT_EQ(SauceCredit(SauceRead(SauceBytes(f))), c.credit);
  }
}

TEST(SauceInfo, TableOfTheFields) {
  SauceFields f;
  f.title = "Night City";
  f.author = "Someone";
  f.flags = 1;
  f.font = "IBM VGA";
  f.comments = 2;
  const std::string file = "x\x1a" + SauceCommentBlock({"drawn at night", ""}) + SauceBytes(f);
  EXPECT_EQ(SauceInfo("city.ans", SauceRead(file), true),
            "city.ans\n"
            "  title     Night City\n"
            "  author    Someone\n"
            "  group     -\n"
            "  date      1996-08-01\n"
            "  width     80\n"
            "  iCE       yes\n"
            "  font      IBM VGA\n"
            "  comments  2\n"
            "            drawn at night\n"
            "\n");
  EXPECT_EQ(SauceInfo("plain.ans", SauceRead("no record here"), true), "plain.ans: no SAUCE record\n");
}

// The record's bytes are code page 437: their characters where the locale
// takes UTF-8, escaped past ASCII where it does not.
TEST(SauceInfo, TextsAsCodePage437) {
  SauceFields f;
  f.title = "Caf\x82 \xdb\xb2";  // é, a full block, a shade
  f.group = "A\xfa" "B";           // a middle dot
  const SauceRecord record = SauceRead(SauceBytes(f));
  const std::string utf8 = SauceInfo("x.ans", record, true);
  EXPECT_NE(utf8.find("  title     Caf\u00e9 \u2588\u2593\n"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("  group     A\u00b7B\n"), std::string::npos) << utf8;
  const std::string plain = SauceInfo("x.ans", record, false);
  EXPECT_NE(plain.find("  title     Caf\\x82 \\xDB\\xB2\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  group     A\\xFAB\n"), std::string::npos) << plain;
  for (const char c : plain) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
}

}  // namespace
