#include "support/test_support.h"

#include "console/console.h"
#include "driver/run.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

void ConversionTest::SetUp() {
  ConversionReset();
  ScreenColor(7, 0);
  ScreenClear();
  output.clear();
  OutAttachMemory(&output);
}

void ConversionTest::TearDown() { OutReset(); }

std::string ConversionTest::Output() {
  OutFlush();
  return output;
}

void ConversionTest::PlaceCursor(int row, int col) {
  screen.row = row;
  screen.col = col;
}

void ConversionTest::Feed(std::string_view input) {
  for (char c : input) ProcessChars(std::string_view(&c, 1));
}

std::string ScreenRowText(int row) {
  std::string text(reinterpret_cast<const char*>(screen.chars[row - 1]), kScreenColumns);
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
