// ProcessChars given longer strings must act exactly as if given one byte at
// a time: the runs it hands to the writer and the collector in one piece
// stop at every point where the byte path would do something else. Each
// input here runs both ways, in every switch mode, and everything the run
// leaves behind is compared: output, failure, console, pending text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/failure.h"
#include "common/text.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

struct Outcome {
  std::string output, failure, chars, attrs, pending;
  int row = 0, col = 0;
  std::size_t storeUsed = 0;
};

// Feeds `input` in pieces of `piece` bytes (0: all at once; 1: each byte by
// ProcessByte, the reference).
Outcome RunInPieces(Conversion& conv, const std::string& input, std::size_t piece,
                    bool allowMultiple, bool allowColor,
                    ProgramForm form = ProgramForm::kDefault) {
  ScreenState& screen = conv.screen;
  conv.options.allowMultiple = allowMultiple;
  conv.options.allowColor = allowColor;
  conv.options.form = form;
  ConversionReset(conv);
  ScreenColor(screen, 7, 0);
  ScreenClear(screen);
  Outcome result;
  OutAttachMemory(conv.out, &result.output);
  try {
    std::string_view rest = input;
    const std::size_t step = piece == 0 ? rest.size() : piece;
    while (piece == 1 && !rest.empty()) {
      ProcessByte(conv, rest.front());
      rest.remove_prefix(1);
    }
    while (!rest.empty()) {
      const std::size_t n = std::min(step, rest.size());
      ProcessChars(conv, rest.substr(0, n));
      rest.remove_prefix(n);
    }
    PrintText(conv, "", 1);
  } catch (const RunFailure& failure) {
    result.failure = FailureMessage(failure.code);
  }
  OutFlush(conv.out);
  OutReset(conv.out);
  result.chars.assign(reinterpret_cast<const char*>(screen.chars.data()), sizeof screen.chars);
  result.attrs.assign(reinterpret_cast<const char*>(screen.attrs.data()), sizeof screen.attrs);
  result.pending = conv.writer.pendingText;
  result.row = screen.row;
  result.col = screen.col;
  result.storeUsed = conv.text.used;
  return result;
}

// A few rows in the manner of real pictures: colour runs, skips, full rows.
std::string ArtRows() {
  std::string art = "\x1b[0m\x1b[2J";
  const char* colours[] = {"\x1b[1;33;44m", "\x1b[0;36m", "\x1b[45m", "\x1b[1;30m", "\x1b[7m",
                           "\x1b[8m", "\x1b[5;32m", "\x1b[0;37;40m"};
  for (int row = 0; row < 30; ++row) {
    int col = 0;
    const int width = row % 3 == 0 ? 80 : 40 + row;
    for (int k = 0; col < width; ++k) {
      if (k % 4 == 3) {
        art += "\x1b[3C";
        col += 3;
        continue;
      }
      art += colours[(row + k) % 8];
      const int run = std::min(1 + (row * 7 + k * 5) % 13, width - col);
      for (int i = 0; i < run; ++i) art += static_cast<char>(i % 2 ? '\xDB' : 'a' + (k % 26));
      col += run;
    }
    art += "\r\n";
  }
  return art;
}

