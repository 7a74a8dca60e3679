#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/test_support.h"
#include "view/codes.h"
#include "view/view.h"

namespace {

std::string GlyphText(std::uint8_t code) {
  const TermGlyph& g = kTermGlyphs[code];
  return std::string(g.bytes, g.size);
}

// The code point of one UTF-8 sequence, or -1 when it is not exactly one.
long DecodeOne(const std::string& s) {
  if (s.empty()) return -1;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t size = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3 : 0;
  if (size == 0 || s.size() != size) return -1;
  long cp = size == 1 ? b(0) : size == 2 ? (b(0) & 0x1F) : (b(0) & 0x0F);
  for (std::size_t i = 1; i < size; ++i) {
    if ((b(i) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800};
  return cp < least[size] ? -1 : cp;  // no overlong forms
}

TEST(TerminalGlyphs, SampleCodes) {
  const struct {
    int code;
    const char* glyph;
  } cases[] = {
      {0x00, " "}, {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},
      {0x1A, "\u2192"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x20, " "}, {0x41, "A"},
      {0x7E, "~"}, {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0x9E, "\u20A7"},
      {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xDF, "\u2580"}, {0xE1, "\u00DF"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(GlyphText(static_cast<std::uint8_t>(c.code)), c.glyph);
  }
}

// No code may reach the terminal as a control: each glyph is one printable
// code point, and apart from 0 (a blank) no two codes share one.
TEST(TerminalGlyphs, EveryCodeIsOnePrintableDistinctCodePoint) {
  std::vector<long> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const long cp = DecodeOne(GlyphText(static_cast<std::uint8_t>(code)));
    ASSERT_GE(cp, 0x20);
    EXPECT_FALSE(cp == 0x7F || (cp >= 0x80 && cp <= 0x9F));
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF);
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(cp, code);
    }
    if (code == 0) continue;
    for (long other : seen) EXPECT_NE(cp, other);
    seen.push_back(cp);
  }
}

TEST(TerminalColors, SgrForAttributes) {
  const struct {
    const char* name;
    int fg, bg;  // terminal colours before, -1 = its default
    bool blink;
    std::uint8_t attr;
    bool blankOnly, truecolor;
    const char* codes;
  } cases[] = {
      {"grey on black from the default", -1, -1, false, 0x07, false, false, "\033[37;40m"},
      {"black", -1, -1, false, 0x00, false, false, "\033[30;40m"},
      {"blue is 4, red is 1", -1, -1, false, 0x41, false, false, "\033[34;41m"},
      {"brown is SGR 33", -1, -1, false, 0x06, false, false, "\033[33;40m"},
      {"bright colours are 90-97", -1, -1, false, 0x1F, false, false, "\033[97;44m"},
      {"dark grey", -1, -1, false, 0x08, false, false, "\033[90;40m"},
      {"light cyan on cyan", -1, -1, false, 0x3B, false, false, "\033[96;46m"},
      {"blink", -1, -1, false, 0x9E, false, false, "\033[93;44;5m"},
      {"only what changes: fg", 15, 1, false, 0x1E, false, false, "\033[93m"},
      {"only what changes: blink off", 14, 1, true, 0x1E, false, false, "\033[25m"},
      {"nothing when all match", 14, 1, false, 0x1E, false, false, ""},
      {"a blank needs the background only", 3, 0, true, 0x17, true, false, "\033[44m"},
      {"a blank in the background at hand", 3, 4, true, 0x47, true, false, ""},
      {"24-bit brown", -1, -1, false, 0x06, false, true, "\033[38;2;170;85;0;48;2;0;0;0m"},
      {"24-bit white on blue", -1, -1, false, 0x1F, false, true,
       "\033[38;2;255;255;255;48;2;0;0;170m"},
      {"24-bit dark grey", 7, 0, false, 0x08, false, true, "\033[38;2;85;85;85m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    int fg = c.fg, bg = c.bg;
    bool blink = c.blink;
    TermAppendColor(out, fg, bg, blink, c.attr, c.blankOnly, c.truecolor);
    EXPECT_EQ(out, c.codes);
    EXPECT_EQ(bg, (c.attr >> 4) & 7);
    if (!c.blankOnly) {
      EXPECT_EQ(fg, c.attr & 15);
      EXPECT_EQ(blink, (c.attr >> 7) != 0);
    }
  }
}

// With iCE colours bit 7 is the bright half of the background: SGR 100-107
// (or the VGA palette's 8-15), and blinking stays off.
TEST(TerminalColors, IceColoursShowBrightBackgrounds) {
  const struct {
    const char* name;
    int fg, bg;  // terminal colours before, -1 = its default
    bool blink;
    std::uint8_t attr;
    bool blankOnly, truecolor;
    const char* codes;
    int bgAfter;
  } cases[] = {
      {"yellow on bright blue", -1, -1, false, 0x9E, false, false, "\033[93;104m", 9},
      {"white on bright grey", -1, -1, false, 0xFF, false, false, "\033[97;107m", 15},
      {"dark backgrounds as before", -1, -1, false, 0x1E, false, false, "\033[93;44m", 1},
      {"blinking switched off from on", 14, 9, true, 0x9E, false, false, "\033[25m", 9},
      {"a blank needs the bright background only", 3, 0, false, 0xC7, true, false, "\033[101m", 12},
      {"24-bit bright red background", 15, -1, false, 0xCF, false, true, "\033[48;2;255;85;85m",
       12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    int fg = c.fg, bg = c.bg;
    bool blink = c.blink;
    TermAppendColor(out, fg, bg, blink, c.attr, c.blankOnly, c.truecolor, true);
    EXPECT_EQ(out, c.codes);
    EXPECT_EQ(bg, c.bgAfter);
    EXPECT_FALSE(blink);
  }
}

// In 24-bit colour the colours are those of the palette given: the VGA one
// by default, or a picture's own, its 6-bit channels widened as the VGA DAC
// widens them.
TEST(TerminalColors, PictureOwnPaletteIn24BitColour) {
  std::uint8_t vga6[48];
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) vga6[3 * i + c] = static_cast<std::uint8_t>(kTermVgaPalette.rgb[i][c] >> 2);
  }
  const TermPalette vga = TermPaletteOf6Bit(vga6);
  EXPECT_EQ(std::memcmp(&vga, &kTermVgaPalette, sizeof vga), 0);
  std::uint8_t own6[48] = {};
  own6[3 * 1 + 0] = 63;  // colour 1: orange instead of blue
  own6[3 * 1 + 1] = 32;
  own6[3 * 14 + 2] = 1;  // colour 14: nearly black
  const TermPalette own = TermPaletteOf6Bit(own6);
  const struct {
    const char* name;
    std::uint8_t attr;
    bool truecolor;
    const TermPalette* palette;
    const char* codes;
  } cases[] = {
      {"own colours, 24-bit", 0x1E, true, &own, "\033[38;2;0;0;4;48;2;255;130;0m"},
      {"the VGA palette when none is given", 0x1E, true, nullptr,
       "\033[38;2;255;255;85;48;2;0;0;170m"},
      {"the 16 SGR colours are the terminal's own", 0x1E, false, &own, "\033[93;44m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char codes[64];
    int fg = -1, bg = -1;
    bool blink = false;
    char* end = TermColorCodes(codes, fg, bg, blink, c.attr, false, c.truecolor, false, c.palette);
    EXPECT_EQ(std::string(codes, end), c.codes);
  }
}

// A small terminal: the subset of codes the view may send, with auto-wrap,
// a scroll region and a background-coloured erase, as xterm and tmux do.
// Anything else it is sent is a failure.
struct Emulator {
  struct Cell {
    std::string glyph = " ";
    int fg = -1, bg = -1, blink = 0;
  };
  int rows, cols;
  std::vector<std::vector<Cell>> grid;
  int row = 0, col = 0;
  bool pending = false;
  int top = 0, bottom;
  int fg = -1, bg = -1, blink = 0;
  bool cursorShown = true;
  bool lineFeedReturns = false;  // the terminal driver sends LF as CR LF

  Emulator(int r, int c) : rows(r), cols(c), grid(r, std::vector<Cell>(c)), bottom(r - 1) {}

  Cell Blank() const {
    Cell cell;
    cell.bg = bg;
    return cell;
  }

  void LineFeed() {
    if (row == bottom) {
      grid.erase(grid.begin() + top);
      grid.insert(grid.begin() + bottom, std::vector<Cell>(cols, Blank()));
    } else if (row < rows - 1) {
      ++row;
    }
  }

  void Put(const std::string& glyph) {
    if (pending) {
      col = 0;
      LineFeed();
      pending = false;
    }
    grid[row][col] = Cell{glyph, fg, bg, blink};
    if (col == cols - 1) {
      pending = true;
    } else {
      ++col;
    }
  }

  void Sgr(const std::vector<int>& p) {
    const int vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // SGR colour -> console colour
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) {
        fg = bg = -1;
        blink = 0;
      } else if (v == 5 || v == 25) {
        blink = v == 5;
      } else if (v >= 30 && v <= 37) {
        fg = vga[v - 30];
      } else if (v >= 90 && v <= 97) {
        fg = vga[v - 90] + 8;
      } else if (v >= 40 && v <= 47) {
        bg = vga[v - 40];
      } else if (v >= 100 && v <= 107) {
        bg = vga[v - 100] + 8;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  void Csi(bool priv, const std::vector<int>& p, char final) {
    const auto arg = [&](std::size_t i, int dflt) {
      return i < p.size() && p[i] > 0 ? p[i] : dflt;
    };
    pending = pending && final == 'm';
    if (priv) {
      ASSERT_TRUE(p.size() == 1 && p[0] == 25 && (final == 'h' || final == 'l'));
      cursorShown = final == 'h';
      return;
    }
    switch (final) {
      case 'm':
        Sgr(p.empty() ? std::vector<int>{0} : p);
        return;
      case 'H':
        row = std::min(arg(0, 1), rows) - 1;
        col = std::min(arg(1, 1), cols) - 1;
        return;
      case 'C':
        col = std::min(col + arg(0, 1), cols - 1);
        return;
      case 'D':
        col = std::max(col - arg(0, 1), 0);
        return;
      case 'r':
        top = arg(0, 1) - 1;
        bottom = std::min(arg(1, rows), rows) - 1;
        row = col = 0;
        return;
      case 'J':
        ASSERT_EQ(arg(0, 0), 2);
        for (auto& line : grid) line.assign(cols, Blank());
        return;
      default:
        ADD_FAILURE() << "unexpected CSI final " << final;
    }
  }

  void Feed(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        i += 2;
        const bool priv = i < s.size() && s[i] == '?';
        if (priv) ++i;
        std::vector<int> p;
        int v = -1;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) {
          if (s[i] == ';') {
            p.push_back(v < 0 ? 0 : v);
            v = -1;
          } else {
            v = (v < 0 ? 0 : v * 10) + (s[i] - '0');
          }
          ++i;
        }
        if (v >= 0) p.push_back(v);
        ASSERT_LT(i, s.size());
        Csi(priv, p, s[i++]);
      } else if (b == '\r') {
        col = 0;
        pending = false;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        pending = false;
        if (lineFeedReturns) col = 0;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "control byte " << int(b) << " sent to the terminal";
        ASSERT_NE(b, 0x7F);
        const std::size_t size = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : 3;
        Put(std::string(s.substr(i, size)));
        i += size;
      }
    }
  }
};

