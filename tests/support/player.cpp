#include "support/player.h"

#include <cstring>
#include <vector>

namespace {

enum class StatementKind {
  kColor,
  kLocate,
  kPrint,
  kCls,
  kKeyOff,  // row 25 free of the key line: nothing to do on the console
  // Set up right after the header, never drawing:
  kPortRead,   // V% = INP(&H3DA): resets the attribute controller's flip-flop
  kPortWrite,  // OUT &H3C0, &Hnn: an index, then its register's value
  kBlinkOff,   // _BLINK OFF
  kTitle,      // _TITLE "..."
  kPalette,    // PALETTE n, v: attribute n shows EGA colour v (0-63)
  kPaletteColor,  // _PALETTECOLOR n, &HFFrrggbb: attribute n shows that colour
};

bool IsSetup(StatementKind kind) {
  return kind == StatementKind::kPortRead || kind == StatementKind::kPortWrite ||
         kind == StatementKind::kBlinkOff || kind == StatementKind::kTitle ||
         kind == StatementKind::kPalette || kind == StatementKind::kPaletteColor;
}

struct Statement {
  StatementKind kind;
  bool hasFirst = false;   // COLOR foreground / LOCATE row given
  bool hasSecond = false;  // COLOR background / LOCATE column given
  int first = 0;
  int second = 0;
  std::string text;  // PRINT, _TITLE: the bytes the string expression stands for
  int line = 0;
  int index = 0;        // 1-based within its line
  bool header = false;  // on one of the header lines
  std::string source;   // the statement as written, for messages
};

// A statement's text made readable for a message: control and high bytes
// as \xNN, and cut short when long.
std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < 60; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  if (text.size() > 60) shown += "...";
  return shown;
}

std::string Where(int line, int index, std::string_view source) {
  return "line " + std::to_string(line) + ", statement " + std::to_string(index) + " \"" +
         Shown(source) + "\": ";
}

// Reads one line's statements. `rest` is the line without its line end.
class LineParser {
 public:
  LineParser(std::string_view line, int number, std::vector<Statement>& out)
      : line_(line), number_(number), out_(out) {}

