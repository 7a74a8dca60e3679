// Whole conversions in memory: the header, where the input ends, and the
// bytes of small pictures in each switch mode, through the interpreter and
// the writer together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// A file cut short by another program while it is read: the program is that
// of the bytes read, and a note on the input says the file shrank; a file
// that keeps its size, or grows, gets none.
TEST(ConvertTest, FileThatShrinksWhileReadIsNoted) {
  std::string picture;
  while (picture.size() < 100000) {
    picture += "\x1b[1;3" + std::to_string(picture.size() % 7) + "mHi there\r\n";
  }
  struct Case {
    const char* name;
    long newSize;  // what the file becomes before the second read; -1: left alone, -2: grown
    bool noted;
  };
  const Case cases[] = {
      {"cut short", 10000, true},
      {"left alone", -1, false},
      {"grown", -2, false},
  };
  const auto conv = std::make_unique<Conversion>();
  conv->options.date = "07-04-1996";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char path[] = "/tmp/muralix_shrink_XXXXXX";
    const int writer = ::mkstemp(path);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, picture.data(), picture.size()),
              static_cast<ssize_t>(picture.size()));
    struct Cut {
      int fd;
      long size;
      const std::string& more;
      int reads = 0;
    } cut{writer, c.newSize, picture};
    ConversionSource source;
    source.fd = ::open(path, O_RDONLY);
    ::unlink(path);
    source.chunk = 4096;
    source.onRefill = [](void* context) {
      Cut& at = *static_cast<Cut*>(context);
      if (++at.reads != 2) return;
      if (at.size >= 0) {
        ASSERT_EQ(::ftruncate(at.fd, at.size), 0);
      } else if (at.size == -2) {
        ASSERT_EQ(::write(at.fd, at.more.data(), at.more.size()),
                  static_cast<ssize_t>(at.more.size()));
      }
    };
    source.refillContext = &cut;
    std::string output;
    ConversionTarget target;
    target.memory = &output;
    const ConversionResult result = Convert(*conv, source, target);
    ::close(writer);
    EXPECT_FALSE(result.failure);
    const bool noted = !result.notes.empty() && result.notes[0].kind == NoteKind::kShrank;
    EXPECT_EQ(noted, c.noted);
    if (c.noted) {
      EXPECT_FALSE(result.notes[0].onProgram);
      EXPECT_EQ(result.notes[0].text, "the file shrank while it was read, from " +
                                          std::to_string(picture.size()) +
                                          " to 10000 bytes: the program holds only what was read");
      std::string expected;
      ConvertMemory(*conv, std::string_view(picture).substr(0, 10000), expected);
      EXPECT_EQ(output, expected);
    }
  }
}

TEST(ConvertTest, HeaderDateFollowsSourceDateEpoch) {
  EXPECT_EQ(DriverHeaderDate("1704758400"), "01-09-2024");  // 2024-01-09 00:00 UTC
  EXPECT_EQ(DriverHeaderDate("0"), "01-01-1970");
  EXPECT_EQ(DriverHeaderDate("253402300799"), "12-31-9999");
  // Unset or empty: today, quietly; anything else that is no count of
  // seconds with a four-digit year: today, and one warning that says so.
  struct Row {
    const char* epoch;
    bool warns;
  };
  const Row rows[] = {{nullptr, false},        {"", false},    {"not a number", true},
                      {"-5", true},            {"+5", true},   {"12 ", true},
                      {"253402300800", true},  {"99999999999999999999999", true},
                      {"1e9", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.epoch == nullptr ? "unset" : row.epoch);
    std::string warning;
    const std::string date = DriverHeaderDate(row.epoch, &warning);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(date[5], '-');
    if (row.warns) {
      EXPECT_EQ(warning, "muralix: SOURCE_DATE_EPOCH=" + std::string(row.epoch) +
                             ": not a count of seconds from 0 to 253402300799; the header takes "
                             "today's date, in local time\n");
    } else {
      EXPECT_EQ(warning, "");
    }
  }
  std::string warning;
  DriverHeaderDate("\x1b[2J", &warning);
  EXPECT_NE(warning.find("SOURCE_DATE_EPOCH=\\x1B[2J: "), std::string::npos) << warning;
}

TEST(ConvertTest, WantedThreadsFollowMuralixThreads) {
  struct Row {
    const char* wanted;
    std::size_t threads;  // 0: as many as are idle
    bool warns;
  };
  const Row rows[] = {{nullptr, 0, false}, {"", 0, false},      {"1", 1, false},
                      {"4", 4, false},     {"100000", 100000, false}, {"0", 0, true},
                      {"-1", 0, true},     {"four", 0, true},   {"4x", 0, true},
                      {" 4", 0, true},     {"99999999999999999999", 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wanted == nullptr ? "unset" : row.wanted);
    std::string warning;
    EXPECT_EQ(DriverWantedThreads(row.wanted, &warning), row.threads);
    if (row.warns) {
      EXPECT_EQ(warning, "muralix: MURALIX_THREADS=" + std::string(row.wanted) +
                             ": not a number of threads from 1 up; one thread per processor "
                             "idle at the start is used, as without it\n");
    } else {
      EXPECT_EQ(warning, "");
    }
  }
}

}  // namespace
