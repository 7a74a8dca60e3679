// The VGA font built into the converter against its source: every glyph
// rasterised again from the pixel font files by tools/vga_font.py, all 9
// dots of the 9-dot font included.
#include "png/vga_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/pc/";

// A Python that has fontTools (Debian's python3-fonttools), or "".
std::string PythonWithFontTools() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string command = std::string(python) + " -c 'import fontTools' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return python;
  }
  return "";
}

// The script's dump of `ttf`: one line a code, 16 rows in hexadecimal.
std::vector<std::string> Dump(const std::string& python, const std::string& ttf) {
  const std::string command = python + " " MURALIX_SOURCE_DIR "/tools/vga_font.py --dump " + ttf;
  std::vector<std::string> lines;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return lines;
}

// A glyph's 16 rows of `dots` (8 or 9) in the dump's form; 9-dot text takes
// its own glyphs, and the ninth dot repeats the eighth for the line-drawing
// codes 0xC0-0xDF, as the VGA draws them.
std::string Rows(int code, int dots) {
  std::string text;
  char hex[8];
  for (int y = 0; y < 16; ++y) {
    unsigned bits = (dots == 9 ? kVgaFont9x16 : kVgaFont8x16)[code * 16 + y];
    if (dots == 9) {
      bits = bits << 1 | (code >= 0xC0 && code <= 0xDF ? bits & 1 : 0);
      std::snprintf(hex, sizeof hex, "%03x", bits);
    } else {
      std::snprintf(hex, sizeof hex, "%02x", bits);
    }
    text += hex;
  }
  return text;
}

TEST(VgaFontTest, EveryGlyphIsTheSourceFontsGlyph) {
  struct stat st;
  const std::string vga8 = std::string(kFontFolder) + "Px_IBM_VGA8.ttf";
  const std::string vga9 = std::string(kFontFolder) + "Px_IBM_VGA9.ttf";
  if (::stat(vga8.c_str(), &st) != 0 || ::stat(vga9.c_str(), &st) != 0) {
    GTEST_SKIP() << "fonts-pc: " << vga8 << " and " << vga9 << " are not installed";
  }
  const std::string python = PythonWithFontTools();
  if (python.empty()) GTEST_SKIP() << "python3-fonttools: no python3 with fontTools";
  for (int dots : {8, 9}) {
    const std::vector<std::string> lines = Dump(python, dots == 8 ? vga8 : vga9);
    ASSERT_EQ(lines.size(), 256u) << dots << " dots";
    int wrong = 0;
    for (int code = 0; code < 256; ++code) {
      if (lines[code] != Rows(code, dots) && ++wrong <= 5) {
        ADD_FAILURE() << dots << " dots, code " << code << ": the font file has " << lines[code]
                      << ", the converter " << Rows(code, dots);
      }
    }
    EXPECT_EQ(wrong, 0) << dots << " dots";
  }
}

}  // namespace