  // "" or the reason the line is refused.
  std::string Parse() {
    if (!line_.empty() && line_.front() >= '0' && line_.front() <= '9') {
      int value = 0;
      while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') {
        if (value < 100000) value = value * 10 + (line_[pos_] - '0');
        ++pos_;
      }
      if (!Take(" ")) return "line " + std::to_string(number_) + ": no blank after its number";
      lineNumber_ = value;
    }
    if (pos_ == line_.size()) return "";
    if (line_[pos_] == '\'') return "";  // a comment line
    int index = 0;
    for (;;) {
      ++index;
      const std::size_t start = pos_;
      Statement st;
      st.line = number_;
      st.index = index;
      st.header = number_ <= kPlayerHeaderLines;
      const std::string error = ParseStatement(st);
      st.source = std::string(line_.substr(start, pos_ - start));
      if (!error.empty()) {
        return Where(number_, index, line_.substr(start, pos_ + 1 - start)) + error;
      }
      out_.push_back(std::move(st));
      if (pos_ == line_.size()) return "";
      if (line_.substr(pos_, 2) != ": ") {
        return Where(number_, index, line_.substr(start)) +
               "expected \": \" or the line end after the statement";
      }
      pos_ += 2;
    }
  }

 private:
  bool Take(std::string_view word) {
    if (line_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool AtLetter() const {
    if (pos_ >= line_.size()) return false;
    const char c = line_[pos_];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$';
  }

  void SkipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }

  // Upper-case hexadecimal digits after "&H", at most two. False when none.
  bool TakeHexByte(int& value) {
    const std::size_t start = pos_;
    value = 0;
    while (pos_ < line_.size() && pos_ - start < 2 &&
           ((line_[pos_] >= '0' && line_[pos_] <= '9') ||
            (line_[pos_] >= 'A' && line_[pos_] <= 'F'))) {
      value = value * 16 + (line_[pos_] <= '9' ? line_[pos_] - '0' : line_[pos_] - 'A' + 10);
      ++pos_;
    }
    return pos_ != start;
  }

  // An integer variable: letters, then digits, then "%".
  bool TakeIntegerVariable() {
    const std::size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] >= 'A' && line_[pos_] <= 'Z') ++pos_;
    if (pos_ == start) return false;
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') ++pos_;
    if (Take("%")) return true;
    pos_ = start;
    return false;
  }

  // Optional blanks, an optional "-", digits. False when there are no digits.
  bool TakeNumber(int& value) {
    const std::size_t start = pos_;
    SkipBlanks();
    bool negative = false;
    if (pos_ < line_.size() && line_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    long magnitude = 0;
    std::size_t digits = 0;
    while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') {
      if (magnitude < 1000000) magnitude = magnitude * 10 + (line_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0) {
      pos_ = start;
      return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
  }

  // KEYWORD [number] ["," number], at least one of them.
  std::string ParseTwoNumbers(Statement& st, const char* firstName, const char* secondName) {
    st.hasFirst = TakeNumber(st.first);
    SkipBlanks();
    if (Take(",")) {
      if (!TakeNumber(st.second)) return std::string("a number must follow the comma");
      st.hasSecond = true;
    }
    if (!st.hasFirst && !st.hasSecond) {
      return std::string("neither ") + firstName + " nor " + secondName + " given";
    }
    return "";
  }

  std::string ParseStatement(Statement& st) {
    std::string error;
    if (Take("COLOR")) {
      st.kind = StatementKind::kColor;
      if (AtLetter()) return "unknown statement";
      error = ParseTwoNumbers(st, "foreground", "background");
      if (error.empty() && st.hasFirst && (st.first < 0 || st.first > 31)) {
        error = "foreground " + std::to_string(st.first) + " outside 0-31";
      }
      if (error.empty() && st.hasSecond && (st.second < 0 || st.second > 15)) {
        error = "background " + std::to_string(st.second) + " outside 0-15";
      }
    } else if (Take("LOCATE")) {
      st.kind = StatementKind::kLocate;
      if (AtLetter()) return "unknown statement";
      error = ParseTwoNumbers(st, "row", "column");
      if (error.empty() && st.hasFirst && (st.first < 1 || st.first > kScreenRows)) {
        error = "row " + std::to_string(st.first) + " outside 1-25";
      }
      if (error.empty() && st.hasSecond && (st.second < 1 || st.second > kScreenColumns)) {
        error = "column " + std::to_string(st.second) + " outside 1-80";
      }
    } else if (Take("CLS")) {
      st.kind = StatementKind::kCls;
      if (AtLetter()) return "unknown statement";
    } else if (Take("KEY OFF")) {
      st.kind = StatementKind::kKeyOff;
      if (AtLetter()) return "unknown statement";
    } else if (Take("PRINT ")) {
      st.kind = StatementKind::kPrint;
      error = ParseTerms(st, true);
    } else if (Take("OUT ")) {
      st.kind = StatementKind::kPortWrite;
      if (!Take("&H3C0, &H")) return "OUT to a port other than &H3C0";
      if (!TakeHexByte(st.first) || AtLetter()) return "OUT needs a value &H00-&HFF";
    } else if (Take("_BLINK OFF")) {
      st.kind = StatementKind::kBlinkOff;
    } else if (Take("PALETTE ")) {
      st.kind = StatementKind::kPalette;
      if (!TakeNumber(st.first) || !Take(",") || !TakeNumber(st.second) || AtLetter()) {
        return "PALETTE needs an attribute and a colour";
      }
      if (st.first < 0 || st.first > 15) return "PALETTE attribute outside 0-15";
      if (st.second < 0 || st.second > 63) return "PALETTE colour outside the EGA's 0-63";
    } else if (Take("_PALETTECOLOR ")) {
      st.kind = StatementKind::kPaletteColor;
      int alpha = 0, red = 0, green = 0, blue = 0;
      if (!TakeNumber(st.first) || !Take(", &H") || !TakeHexByte(alpha) || !TakeHexByte(red) ||
          !TakeHexByte(green) || !TakeHexByte(blue) || alpha != 0xFF || AtLetter()) {
        return "_PALETTECOLOR needs an attribute and an opaque colour &HFFrrggbb";
      }
      if (st.first < 0 || st.first > 15) return "_PALETTECOLOR attribute outside 0-15";
      st.second = red << 16 | green << 8 | blue;
    } else if (Take("_TITLE ")) {
      st.kind = StatementKind::kTitle;
      error = ParseTerms(st, false);
      for (const char c : st.text) {
        const auto b = static_cast<unsigned char>(c);
        if (error.empty() && (b < 32 || b == 127)) {
          error = "control byte " + std::to_string(b) + " in the title";
        }
      }
    } else if (TakeIntegerVariable()) {
      st.kind = StatementKind::kPortRead;
      if (!Take(" = INP(&H3DA)")) return "an assignment other than a read of port &H3DA";
    } else {
      error = "unknown statement";
    }
    return error;
  }

  // A string expression: terms joined by " + ", then ";" for PRINT, the
  // statement's end for _TITLE. A term is a literal (any bytes but the
  // quote; the line holds no LF) or CHR$(n).
  std::string ParseTerms(Statement& st, bool semicolon) {
    for (;;) {
      if (Take("\"")) {
        const std::size_t close = line_.find('"', pos_);
        if (close == std::string_view::npos) return "unterminated string literal";
        for (std::size_t i = pos_; i < close; ++i) {
          const auto c = static_cast<unsigned char>(line_[i]);
          rawControl_ = rawControl_ || c < 32 || c == 127;
        }
        st.text.append(line_.substr(pos_, close - pos_));
        pos_ = close + 1;
      } else if (Take("CHR$(")) {
        int code = 0;
        const std::size_t start = pos_;
        if (!TakeNumber(code) || pos_ == start || line_[start] == ' ' || line_[start] == '-') {
          return "CHR$ needs a code 0-255";
        }
        if (code < 0 || code > 255) return "CHR$ code " + std::to_string(code) + " outside 0-255";
        if (!Take(")")) return "CHR$ misses its \")\"";
        st.text += static_cast<char>(code);
      } else {
        return "expected a string literal or CHR$";
      }
      if (semicolon ? Take(";") : pos_ == line_.size() || line_.substr(pos_, 2) == ": ") break;
      if (!Take(" + ")) {
        return semicolon ? "expected \" + \" or \";\" after a term"
                         : "expected \" + \" or the statement's end after a term";
      }
    }
    if (st.text.size() > 32767) return "string longer than 32,767 bytes";
    return "";
  }

  std::string_view line_;
  int number_;
  std::vector<Statement>& out_;
  std::size_t pos_ = 0;

 public:
  int lineNumber_ = -1;      // the number the line carries, -1 for none
  bool rawControl_ = false;  // a literal holds a control byte or DEL as it is
};

// Plays the statements on the console; `headerForeground` is the foreground
// the program draws in until a COLOR statement after the header carries one.
// `blinkOff` tells whether they turned blinking off, on the VGA card's
// attribute controller (its flip-flop reset by a read of &H3DA, then an
// index and a value written to &H3C0) or by _BLINK OFF.
std::string PlayStatements(ScreenState& screen, const std::vector<Statement>& statements,
                           int headerForeground, bool& blinkOff) {
  ScreenReset(screen);
  blinkOff = false;
  bool headerDone = false;
  bool flipFlopKnown = false;  // reset by a read of &H3DA
  bool valueNext = false;      // the next write to &H3C0 is a register's value
  int index = 0;               // the register the value goes to
  for (const Statement& st : statements) {
    if (!st.header && !headerDone) {
      headerDone = true;
      ScreenColor(screen, headerForeground, kScreenKeep);
    }
    switch (st.kind) {
      case StatementKind::kColor:
        ScreenColor(screen, st.hasFirst ? st.first : kScreenKeep, st.hasSecond ? st.second : kScreenKeep);
        break;
      case StatementKind::kLocate: {
        // A part left out keeps the cursor's physical row or column.
        if (!st.hasSecond && ScreenPending(screen)) {
          return Where(st.line, st.index, st.source) +
                 "LOCATE without a column while the cursor is past column 80";
        }
        ScreenLocate(screen, st.hasFirst ? st.first : screen.row, st.hasSecond ? st.second : screen.col);
        break;
      }
      case StatementKind::kPrint:
        // One PRINT: the fit rule once, for its whole string.
        ScreenPrint(screen, st.text);
        break;
      case StatementKind::kCls:
        ScreenClear(screen);
        break;
      case StatementKind::kKeyOff:
        // Row 25 is the program's: the console has no key line.
        break;
      case StatementKind::kPortRead:
        flipFlopKnown = true;
        valueNext = false;
        break;
      case StatementKind::kPortWrite:
        if (!flipFlopKnown) {
          return Where(st.line, st.index, st.source) + "OUT &H3C0 before a read of &H3DA";
        }
        if (!valueNext) {
          // Bit 5 keeps the palette connected: without it the screen goes dark.
          if ((st.first & 0x20) == 0) {
            return Where(st.line, st.index, st.source) + "the index turns the display off";
          }
          index = st.first & 0x1F;
          valueNext = true;
          break;
        }
        // Mode control: text mode, colour, line graphics on; only bit 3,
        // blinking, may differ from the card's start.
        if (index != 0x10 || (st.first & ~0x08) != 0x04) {
          return Where(st.line, st.index, st.source) +
                 "a register write that changes more than blinking";
        }
        blinkOff = (st.first & 0x08) == 0;
        valueNext = false;
        break;
      case StatementKind::kBlinkOff: blinkOff = true; break;
      case StatementKind::kTitle: break;
      case StatementKind::kPalette: break;
      case StatementKind::kPaletteColor: break;
    }
  }
  return "";
}

}  // namespace

