#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "driver/run.h"
#include "support/test_support.h"

namespace {

const std::string kHeader =
    "' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n"
    "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
    "' Run it with a QBasic-compatible BASIC.\r\n"
    "\r\n"
    "COLOR 7, 0: CLS\r\n";

std::string Convert(std::string_view input, int allowMultiple = 1, int allowColor = 1) {
  std::string output;
  ConvertMemory(input, allowMultiple, allowColor, "07-04-1996", output);
  return output;
}

TEST(DriverTest, EmptyInputsGiveTheHeaderOnly) {
  EXPECT_EQ(Convert(""), kHeader);
  EXPECT_EQ(Convert("\x1a" "abc"), kHeader);
  EXPECT_EQ(Convert("", 0, 0), kHeader);
}

TEST(DriverTest, InputEndsAtTheFirstCtrlZ) {
  EXPECT_EQ(Convert("ab\x1a" "cd"), kHeader + "COLOR  0: PRINT \"ab\";");
  EXPECT_EQ(Convert(std::string("a\0b", 3), 0),
            kHeader + "COLOR  0\r\n" + std::string("PRINT \"a\0b\";\r\n", 14));
}

TEST(DriverTest, SmallRoad) {
  EXPECT_EQ(Convert("\x1b[1;33mHi\r\n"),
            kHeader + "COLOR  14: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"\";");
}

TEST(DriverTest, WorkedExampleInThreeModes) {
  const std::string input = "\x1b[2J\x1b[1;33;44mHi\r\n\x1b[1;31mYo\x1b[5;10H";
  EXPECT_EQ(Convert(input),
            kHeader +
                "COLOR  7: CLS: COLOR  14, 1: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + "
                "\"\";: COLOR  12\r\nPRINT \"Yo\";: LOCATE 5, 10");
  EXPECT_EQ(Convert(input, 0),
            kHeader +
                "COLOR  7\r\nCLS\r\nCOLOR  14, 1\r\nPRINT \"Hi\";\r\nLOCATE, 1\r\n"
                "PRINT \"\" + CHR$(10) + \"\";\r\nCOLOR  12\r\nPRINT \"Yo\";\r\nLOCATE 5, 10\r\n");
  EXPECT_EQ(Convert(input, 1, 0),
            kHeader +
                "CLS: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"Yo\";: LOCATE 5, 10");
}

TEST(DriverTest, HeaderDateFollowsSourceDateEpoch) {
  ::setenv("SOURCE_DATE_EPOCH", "1704758400", 1);  // 2024-01-09 00:00 UTC
  EXPECT_EQ(HeaderDate(), "01-09-2024");
  ::setenv("SOURCE_DATE_EPOCH", "not a number", 1);
  const std::string local = HeaderDate();
  EXPECT_EQ(local.size(), 10u);
  EXPECT_EQ(local[2], '-');
  EXPECT_EQ(local[5], '-');
  ::unsetenv("SOURCE_DATE_EPOCH");
}

TEST(DriverTest, ManyConversionsInOneProcessAreIndependent) {
  const std::string first = Convert("\x1b[1;32mgreen\x1b[s\x1b[10;10H");
  Convert("\x1b[5;5Hother\x1b[s\x1b[0;44m");
  EXPECT_EQ(Convert("\x1b[1;32mgreen\x1b[s\x1b[10;10H"), first);
}

}  // namespace