class TerminalViewTest : public ConversionTest {
 protected:
  TermState term;  ///< the view under test

  void TearDown() override {
    TermReset(term);
    ConversionTest::TearDown();
  }

  // The last row (1-based) of the console's part a terminal of `rows` by
  // `cols` shows that holds a glyph or a background other than black; 0 when none.
  int LastShownRow(int rows, int cols, bool ice) const {
    for (int r = std::min(rows, kScreenRows); r >= 1; --r) {
      for (int c = 1; c <= std::min(cols, kScreenColumns); ++c) {
        const std::uint8_t ch = screen.chars[r - 1][c - 1];
        const int bg = (screen.attrs[r - 1][c - 1] >> 4) & (ice ? 15 : 7);
        if ((ch != 0 && ch != ' ') || bg != 0) return r;
      }
    }
    return 0;
  }

  // The terminal shows exactly the console's top-left cells, moved up by
  // `shift` rows, and nothing else has been painted; with iCE colours bit 7
  // of an attribute is a bright background, and nothing blinks.
  void ExpectShowsConsole(const Emulator& emu, int shift = 0) {
    for (int r = 0; r < emu.rows; ++r) {
      for (int c = 0; c < emu.cols; ++c) {
        const Emulator::Cell& cell = emu.grid[r][c];
        if (r + shift >= std::min(kScreenRows, emu.rows) || c >= kScreenColumns) {
          ASSERT_EQ(cell.glyph, " ") << "outside the picture at " << r + 1 << "," << c + 1;
          continue;
        }
        const std::uint8_t ch = screen.chars[r + shift][c];
        const std::uint8_t at = screen.attrs[r + shift][c];
        SCOPED_TRACE(testing::Message() << "cell " << r + 1 << "," << c + 1);
        ASSERT_EQ(cell.glyph, GlyphText(ch));
        ASSERT_EQ(cell.bg, (at >> 4) & (term.iceColors ? 15 : 7));
        if (ch != 0 && ch != ' ') {
          ASSERT_EQ(cell.fg, at & 15);
          ASSERT_EQ(cell.blink, term.iceColors ? 0 : at >> 7);
        }
      }
    }
  }
};

