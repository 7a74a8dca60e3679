#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "console/console.h"
#include "interpreter/interpreter.h"
#include "support/test_support.h"
#include "writer/writer.h"

namespace {

class CollectorTest : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    conv.options.allowMultiple = false;  // one statement per line reads best in tables
  }
  std::string Converted(std::string_view input) {
    Feed(input);
    PrintText(conv, "", 1);
    return Output();
  }
};

TEST_F(CollectorTest, SequencesAreKeptOutOfTheText) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a dropped private mode", "a\x1b[?7hb", "COLOR  7\r\nPRINT \"ab\";\r\n"},
      {"ESC M and ESC ( B are dropped with their letter", "a\x1bMb\x1b(Bc",
       "COLOR  7\r\nPRINT \"abc\";\r\n"},
      {"lower-case letters end but do not match", "a\x1b[2jb\x1b[5hc",
       "COLOR  7\r\nPRINT \"abc\";\r\n"},
      {"@ [ ` { and high bytes do not end a sequence", "\x1b@[`{\xC4[s", ""},
      {"an ESC inside a sequence starts a new one", "\x1b[1;31\x1b[0ma",
       "COLOR  7\r\nPRINT \"a\";\r\n"},
      {"blanks after ESC are skipped", "\x1b  [1ma", "COLOR  8\r\nPRINT \"a\";\r\n"},
      {"CR and LF inside a sequence stay in it", "\x1b[\r\n5Cx",
       "LOCATE, 6\r\nCOLOR  7\r\nPRINT \"x\";\r\n"},
      {"an unfinished sequence at the end leaves nothing", "ab\x1b[1;3",
       "COLOR  7\r\nPRINT \"ab\";\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(Converted(c.input), c.expected);
  }
}

TEST_F(CollectorTest, PlainBytes) {
  struct Case {
    const char* name;
    int row, col;
    std::string input;
    std::string expected;
    int rowAfter, colAfter;
  };
  const Case cases[] = {
      {"CR goes to column 1 of the row", 3, 5, "\r", "LOCATE, 1\r\n", 3, 1},
      {"CR LF", 3, 5, "\r\n", "LOCATE, 1\r\nCOLOR  7\r\nPRINT \"\" + CHR$(10) + \"\";\r\n", 4,
       1},
      {"BS at column 10 blanks column 9", 3, 10, "\b", "LOCATE, 9\r\nPRINT \" \";\r\nLOCATE, 9\r\n",
       3, 9},
      {"BS at column 1 blanks column 1", 3, 1, "\b",
       "LOCATE, 1\r\nPRINT \" \";\r\nLOCATE, 1\r\n", 3, 1},
      {"text before any colour sequence is drawn in the header's 7 on 0", 1, 1, "ab\tc",
       "COLOR  7\r\nPRINT \"ab\tc\";\r\n", 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PlaceCursor(c.row, c.col);
    EXPECT_EQ(Converted(c.input), c.expected);
    EXPECT_EQ(screen.row, c.rowAfter);
    EXPECT_EQ(screen.col, c.colAfter);
  }
}

TEST_F(CollectorTest, WholeAndByteByByteAgree) {
  const std::string input =
      "\x1b[2J\x1b[1;33;44mHi\r\n\x1b[1;31mYo\x1b[5;10H\x1b[s\x1b[3Cz\x1b[u\x1b[K\"q\"\b";
  const std::string bytewise = Converted(input);
  SetUp();
  ProcessChars(conv, input);
  PrintText(conv, "", 1);
  EXPECT_EQ(Output(), bytewise);
}

TEST_F(CollectorTest, LongUnfinishedSequence) {
  EXPECT_EQ(FailureOf([&] { Feed("\x1b[" + std::string(40000, '1')); }), "Illegal function call");
  // Beside a long pending text the two no longer fit the store together.
  SetUp();
  EXPECT_EQ(FailureOf([&] { Feed(std::string(20000, 'a') + "\x1b[" + std::string(30000, '1')); }),
            "Out of string space");
}

TEST_F(CollectorTest, TakeField) {
  struct Case {
    std::string text;
    std::string field, rest;
  };
  const Case cases[] = {
      {"1;2;3", "1", "2;3"}, {"12", "12", ""}, {";5", "", "5"}, {"5;", "5", ""}, {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view text = c.text;
    EXPECT_EQ(TakeField(text, ';'), c.field);
    EXPECT_EQ(text, c.rest);
  }
}

}  // namespace