TEST(FastPathTest, PiecesAndBytesAgree) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"art rows", ArtRows()},
      {"a run through column 80 wraps", "\x1b[1;70H" + std::string(30, 'x') + "\x1b[1;80Hyz"},
      {"a run that began in column 6 is cut at the row end", "\x1b[5C" + std::string(200, 'q')},
      {"a line feed inside a text that began in column 6", "\x1b[5Cab\n" + std::string(100, 'c')},
      {"cursor moves inside a text", "\x1b[10Cab\x1c\x1c\x1e" + std::string(90, 'd')},
      {"quotes, line feeds and controls inside runs",
       "ab\"cd\nef\aghi\tjk\x1c\x1d\x1e\x1flm\x0bno\x0cpq\bst\x01\x02\x1a\xff\x80uv"},
      {"ESC inside a sequence, unknown letters, no letter at the end",
       "ab\x1b[1;3\x1b[31mcd\x1b[?7hef\x1b[12"},
      {"a pending text past the text bound", std::string(40000, 'A')},
      {"a sequence past the text bound", "\x1b[" + std::string(40000, '1') + "m"},
      {"pending text and sequence together past the store",
       std::string(30000, 'b') + "\x1b[" + std::string(20000, '2') + "m"},
      {"quotes grow the escaped text faster than the raw one",
       std::string(2000, '"') + std::string(30000, 'c')},
      {"colour changes between single characters", "\x1b[31ma\x1b[32mb\x1b[32mc\x1b[0md\x1b[1me"},
      {"erase, save, restore and position between runs",
       "abc\x1b[s\x1b[10;70Hdefghijklmnop\x1b[u\x1b[Kqr\x1b[2Kst\x1b[Z\x1b[Euv\x1b[3Ewx"},
      {"scrolling: long rows at the bottom", "\x1b[24;1H" + std::string(500, 'z') + "\r\n\r\nend"},
  };
  const std::size_t pieces[] = {0, 2, 3, 64};
  const auto conv = std::make_unique<Conversion>();
  for (const Case& c : cases) {
    for (int allowMultiple = 0; allowMultiple <= 1; ++allowMultiple) {
      for (int allowColor = 0; allowColor <= 1; ++allowColor) {
        const Outcome bytes = RunInPieces(*conv, c.input, 1, allowMultiple, allowColor);
        for (std::size_t piece : pieces) {
          SCOPED_TRACE(std::string(c.name) + ", multiple " + std::to_string(allowMultiple) +
                       ", colour " + std::to_string(allowColor) + ", pieces of " +
                       std::to_string(piece));
          const Outcome whole = RunInPieces(*conv, c.input, piece, allowMultiple, allowColor);
          EXPECT_EQ(whole.output, bytes.output);
          EXPECT_EQ(whole.failure, bytes.failure);
          EXPECT_EQ(whole.chars, bytes.chars);
          EXPECT_EQ(whole.attrs, bytes.attrs);
          EXPECT_EQ(whole.pending, bytes.pending);
          EXPECT_EQ(whole.row, bytes.row);
          EXPECT_EQ(whole.col, bytes.col);
          EXPECT_EQ(whole.storeUsed, bytes.storeUsed);
        }
      }
    }
  }
}

// Every byte that ends a run, and its neighbours that do not, at each place
// of the sixteen bytes a run's scan looks at first, in every program form:
// the classic forms write control bytes and DEL as CHR$(n), so a run that
// took one in would show in their output.
TEST(FastPathTest, RunsEndAtEachPlaceInEveryForm) {
  const char edges[] = {'\x00', '\x01', '\x1a', '\x1f', ' ', '!', '"', '#', '~', '\x7f', '\x80', '\xff'};
  std::string input;
  for (char edge : edges) {
    for (int at = 0; at < 18; ++at) {
      std::string row(20, 'a' + at % 26);
      row[static_cast<std::size_t>(at)] = edge;
      input += row + "\r\n";
    }
  }
  const ProgramForm forms[] = {ProgramForm::kDefault, ProgramForm::kClassic, ProgramForm::kGw};
  const auto conv = std::make_unique<Conversion>();
  for (ProgramForm form : forms) {
    const Outcome bytes = RunInPieces(*conv, input, 1, true, true, form);
    const Outcome whole = RunInPieces(*conv, input, 0, true, true, form);
    SCOPED_TRACE("form " + std::to_string(static_cast<int>(form)));
    EXPECT_EQ(whole.output, bytes.output);
    EXPECT_EQ(whole.failure, bytes.failure);
    EXPECT_EQ(whole.chars, bytes.chars);
    EXPECT_EQ(whole.pending, bytes.pending);
  }
}

// The driver's reader hands out runs that stop before the first Ctrl-Z.
TEST(FastPathTest, MemoryConversionStopsAtCtrlZ) {
  std::string before, whole;
  const auto conv = std::make_unique<Conversion>();
  conv->options.date = "01-01-2000";
  ConvertMemory(*conv, "ab\x1b[31mcd", before);
  conv->options.date = "01-01-2000";
  ConvertMemory(*conv, std::string("ab\x1b[31mcd\x1a\x1b[32mef", 12), whole);
  EXPECT_EQ(whole, before);
}

}  // namespace
