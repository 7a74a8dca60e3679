// Prints the console a conversion leaves, row by row, each cell as the live
// view shows its glyph, trailing blanks cut: what a terminal that shows the
// picture's last screen holds, for the terminal tests.
// Usage: muralix_console_dump FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "view/codes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: muralix_console_dump FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto conv = std::make_unique<Conversion>();
  std::string program;
  try {
    ConvertMemory(*conv, input, program);
  } catch (const RunFailure&) {
    // The console as the failure left it.
  }
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c) {
      const TermGlyph& g = kTermGlyphs[conv->screen.chars[r][c]];
      row.append(g.bytes, g.size);
    }
    row.erase(row.find_last_not_of(' ') + 1);
    std::cout << row << '\n';
  }
  return 0;
}