std::string PlayProgram(std::string_view program, PlayedProgram& played) {
  played.blinkOff = false;
  played.title.clear();
  for (int& v : played.egaPalette) v = -1;
  for (int& v : played.rgbPalette) v = -1;
  played.setupLines = 0;
  played.lines = 0;
  played.statements = 0;
  played.colorStatements = 0;
  played.rawControl = false;
  played.endsWithLineEnd = program.size() >= 2 && program.substr(program.size() - 2) == "\r\n";
  played.shape.clear();
  std::vector<Statement> statements;
  std::size_t pos = 0;
  int number = 0;
  while (pos < program.size()) {
    ++number;
    const std::size_t lf = program.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = program.substr(pos);
      pos = program.size();
    } else {
      line = program.substr(pos, lf - pos);
      pos = lf + 1;
      if (line.empty() || line.back() != '\r') {
        return "line " + std::to_string(number) + ": ends with LF alone, not CR LF";
      }
      line.remove_suffix(1);
    }
    const std::size_t before = statements.size();
    LineParser parser(line, number, statements);
    const std::string error = parser.Parse();
    if (!error.empty()) return error;
    played.rawControl = played.rawControl || parser.rawControl_;
    PlayedLine shape;
    shape.number = parser.lineNumber_;
    shape.bytes = line.size() + (lf != std::string_view::npos ? 2 : 0);
    for (std::size_t i = before; i < statements.size(); ++i) {
      if (i == before) shape.firstLength = statements[i].source.size();
      ++shape.statements;
      shape.length += statements[i].source.size();
    }
    played.shape.push_back(shape);
  }
  played.lines = number;
  // The setup lines: right after the header, before the first statement
  // that draws, each holding setup statements only.
  int lastSetupLine = kPlayerHeaderLines;
  bool drawn = false;
  for (const Statement& st : statements) {
    if (st.header) continue;
    if (!IsSetup(st.kind)) {
      drawn = true;
      ++played.statements;
      if (st.kind == StatementKind::kColor) ++played.colorStatements;
      continue;
    }
    if (drawn || st.line > lastSetupLine + 1) {
      return Where(st.line, st.index, st.source) + "set up after the picture began";
    }
    lastSetupLine = st.line;
    if (st.kind == StatementKind::kTitle) played.title = st.text;
    if (st.kind == StatementKind::kPalette) played.egaPalette[st.first] = st.second;
    if (st.kind == StatementKind::kPaletteColor) played.rgbPalette[st.first] = st.second;
  }
  for (const Statement& st : statements) {
    if (!st.header && !IsSetup(st.kind) && st.line <= lastSetupLine) {
      return Where(st.line, st.index, st.source) + "drawn on a setup line";
    }
  }
  played.setupLines = lastSetupLine - kPlayerHeaderLines;

  // Played twice, the second time with foreground 0 until the first COLOR
  // that carries one: the cells that differ are those drawn before it.
  std::string error = PlayStatements(played.screen, statements, 0, played.blinkOff);
  if (!error.empty()) return error;
  const ScreenState shadow = played.screen;
  error = PlayStatements(played.screen, statements, 7, played.blinkOff);
  if (!error.empty()) return error;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      played.headerForeground[r][c] = shadow.attrs[r][c] != played.screen.attrs[r][c];
    }
  }
  return "";
}