// Random pictures: text of every code, colours, cursor moves, clears and
// plenty of scrolling, refreshed at random points on terminals of several
// sizes; after every refresh the terminal must show the console.
TEST_F(TerminalViewTest, RefreshShowsTheConsoleOnEverySize) {
  const struct {
    int rows, cols;
    int lineFeed;  // 2: the terminal driver turns LF into CR LF
  } sizes[] = {{25, 80, 1}, {25, 80, 2}, {24, 80, 1}, {30, 100, 2}, {10, 40, 1}, {25, 81, 1}, {3, 7, 2}};
  std::mt19937 random(4711);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (const auto& size : sizes) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << size.rows << "x" << size.cols << " LF " << size.lineFeed
                                      << " round " << round);
      SetUp();
      std::string out;
      TermAttachMemory(term, &out, size.rows, size.cols, screen);
      term.lineFeed = size.lineFeed;
      // The last two rounds show an iCE picture: bright backgrounds.
      term.iceColors = round >= 2;
      Emulator emu(size.rows, size.cols);
      emu.lineFeedReturns = size.lineFeed == 2;
      TermRefresh(term);
      emu.Feed(out);
      out.clear();
      ExpectShowsConsole(emu);
      // Odd rounds draw like most art: text, colours and line ends only, so
      // that the picture scrolls row by row.
      const bool scrolling = round % 2 == 1;
      std::string input;
      while (input.size() < 6000) {
        const int token = pick(9);
        if (scrolling && token >= 5) {
          input += "\r\n";
          continue;
        }
        switch (token) {
          case 0:
          case 1:
            for (int n = pick(90); n > 0; --n) {
              int b = 0x20 + pick(0xE0);
              if (pick(10) == 0) b = pick(0x20);
              if (b == 0x1B) b = 0xDB;
              input += static_cast<char>(b);
            }
            break;
          case 2:
          case 3:
            input += "\r\n";
            break;
          case 4:
            input += "\033[" + std::to_string(pick(2)) + ";" + std::to_string(30 + pick(8)) + ";" +
                     std::to_string(40 + pick(8)) + (pick(4) == 0 ? ";5m" : "m");
            break;
          case 5:
            input += "\033[" + std::to_string(1 + pick(25)) + ";" + std::to_string(1 + pick(80)) + "H";
            break;
          case 6:
            input += pick(6) == 0 ? "\033[2J" : "\033[K";
            break;
          case 7:
            input += "\033[" + std::to_string(1 + pick(5)) + "ABCD"[pick(4)];
            break;
          default:
            input += std::string(1 + pick(6), '\n');
            break;
        }
      }
      std::size_t at = 0;
      bool failed = false;
      while (at < input.size() && !failed) {
        const std::size_t chunk = std::min<std::size_t>(1 + pick(400), input.size() - at);
        failed = !FailureOf([&] { Feed(std::string_view(input).substr(at, chunk)); }).empty();
        at += chunk;
        TermRefresh(term);
        emu.Feed(out);
        out.clear();
        ASSERT_NO_FATAL_FAILURE(ExpectShowsConsole(emu));
      }
      // The end keeps the picture where it is: the cursor goes below its
      // last shown row, or to the terminal's last row, with no line end.
      TermEnd(term);
      emu.Feed(out);
      ASSERT_NO_FATAL_FAILURE(ExpectShowsConsole(emu));
      EXPECT_TRUE(emu.cursorShown);
      EXPECT_EQ(emu.fg, -1);
      EXPECT_EQ(emu.bg, -1);
      EXPECT_EQ(emu.blink, 0);
      EXPECT_EQ(emu.top, 0);
      EXPECT_EQ(emu.bottom, size.rows - 1);
      EXPECT_EQ(emu.col, 0);
      EXPECT_EQ(emu.row, std::min(LastShownRow(size.rows, size.cols, term.iceColors), size.rows - 1))
          << "the row below the picture's last shown row";
    }
  }
}

