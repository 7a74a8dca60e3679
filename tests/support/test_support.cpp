#include "support/test_support.h"

#include "console/console.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

ConversionTest::ConversionTest()
    : owned(std::make_unique<Conversion>()),
      conv(*owned),
      screen(conv.screen),
      writer(conv.writer),
      interp(conv.interp) {}

void ConversionTest::SetUp() {
  // Reset keeps the options; a fresh test starts from their defaults.
  ConversionReset(conv);
  conv.options = Options{};
  ConversionReset(conv);
  ScreenColor(screen, 7, 0);
  ScreenClear(screen);
  output.clear();
  OutAttachMemory(conv.out, &output);
}

void ConversionTest::TearDown() { OutReset(conv.out); }

std::string ConversionTest::Output() {
  OutFlush(conv.out);
  return output;
}

void ConversionTest::PlaceCursor(int row, int col) {
  screen.row = row;
  screen.col = col;
}

void ConversionTest::Feed(std::string_view input) {
  for (char c : input) ProcessChars(conv, std::string_view(&c, 1));
}

std::string ScreenRowText(const ScreenState& screen, int row) {
  std::string text(reinterpret_cast<const char*>(screen.chars[row - 1].data()), kScreenColumns);
  const std::size_t last = text.find_last_not_of(' ');
  text.resize(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string Print(std::string_view literal) {
  std::string statement = "PRINT \"";
  statement += literal;
  statement += "\";";
  return statement;
}
