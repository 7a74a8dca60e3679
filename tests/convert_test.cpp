// Whole conversions in memory: the header, where the input ends, and the
// bytes of small pictures in each switch mode, through the interpreter and
// the writer together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "driver/environment.h"

namespace {

const std::string kHeader =
    "' This BASIC program was created on 07-04-1996 by MURALIX v1.0\r\n"
    "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
    "' Run it with a QBasic-compatible BASIC.\r\n"
    "\r\n"
    "COLOR 7, 0: CLS\r\n";

TEST(ConvertTest, WholeConversions) {
  const std::string worked = "\x1b[2J\x1b[1;33;44mHi\r\n\x1b[1;31mYo\x1b[5;10H";
  struct Case {
    const char* name;
    std::string input;
    bool allowMultiple, allowColor;
    std::string program;  // after the header
  };
  const Case cases[] = {
      {"empty", "", true, true, ""},
      {"empty, both switches", "", false, false, ""},
      {"Ctrl-Z first", "\x1a" "abc", true, true, ""},
      // Text before any colour sequence: the header's 7 on 0, which the first
      // COLOR carries, so plain text art stays visible; black only when asked for.
      {"plain text is drawn in 7", "Hi\r\nYo", true, true,
       "COLOR  7: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"Yo\";"},
      {"explicit black is 0", "\x1b[30mX", true, true, "COLOR  0: PRINT \"X\";"},
      {"the input ends at the first Ctrl-Z", "ab\x1a" "cd", true, true,
       "COLOR  7: PRINT \"ab\";"},
      {"a NUL is text", std::string("a\0b", 3), false, true,
       "COLOR  7\r\n" + std::string("PRINT \"a\0b\";\r\n", 14)},
      {"small road", "\x1b[1;33mHi\r\n", true, true,
       "COLOR  14: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"\";"},
      {"worked example", worked, true, true,
       "COLOR  7: CLS: COLOR  14, 1: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + "
       "\"\";: COLOR  12\r\nPRINT \"Yo\";: LOCATE 5, 10"},
      {"worked example, /L", worked, false, true,
       "COLOR  7\r\nCLS\r\nCOLOR  14, 1\r\nPRINT \"Hi\";\r\nLOCATE, 1\r\n"
       "PRINT \"\" + CHR$(10) + \"\";\r\nCOLOR  12\r\nPRINT \"Yo\";\r\nLOCATE 5, 10\r\n"},
      {"worked example, /B", worked, true, false,
       "CLS: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"Yo\";: LOCATE 5, 10"},
  };
  const auto conv = std::make_unique<Conversion>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conv->options.allowMultiple = c.allowMultiple;
    conv->options.allowColor = c.allowColor;
    std::string output = "left over";
    conv->options.date = "07-04-1996";
    ConvertMemory(*conv, c.input, output);
    EXPECT_EQ(output, kHeader + c.program);
  }
}

TEST(ConvertTest, HeaderDateFollowsSourceDateEpoch) {
  EXPECT_EQ(DriverHeaderDate("1704758400"), "01-09-2024");  // 2024-01-09 00:00 UTC
  for (const char* local : {"not a number", "", "-5", static_cast<const char*>(nullptr)}) {
    const std::string date = DriverHeaderDate(local);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(date[5], '-');
  }
}

}  // namespace
