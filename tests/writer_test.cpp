#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "support/test_support.h"
#include "writer/output.h"
#include "writer/form.h"
#include "writer/writer.h"

namespace {

class WriterTest : public ConversionTest {};

TEST_F(WriterTest, NumberText) {
  EXPECT_EQ(NumberText(7), " 7");
  EXPECT_EQ(NumberText(14), " 14");
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(NumberText(-32768), "-32768");
}

TEST_F(WriterTest, SetColorWritesOnlyWhatChanged) {
  struct Case {
    int lastFg, lastBg, fg, bg;
    const char* statement;  // "" for none
    int fgAfter, bgAfter;
  };
  // Before the first COLOR of a run: the header has set 7 on 0, so the
  // first request always writes its foreground, also a 0.
  const int start = WriterState{}.lastFg;
  const Case cases[] = {
      {start, 0, 0, 7, "COLOR  0, 7", 0, 7}, {start, 0, 7, 0, "COLOR  7", 7, 0},
      {start, 0, 0, 0, "COLOR  0", 0, 0},
      {0, 0, 14, 1, "COLOR  14, 1", 14, 1}, {14, 1, 7, 0, "COLOR  7, 0", 7, 0},
      {7, 0, 14, 0, "COLOR  14", 14, 0},    {14, 0, 14, 4, "COLOR , 4", 14, 4},
      {14, 4, 14, 4, "", 14, 4},            {0, 0, 7, 0, "COLOR  7", 7, 0},
      {0, 0, 0, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    output.clear();
    writer.outLineLength = 0;
    conv.options.allowMultiple = false;
    writer.lastFg = c.lastFg;
    writer.lastBg = c.lastBg;
    SetColor(conv, c.fg, c.bg);
    EXPECT_EQ(Output(), *c.statement ? std::string(c.statement) + "\r\n" : "");
    EXPECT_EQ(writer.lastFg, c.fgAfter);
    EXPECT_EQ(writer.lastBg, c.bgAfter);
    EXPECT_EQ(screen.attr, ScreenAttribute(c.fg, c.bg));
  }
}

TEST_F(WriterTest, SetColorFlushesOnlyWhenItWrites) {
  conv.options.allowMultiple = false;
  SetColor(conv, 14, 1);
  PrintText(conv, "ab", 0);
  SetColor(conv, 14, 1);  // nothing to write: "ab" stays pending
  PrintText(conv, "c", 0);
  SetColor(conv, 12, 1);
  EXPECT_EQ(Output(), "COLOR  14, 1\r\nPRINT \"abc\";\r\nCOLOR  12\r\n");
}

TEST_F(WriterTest, SetColorWithoutColorStatementsStillColoursTheConsole) {
  conv.options.allowColor = false;
  SetColor(conv, 14, 1);
  PrintText(conv, "a", 0);
  SetColor(conv, 12, 4);
  PrintText(conv, "b", 0);
  EXPECT_EQ(writer.lastFg, WriterState{}.lastFg);
  EXPECT_EQ(writer.lastBg, WriterState{}.lastBg);
  EXPECT_EQ(screen.attrs[0][0], ScreenAttribute(14, 1));
  EXPECT_EQ(screen.attrs[0][1], ScreenAttribute(12, 4));
  PrintText(conv, "", 1);
  EXPECT_EQ(Output(), "PRINT \"ab\";");
}

TEST_F(WriterTest, LocateCursorWritesWhatTheConsoleDoesNotShow) {
  struct Case {
    int row, col;        // console before
    int reqRow, reqCol;  // request
    const char* statement;
    int rowAfter, colAfter;  // caller's variables after
  };
  const Case cases[] = {
      {3, 20, 5, 10, "LOCATE 5, 10", 5, 10}, {3, 10, 5, 10, "LOCATE 5", 5, 10},
      {3, 10, 3, 1, "LOCATE, 1", 3, 1},      {3, 1, 3, 1, "LOCATE, 1", 3, 1},
      {3, 1, 5, 1, "LOCATE 5, 1", 5, 1},     {3, 1, 5, 4, "LOCATE 5, 4", 5, 4},
      {3, 7, 3, 7, "", 3, 7},                {3, 7, -1, 2, "LOCATE, 2", 3, 2},
      {3, 7, 0, 0, "", 3, 7},                {3, 1, -1, -1, "LOCATE, 1", 3, 1},
      {4, 9, -1, -1, "", 4, 9},
      // Pending after filling row 10: ScreenRow says 11, so the row is
      // written whenever the physical row differs from the request.
      {10, 81, -1, 1, "LOCATE 11, 1", 11, 1}, {10, 81, 10, 5, "LOCATE 10, 5", 10, 5},
      {25, 81, -1, 1, "LOCATE 24, 1", 24, 1},  {24, 81, -1, 1, "LOCATE, 1", 24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    output.clear();
    conv.options.allowMultiple = false;
    PlaceCursor(c.row, c.col);
    int row = c.reqRow, col = c.reqCol;
    LocateCursor(conv, row, col);
    EXPECT_EQ(Output(), *c.statement ? std::string(c.statement) + "\r\n" : "");
    EXPECT_EQ(row, c.rowAfter);
    EXPECT_EQ(col, c.colAfter);
    EXPECT_EQ(screen.row, c.rowAfter);
    EXPECT_EQ(screen.col, c.colAfter);
  }
}

TEST_F(WriterTest, LocateRefusedLeavesItsStatementLast) {
  PlaceCursor(3, 1);
  int row = 30, col = 1;
  EXPECT_EQ(FailureOf([&] { LocateCursor(conv, row, col); }), "Illegal function call");
  EXPECT_EQ(Output(), "LOCATE 30, 1");
}

TEST_F(WriterTest, PrintEscapesQuotesAndLineFeedsOnly) {
  struct Case {
    std::string text;
    std::string statement;
  };
  const Case cases[] = {
      {"He said \"no\"", "PRINT \"He said \" + CHR$(34) + \"no\" + CHR$(34) + \"\";"},
      {"\n", "PRINT \"\" + CHR$(10) + \"\";"},
      {"\"x\"", "PRINT \"\" + CHR$(34) + \"x\" + CHR$(34) + \"\";"},
      {std::string("\t\a\0\xDB", 4), std::string("PRINT \"\t\a\0\xDB\";", 13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    SetUp();
    PrintText(conv, c.text, 0);
    PrintText(conv, "", 1);
    EXPECT_EQ(Output(), c.statement);
    // The line is packed by the escaped statement's length, not the text's.
    EXPECT_EQ(writer.outLineLength, c.statement.size());
  }
}

TEST_F(WriterTest, EmptyTextsChangeNothing) {
  PrintText(conv, "", 0);
  PrintText(conv, "", 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(screen.col, 1);
}

TEST_F(WriterTest, ClearScreenWritesPendingTextFirst) {
  PrintText(conv, "AB", 0);
  ClearScreen(conv);
  EXPECT_EQ(Output(), "PRINT \"AB\";: CLS");
  EXPECT_EQ(ScreenRowText(screen, 1), "");
}

TEST_F(WriterTest, PackingKeepsStatementsUnder78) {
  struct Case {
    std::size_t before;  // statement characters already on the line
    std::size_t length;  // of the next statement
    bool joins;
  };
  const Case cases[] = {{70, 7, true}, {70, 8, false}, {0, 77, true}, {0, 78, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before * 100 + c.length);
    output.clear();
    writer.outLineLength = c.before;
    const std::string statement(c.length, 'S');
    EmitStatement(conv, statement);
    const std::string separator = c.before == 0 ? "" : ": ";
    EXPECT_EQ(Output(), c.joins ? separator + statement : "\r\n" + statement);
    EXPECT_EQ(writer.outLineLength, c.joins ? c.before + c.length : c.length);
  }
}

TEST_F(WriterTest, OnePerLineModeNeverSeparates) {
  conv.options.allowMultiple = false;
  EmitStatement(conv, "CLS");
  EmitStatement(conv, "CLS");
  EXPECT_EQ(Output(), "CLS\r\nCLS\r\n");
  EXPECT_EQ(writer.outLineLength, 0u);
}

TEST_F(WriterTest, AFirstPrintOf69BytesStandsOnTheNextLine) {
  PrintText(conv, std::string(69, 'a'), 0);
  PrintText(conv, "", 1);
  EXPECT_EQ(Output(), "\r\n" + Print(std::string(69, 'a')));
}

// The calls of the worked example, in all three modes.
void WorkedExampleCalls(Conversion& conv) {
  SetColor(conv, 7, 0);
  ClearScreen(conv);
  SetColor(conv, 14, 1);
  PrintText(conv, "H", 0);
  SetColor(conv, 14, 1);
  PrintText(conv, "i", 0);
  int row = -1, col = 1;
  LocateCursor(conv, row, col);
  SetColor(conv, 14, 1);
  PrintText(conv, "\n", 0);
  SetColor(conv, 12, 1);
  PrintText(conv, "Y", 0);
  SetColor(conv, 12, 1);
  PrintText(conv, "o", 0);
  row = 5;
  col = 10;
  LocateCursor(conv, row, col);
  PrintText(conv, "", 1);
}

TEST_F(WriterTest, WorkedExample) {
  WorkedExampleCalls(conv);
  EXPECT_EQ(Output(),
            "COLOR  7: CLS: COLOR  14, 1: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + "
            "\"\";: COLOR  12\r\nPRINT \"Yo\";: LOCATE 5, 10");

  SetUp();
  conv.options.allowMultiple = false;
  WorkedExampleCalls(conv);
  EXPECT_EQ(Output(),
            "COLOR  7\r\nCLS\r\nCOLOR  14, 1\r\nPRINT \"Hi\";\r\nLOCATE, 1\r\n"
            "PRINT \"\" + CHR$(10) + \"\";\r\nCOLOR  12\r\nPRINT \"Yo\";\r\nLOCATE 5, 10\r\n");

  SetUp();
  conv.options.allowColor = false;
  WorkedExampleCalls(conv);
  EXPECT_EQ(Output(),
            "CLS: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"Yo\";: LOCATE 5, 10");
}

TEST_F(WriterTest, SmallRoad) {
  SetColor(conv, 14, 0);
  PrintText(conv, "H", 0);
  SetColor(conv, 14, 0);
  PrintText(conv, "i", 0);
  int row = -1, col = 1;
  LocateCursor(conv, row, col);
  SetColor(conv, 14, 0);
  PrintText(conv, "\n", 0);
  PrintText(conv, "", 1);
  EXPECT_EQ(Output(), "COLOR  14: PRINT \"Hi\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"\";");
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.col, 1);
}

// Texts joined into one PRINT must move as the console moved them.
TEST_F(WriterTest, JoinedTextsKeepTheConsolesWrapping) {
  struct Case {
    const char* name;
    int row, col;
    std::vector<std::string> texts;
    std::string expected;
  };
  const Case cases[] = {
      {"bytes one by one across the edge wrap the same in one PRINT", 3, 70,
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
       Print("abcdefghijk") + ": " + Print("l")},
      {"80 characters then a line feed: two PRINTs", 3, 1,
       {std::string(40, 'x'), std::string(40, 'y'), "\n"},
       "\r\n" + Print(std::string(40, 'x') + std::string(40, 'y')) + "\r\n" +
           Print("\" + CHR$(10) + \"")},
      {"a long text that the console moves to the next line", 3, 75,
       {"ab", "cdefghij"},
       Print("ab") + ": " + Print("cdefghij")},
      {"a PRINT from column 79 would start a new line for its third byte", 3, 79,
       {"a", "b", "c"}, Print("ab") + ": " + Print("c")},
      {"a character at the pending position joins a PRINT from column 1", 3, 1,
       std::vector<std::string>(81, "a"), "\r\n" + Print(std::string(81, 'a'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    PlaceCursor(c.row, c.col);
    for (const std::string& text : c.texts) PrintText(conv, text, 0);
    PrintText(conv, "", 1);
    EXPECT_EQ(Output(), c.expected);
  }
}

TEST_F(WriterTest, TextBoundsEndTheRun) {
  // A single pending text over 32,767 bytes.
  EXPECT_EQ(FailureOf([&] { PrintText(conv, std::string(32768, 'a'), 0); }), "Illegal function call");
  // A pending text that fits, but whose PRINT statement does not fit beside it.
  SetUp();
  EXPECT_EQ(FailureOf([&] {
              PrintText(conv, std::string(30000, 'a'), 0);
              PrintText(conv, "", 1);
            }),
            "Out of string space");
  EXPECT_EQ(Output(), "");
}

TEST_F(WriterTest, WriteErrorsCarryTheirClass) {
  OutReset(conv.out);
  conv.out.fd = 1000;  // not open
  OutWrite(conv.out, "x");
  EXPECT_EQ(FailureOf([&] { OutFlush(conv.out); }), "Path/File access error");
  OutReset(conv.out);
}

// The file is written in whole blocks only, each at an offset that is a
// multiple of the block, whatever the sizes of the pieces; the bytes stay in
// order, and the last write takes the rest. A small buffer of 128 bytes
// (blocks of 64) and a long seeded mix of pieces, statements reserved with
// OutSpace among them; into memory and into a file, whose writes take a
// block from the buffer and the piece together.
TEST_F(WriterTest, OutputGoesOutInWholeBlocks) {
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "file" : "memory");
    char buffer[128];
    std::string sink;
    std::string expected;
    char path[] = "/tmp/muralix-blocks-XXXXXX";
    const int fd = toFile ? ::mkstemp(path) : -1;
    OutReset(conv.out);
    OutUseBuffer(conv.out, buffer, sizeof buffer);
    if (toFile) {
      ASSERT_GE(fd, 0);
      ::unlink(path);
      OutAttachFile(conv.out, fd);
    } else {
      OutAttachMemory(conv.out, &sink);
    }
    const auto written = [&]() -> std::string {
      if (!toFile) return sink;
      std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
      EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      return bytes;
    };
    std::uint32_t x = 7;
    const auto next = [&x](std::uint32_t n) {
      x = x * 1103515245u + 12345u;
      return (x >> 16) % n;
    };
    for (int i = 0; i < 3000; ++i) {
      const std::size_t size = next(4) == 0 ? next(300) : next(40);
      std::string piece(size, static_cast<char>('a' + i % 26));
      if (next(2) == 0 && size <= conv.out.capacity) {
        std::memcpy(OutSpace(conv.out, size), piece.data(), size);
        OutCommit(conv.out, size);
      } else {
        OutWrite(conv.out, piece);
      }
      expected += piece;
      const std::string so_far = written();
      ASSERT_EQ(so_far.size() % 64, 0u) << "after piece " << i;
      ASSERT_EQ(so_far + std::string(buffer, conv.out.used), expected) << "after piece " << i;
    }
    OutFlush(conv.out);
    EXPECT_EQ(written(), expected);
    if (toFile) ::close(fd);
    OutReset(conv.out);
    OutUseBuffer(conv.out, conv.outStorage.get(), conv.outRoom);
  }
}

}  // namespace
