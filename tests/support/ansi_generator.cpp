#include "support/ansi_generator.h"

#include <random>

namespace {

// Only the engine's raw output is used: its sequence is fixed by the
// language, the distributions' are not.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::mt19937 engine_;
};

constexpr char kEsc = '\x1B';

// Picture bytes: blocks, shades, box lines, letters, blanks, a quote.
char PictureByte(Dice& dice) {
  static const unsigned char kBytes[] = {0xDB, 0xDB, 0xDC, 0xDF, 0xB0, 0xB1, 0xB2, 0xC4, 0xCD,
                                         0xBA, 0xB3, 0xFE, ' ',  ' ',  ' ',  'A',  'r',  't',
                                         '#',  '.',  ':',  '"',  '\'', 0x80, 0xFF, '+'};
  return static_cast<char>(dice.Pick(kBytes));
}

void Sgr(Dice& dice, std::string& s) {
  static const char* const kFields[] = {"0", "1", "2", "5", "7", "8", "30", "31", "32", "33",
                                        "34", "35", "36", "37", "40", "41", "42", "43", "44",
                                        "45", "46", "47", "",  "39", "01", "22", "6"};
  s += kEsc;
  s += '[';
  const int fields = dice.Below(4);
  for (int i = 0; i < fields; ++i) {
    if (i) s += ';';
    s += dice.Pick(kFields);
  }
  s += 'm';
}

// A count parameter, mostly plain, sometimes odd.
std::string Count(Dice& dice) {
  static const char* const kOdd[] = {"", "0", "1", "2", "5", "10", "79", "99", "2.5", " 3",
                                     "-2", "1;2", "&7", "3%", "1e1", "+4", "0.4"};
  if (dice.Chance(60)) return std::to_string(1 + dice.Below(12));
  return dice.Pick(kOdd);
}

void Csi(std::string& s, const std::string& param, char letter) {
  s += kEsc;
  s += '[';
  s += param;
  s += letter;
}

void Run(Dice& dice, std::string& s, int length) {
  for (int i = 0; i < length; ++i) s += PictureByte(dice);
}

void Event(Dice& dice, std::string& s) {
  switch (dice.Below(24)) {
    case 0: case 1: case 2: case 3:
      Sgr(dice, s);
      Run(dice, s, 1 + dice.Below(30));
      break;
    case 4: case 5:
      s += "\r\n";
      break;
    case 6:
      s += dice.Chance(50) ? "\n" : "\r";
      break;
    case 7: {
      static const char kMoves[] = {'A', 'B', 'C', 'D'};
      Csi(s, Count(dice), dice.Pick(kMoves));
      break;
    }
    case 8: {
      // Absolute positions, with odd forms; row 25 now and then.
      static const char* const kOdd[] = {"", ";", ";5", "7;", "25;1", "24;80", "1;81",
                                         "0;0", "3;-4", "12.5;40", "2;3;4", " 5 ; 6"};
      std::string param = dice.Chance(70) ? std::to_string(1 + dice.Below(24)) + ";" +
                                                std::to_string(1 + dice.Below(80))
                                          : dice.Pick(kOdd);
      Csi(s, param, dice.Chance(80) ? 'H' : 'f');
      break;
    }
    case 9:
      Csi(s, "", 's');
      break;
    case 10:
      Csi(s, "", 'u');
      break;
    case 11: {
      static const char* const kErase[] = {"", "0", "1", "2", "3"};
      Csi(s, dice.Pick(kErase), 'K');
      break;
    }
    case 12:
      if (dice.Chance(30)) Csi(s, dice.Chance(50) ? "2" : "", dice.Chance(70) ? 'J' : 'U');
      break;
    case 13:
      s += '\t';
      break;
    case 14:
      s += '\b';
      break;
    case 15:
      s += '"';
      break;
    case 16:
      Csi(s, dice.Chance(50) ? "" : std::to_string(dice.Below(4)), 'E');
      break;
    case 17:
      // A long line that wraps at column 80.
      Sgr(dice, s);
      Run(dice, s, 60 + dice.Below(140));
      break;
    case 18: {
      // Rows of a full 80 columns: the CR LF after each lands past the edge.
      const int rows = 1 + dice.Below(6);
      for (int r = 0; r < rows; ++r) {
        Sgr(dice, s);
        Run(dice, s, 80);
        if (dice.Chance(70)) s += "\r\n";
      }
      break;
    }
    case 19:
      Csi(s, "", 'Z');
      break;
    case 20: {
      static const char* const kDropped[] = {"?25l", "?7h", "=7h", "1S", "6n", "0J", "255D"};
      s += kEsc;
      s += '[';
      s += dice.Pick(kDropped);
      break;
    }
    case 21: {
      static const char kControls[] = {7, 11, 12, 28, 29, 30, 31, 0, 1, 127};
      s += dice.Pick(kControls);
      break;
    }
    case 22:
      Run(dice, s, 1 + dice.Below(8));
      break;
    default:
      Csi(s, std::to_string(1 + dice.Below(24)), 'H');
      break;
  }
}

}  // namespace

std::string GenerateAnsi(std::uint32_t seed) {
  Dice dice(seed);
  std::string s;
  if (dice.Chance(50)) {
    s += "\x1B[0m\x1B[2J";
  }
  if (dice.Chance(25)) {
    // A tall picture: rows of colour runs, well past the 24 that scroll.
    const int rows = 20 + dice.Below(40);
    for (int r = 0; r < rows; ++r) {
      int col = 0;
      const int width = dice.Chance(30) ? 80 : dice.Below(81);
      while (col < width) {
        Sgr(dice, s);
        const int run = 1 + dice.Below(width - col);
        Run(dice, s, run);
        col += run;
      }
      if (dice.Chance(10)) Event(dice, s);
      s += "\r\n";
    }
  }
  const int events = 10 + dice.Below(200);
  for (int i = 0; i < events; ++i) Event(dice, s);
  if (dice.Chance(5)) s += '\x1A';  // Ctrl-Z: the input ends here
  return s;
}