// An XBin's palette, once the conversion has found it, is what a 24-bit view
// draws in: every cell drawn again in its colours; without 24-bit colour the
// terminal's 16 stay.
TEST_F(TerminalViewTest, TrueColourViewDrawsThePicturesOwnPalette) {
  std::array<std::uint8_t, 48> rgb{};
  rgb[3 * 1 + 0] = 63;  // colour 1: orange
  rgb[3 * 1 + 1] = 32;
  rgb[3 * 7 + 1] = 63;  // colour 7: green
  for (const bool truecolor : {true, false}) {
    SCOPED_TRACE(truecolor ? "24-bit" : "16 colours");
    SetUp();
    std::string out;
    bool palette = false;
    TermAttachMemory(term, &out, 25, 80, screen);
    term.truecolor = truecolor;
    term.paletteSource = &palette;
    term.paletteRgbSource = rgb.data();
    Feed("\x1b[37;44mHi");
    TermRefresh(term);
    const std::string vga = truecolor ? "38;2;170;170;170;48;2;0;0;170m" : "37;44m";
    EXPECT_NE(out.find(vga), std::string::npos) << out;
    out.clear();
    // The picture's own colours become known: the cells are drawn again.
    palette = true;
    TermRefresh(term);
    if (truecolor) {
      EXPECT_NE(out.find("\033[38;2;0;255;0;48;2;255;130;0mHi"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "") << "nothing changes on a 16-colour terminal";
    }
    out.clear();
    TermRefresh(term);
    EXPECT_EQ(out, "") << "a refresh without changes writes nothing";
    TermReset(term);
  }
}

// The costs that keep a long conversion cheap on the terminal.
TEST_F(TerminalViewTest, UnchangedCellsAndScrollsCostLittle) {
  std::string out;
  TermAttachMemory(term, &out, 25, 80, screen);
  for (int r = 0; r < 24; ++r) Feed(std::string(80, static_cast<char>('A' + r)));
  TermRefresh(term);
  out.clear();
  TermRefresh(term);
  EXPECT_EQ(out, "") << "a refresh without changes writes nothing";

  // Three scrolls: three line feeds at the region's foot and the new rows,
  // not a redraw of the 21 rows that only moved up.
  Feed("\n\n\n");
  TermRefresh(term);
  EXPECT_LT(out.size(), 20u) << out;
  out.clear();

  // One cell that changes costs one move and its glyph.
  PlaceCursor(10, 40);
  Feed("*");
  TermRefresh(term);
  EXPECT_EQ(out, "\033[10;40H*");
}

}  // namespace
