#include "support/player.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

enum class StatementKind {
  kColor,
  kLocate,
  kPrint,
  kCls,
  kKeyOff,  // row 25 free of the key line: nothing to do on the console
  kWidth,   // WIDTH columns [, rows]: the text mode of that size, cleared
  // Set up right after the header, never drawing:
  kPortRead,   // V% = INP(&H3DA): resets the attribute controller's flip-flop
  kPortWrite,  // OUT &H3C0, &Hnn: an index, then its register's value
  kBlinkOff,   // _BLINK OFF
  kTitle,      // _TITLE "..."
  kPalette,    // PALETTE n, v: attribute n shows EGA colour v (0-63)
  kPaletteColor,  // _PALETTECOLOR n, &HFFrrggbb: attribute n shows that colour
  // The parts of a chained program, and SUBs with their host program:
  kChain,    // CHAIN "NAME": the program goes on with the part NAME
  kSub,      // SUB NAME: a SUB's statements follow, up to END SUB
  kEndSub,   // END SUB
  kInclude,  // '$INCLUDE: 'NAME': the file NAME stands here
  kDeclare,  // DECLARE SUB NAME ()
  kCall,     // CALL NAME
  kSleep,    // SLEEP: waits for a key, draws nothing
  kEnd,      // END: the program ends
};

// A statement the converter writes into the picture's program.
bool IsDrawn(StatementKind kind) {
  return kind <= StatementKind::kWidth || kind == StatementKind::kChain;
}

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
  std::string text;        // PRINT, _TITLE, CHAIN: the bytes the string expression stands for;
                           // SUB, CALL, DECLARE, '$INCLUDE: the name
  bool readFirst = false;  // OUT: its value reads port &H3DA first, as a read of it alone
  int line = 0;
  int index = 0;        // 1-based within its line
  bool header = false;  // on one of the header lines
  std::string source;   // the statement as written, for messages
  std::string file;     // the file it is in, for messages; "" for the program itself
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

std::string InFile(const std::string& file) { return file.empty() ? "" : file + ": "; }

std::string Where(int line, int index, std::string_view source, const std::string& file = "") {
  return InFile(file) + "line " + std::to_string(line) + ", statement " + std::to_string(index) +
         " \"" + Shown(source) + "\": ";
}

std::string Where(const Statement& st) { return Where(st.line, st.index, st.source, st.file); }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return upper;
}

// Reads one line's statements. `rest` is the line without its line end.
class LineParser {
 public:
  LineParser(std::string_view line, int number, std::vector<Statement>& out, std::string file)
      : line_(line), number_(number), out_(out), file_(std::move(file)) {}

  // "" or the reason the line is refused.
  std::string Parse() {
    if (!line_.empty() && line_.front() >= '0' && line_.front() <= '9') {
      int value = 0;
      while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') {
        if (value < 100000) value = value * 10 + (line_[pos_] - '0');
        ++pos_;
      }
      if (!Take(" ")) {
        return InFile(file_) + "line " + std::to_string(number_) + ": no blank after its number";
      }
      lineNumber_ = value;
    }
    if (pos_ == line_.size()) return "";
    if (Take("'$INCLUDE: '")) {
      // A metacommand in a comment: the file named between the quote marks.
      const std::size_t close = line_.find('\'', pos_);
      Statement st;
      st.kind = StatementKind::kInclude;
      st.line = number_;
      st.index = 1;
      st.file = file_;
      st.source = std::string(line_);
      if (close == std::string_view::npos || close + 1 != line_.size()) {
        return Where(st) + "'$INCLUDE: needs a file name between ' and '";
      }
      st.text = std::string(line_.substr(pos_, close - pos_));
      out_.push_back(std::move(st));
      return "";
    }
    if (line_[pos_] == '\'') return "";  // a comment line
    int index = 0;
    for (;;) {
      ++index;
      const std::size_t start = pos_;
      Statement st;
      st.line = number_;
      st.index = index;
      st.file = file_;
      const std::string error = ParseStatement(st);
      st.source = std::string(line_.substr(start, pos_ - start));
      if (!error.empty()) {
        return Where(number_, index, line_.substr(start, pos_ + 1 - start), file_) + error;
      }
      out_.push_back(std::move(st));
      if (pos_ == line_.size()) return "";
      if (line_.substr(pos_, 2) != ": ") {
        return Where(number_, index, line_.substr(start), file_) +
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

  // A name: a letter, then letters and digits.
  bool TakeName(std::string& name) {
    const std::size_t start = pos_;
    if (pos_ >= line_.size() || !AtLetter() || line_[pos_] == '$') return false;
    while (pos_ < line_.size() && ((line_[pos_] >= 'A' && line_[pos_] <= 'Z') ||
                                   (line_[pos_] >= 'a' && line_[pos_] <= 'z') ||
                                   (line_[pos_] >= '0' && line_[pos_] <= '9'))) {
      ++pos_;
    }
    name = Upper(line_.substr(start, pos_ - start));
    return true;
  }

  bool AtStatementEnd() const { return pos_ == line_.size() || line_.substr(pos_, 2) == ": "; }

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
      // Against the screen's own size when it is played.
      if (error.empty() && st.hasFirst && (st.first < 1 || st.first > kScreenMaxRows)) {
        error = "row " + std::to_string(st.first) + " outside 1-50";
      }
      if (error.empty() && st.hasSecond && (st.second < 1 || st.second > kScreenMaxColumns)) {
        error = "column " + std::to_string(st.second) + " outside 1-80";
      }
    } else if (Take("WIDTH")) {
      st.kind = StatementKind::kWidth;
      if (AtLetter()) return "unknown statement";
      error = ParseTwoNumbers(st, "columns", "rows");
      if (error.empty() && (!st.hasFirst || (st.first != 40 && st.first != 80))) {
        error = "WIDTH needs 40 or 80 columns";
      }
      if (error.empty() && st.hasSecond && st.second != 25 && st.second != 43 && st.second != 50) {
        error = "WIDTH's rows " + std::to_string(st.second) + " are not 25, 43 or 50";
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
      // A read of &H3DA inside the value, which adds nothing to it.
      st.readFirst = Take(" + 0 * INP(&H3DA)");
    } else if (Take("CHAIN ")) {
      st.kind = StatementKind::kChain;
      error = ParseTerms(st, false);
    } else if (Take("SUB ")) {
      st.kind = StatementKind::kSub;
      if (!TakeName(st.text) || !AtStatementEnd()) return "SUB needs a name";
    } else if (Take("END SUB")) {
      st.kind = StatementKind::kEndSub;
    } else if (Take("DECLARE SUB ")) {
      st.kind = StatementKind::kDeclare;
      if (!TakeName(st.text) || !Take(" ()")) return "DECLARE SUB needs a name and ()";
    } else if (Take("CALL ")) {
      st.kind = StatementKind::kCall;
      if (!TakeName(st.text)) return "CALL needs a name";
    } else if (Take("SLEEP")) {
      st.kind = StatementKind::kSleep;
      if (AtLetter()) return "unknown statement";
    } else if (Take("END")) {
      st.kind = StatementKind::kEnd;
      if (AtLetter()) return "unknown statement";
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
  std::string file_;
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
                           int headerForeground, bool& blinkOff, bool chainForgetsColour) {
  ScreenSetSize(screen, kScreenRows, kScreenColumns);
  blinkOff = false;
  bool headerDone = false;
  bool flipFlopKnown = false;  // reset by a read of &H3DA
  bool valueNext = false;      // the next write to &H3C0 is a register's value
  int index = 0;               // the register the value goes to
  const std::string* part = nullptr;  // the file of the statement before
  for (const Statement& st : statements) {
    if (chainForgetsColour && part != nullptr && st.file != *part && !st.file.empty()) {
      ScreenColor(screen, 7, 0);
    }
    part = &st.file;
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
          return Where(st) + "LOCATE without a column while the cursor is past column 80";
        }
        const int row = st.hasFirst ? st.first : screen.row;
        const int col = st.hasSecond ? st.second : screen.col;
        if (row > screen.rows || col > screen.columns) {
          return Where(st) + "LOCATE outside the " + std::to_string(screen.columns) + "x" +
                 std::to_string(screen.rows) + " screen";
        }
        ScreenLocate(screen, row, col);
        break;
      }
      case StatementKind::kWidth:
        ScreenSetSize(screen, st.hasSecond ? st.second : screen.rows, st.first);
        break;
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
        if (st.readFirst) {
          flipFlopKnown = true;
          valueNext = false;
        }
        if (!flipFlopKnown) return Where(st) + "OUT &H3C0 before a read of &H3DA";
        if (!valueNext) {
          // Bit 5 keeps the palette connected: without it the screen goes dark.
          if ((st.first & 0x20) == 0) return Where(st) + "the index turns the display off";
          index = st.first & 0x1F;
          valueNext = true;
          break;
        }
        // Mode control: text mode, colour, line graphics on; only bit 3,
        // blinking, may differ from the card's start.
        if (index != 0x10 || (st.first & ~0x08) != 0x04) {
          return Where(st) + "a register write that changes more than blinking";
        }
        blinkOff = (st.first & 0x08) == 0;
        valueNext = false;
        break;
      case StatementKind::kBlinkOff: blinkOff = true; break;
      default: break;  // no drawing (a title, a palette), or played before (a CALL)
    }
  }
  return "";
}

// The parsed program: its own statements (of every part), its SUBs, and the
// shape of its lines.
struct Parsed {
  std::vector<Statement> module;
  std::map<std::string, std::vector<Statement>> subs;
  std::map<std::string, int> subLines;  // the line of each SUB's first statement, SUB itself
  std::vector<PlayedLine> shape;
  bool rawControl = false;
  bool endsWithLineEnd = false;
  int lines = 0;
};

// Parses the file `text` (named `file` in messages, "" for the program
// itself) into `out`: the program's part `part`, or a file taken in by
// '$INCLUDE: when `include`. `next` gets the part a CHAIN goes on to.
std::string ParseFile(std::string_view text, const std::string& file, int part, bool include,
                      const PlayerFiles& files, Parsed& out, std::string& next, int depth) {
  next.clear();
  std::string sub;  // the SUB being read, "" for none
  int subLine = 0;
  const Statement* chain = nullptr;
  std::vector<Statement> lineStatements;
  std::size_t pos = 0;
  int number = 0;
  const bool ends = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
  while (pos < text.size()) {
    ++number;
    const std::size_t lf = text.find('\n', pos);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, lf - pos);
      pos = lf + 1;
      if (line.empty() || line.back() != '\r') {
        return InFile(file) + "line " + std::to_string(number) + ": ends with LF alone, not CR LF";
      }
      line.remove_suffix(1);
    }
    lineStatements.clear();
    LineParser parser(line, number, lineStatements, file);
    const std::string error = parser.Parse();
    if (!error.empty()) return error;
    out.rawControl = out.rawControl || parser.rawControl_;
    if (!include) {
      PlayedLine shape;
      shape.number = parser.lineNumber_;
      shape.bytes = line.size() + (lf != std::string_view::npos ? 2 : 0);
      shape.part = part;
      shape.last = pos == text.size();
      shape.ended = lf != std::string_view::npos;
      for (std::size_t i = 0; i < lineStatements.size(); ++i) {
        if (i == 0) shape.firstLength = lineStatements[i].source.size();
        ++shape.statements;
        shape.length += lineStatements[i].source.size();
        shape.chain = shape.chain || lineStatements[i].kind == StatementKind::kChain;
      }
      out.shape.push_back(shape);
    }
    for (Statement& st : lineStatements) {
      if (chain != nullptr) return Where(*chain) + "statements follow the CHAIN";
      // The header's lines: those of the program's first part, and those
      // after a SUB's first line.
      st.header = sub.empty() ? !include && part == 0 && number <= kPlayerHeaderLines
                              : number - subLine <= kPlayerHeaderLines;
      switch (st.kind) {
        case StatementKind::kSub:
          if (!sub.empty()) return Where(st) + "a SUB inside a SUB";
          if (st.index != 1 || lineStatements.size() != 1)
            return Where(st) + "SUB not alone on its line";
          if (out.subs.count(st.text) != 0) return Where(st) + "a second SUB " + st.text;
          sub = st.text;
          subLine = number;
          out.subs[sub];
          out.subLines[sub] = number;
          continue;
        case StatementKind::kEndSub:
          if (sub.empty()) return Where(st) + "END SUB without a SUB";
          sub.clear();
          continue;
        case StatementKind::kInclude: {
          if (!sub.empty()) return Where(st) + "'$INCLUDE: inside a SUB";
          std::string included;
          if (!files || depth > 3 || !files(st.text, included)) {
            return Where(st) + "no file " + st.text + " to include";
          }
          std::string none;
          const std::string failed =
              ParseFile(included, st.text, 0, true, files, out, none, depth + 1);
          if (!failed.empty()) return failed;
          if (!none.empty()) return Where(st) + "an included file that chains";
          continue;
        }
        case StatementKind::kChain:
          if (!sub.empty() || include) return Where(st) + "CHAIN inside a SUB or included file";
          next = st.text;
          break;
        default: break;
      }
      std::vector<Statement>& into = sub.empty() ? out.module : out.subs[sub];
      into.push_back(std::move(st));
      if (into.back().kind == StatementKind::kChain) chain = &into.back();
    }
    // Only empty lines and comments may follow a CHAIN; none does in a part.
    if (chain != nullptr && pos < text.size()) return Where(*chain) + "lines follow the CHAIN";
  }
  if (!sub.empty()) return InFile(file) + "SUB " + sub + " without END SUB";
  if (!include) {
    out.lines += number;
    out.endsWithLineEnd = ends;
  }
  return "";
}

// The setup statements of a unit (the program's first part, or a SUB):
// right after its header, which ends on line `headerEnd`, before the first
// statement that draws, on lines of their own. Sets how many lines they take.
std::string CheckSetup(const std::vector<Statement>& unit, int headerEnd, int& setupLines,
                       PlayedProgram& setup) {
  int lastSetupLine = headerEnd;
  bool drawn = false;
  for (const Statement& st : unit) {
    if (st.header) continue;
    if (!IsSetup(st.kind)) {
      drawn = true;
      continue;
    }
    if (drawn || st.line > lastSetupLine + 1) return Where(st) + "set up after the picture began";
    lastSetupLine = st.line;
    if (st.kind == StatementKind::kTitle) setup.title = st.text;
    if (st.kind == StatementKind::kPalette) setup.egaPalette[st.first] = st.second;
    if (st.kind == StatementKind::kPaletteColor) setup.rgbPalette[st.first] = st.second;
  }
  for (const Statement& st : unit) {
    if (!st.header && !IsSetup(st.kind) && st.line <= lastSetupLine) {
      return Where(st) + "drawn on a setup line";
    }
  }
  setupLines = lastSetupLine - headerEnd;
  return "";
}

// The statements the program carries out, in order: a CALL stands for its
// SUB's statements, END ends it; what draws nothing is left out.
std::string Flatten(const std::vector<Statement>& statements, const Parsed& parsed,
                    std::map<std::string, int>& calls, std::vector<Statement>& run, int depth) {
  for (const Statement& st : statements) {
    if (st.kind == StatementKind::kEnd) return "end";
    if (st.kind != StatementKind::kCall) {
      if (IsDrawn(st.kind) || IsSetup(st.kind)) run.push_back(st);
      continue;
    }
    const auto found = parsed.subs.find(st.text);
    if (found == parsed.subs.end()) return Where(st) + "no SUB " + st.text;
    if (depth > 8) return Where(st) + "SUBs call each other too deep";
    ++calls[st.text];
    const std::string result = Flatten(found->second, parsed, calls, run, depth + 1);
    if (!result.empty() && result != "end") return result;
  }
  return "";
}

}  // namespace

PlayerFiles PlayerFileList(std::vector<std::pair<std::string, std::string>> files) {
  // By name in upper case, the first of a name kept: a look-up a CHAIN, not
  // a walk through thousands of parts.
  std::unordered_map<std::string, std::string> byName;
  for (auto& [fileName, fileText] : files) byName.emplace(Upper(fileName), std::move(fileText));
  return [byName = std::move(byName)](std::string_view name, std::string& text) {
    const auto found = byName.find(Upper(name));
    if (found == byName.end()) return false;
    text = found->second;
    return true;
  };
}

std::string PlayProgram(std::string_view program, PlayedProgram& played, const PlayerFiles& files) {
  played.blinkOff = false;
  played.title.clear();
  for (int& v : played.egaPalette) v = -1;
  for (int& v : played.rgbPalette) v = -1;
  played.setupLines = 0;
  played.lines = 0;
  played.statements = 0;
  played.colorStatements = 0;
  played.rawControl = false;
  played.shape.clear();
  played.parts.clear();
  played.calls.clear();
  Parsed parsed;
  std::string next;
  std::string error = ParseFile(program, "", 0, false, files, parsed, next, 0);
  if (!error.empty()) return error;
  while (!next.empty()) {
    std::string text;
    if (!files || !files(next, text)) return "CHAIN to " + next + ", which is not there";
    if (played.parts.size() > 10000) return "a chain of more than 10,000 parts";
    played.parts.push_back(next);
    const std::string file = next;
    error =
        ParseFile(text, file, static_cast<int>(played.parts.size()), false, files, parsed, next, 0);
    if (!error.empty()) return error;
  }
  played.rawControl = parsed.rawControl;
  played.endsWithLineEnd = parsed.endsWithLineEnd;
  played.lines = parsed.lines;
  played.shape = std::move(parsed.shape);

  // The setup lines of the program's first part and of each SUB; no other
  // part sets up.
  std::vector<Statement> first;
  for (const Statement& st : parsed.module) {
    if (st.file.empty()) {
      first.push_back(st);
    } else if (IsSetup(st.kind)) {
      return Where(st) + "set up after the picture began";
    }
    if (!st.header && IsDrawn(st.kind)) {
      ++played.statements;
      if (st.kind == StatementKind::kColor) ++played.colorStatements;
    }
  }
  error = CheckSetup(first, kPlayerHeaderLines, played.setupLines, played);
  if (!error.empty()) return error;
  for (const auto& [name, body] : parsed.subs) {
    // A SUB's own setup lines, its palette the host's once it is called.
    int lines = 0;
    error = CheckSetup(body, parsed.subLines[name] + kPlayerHeaderLines, lines, played);
    if (!error.empty()) return error;
  }
  std::vector<Statement> run;
  error = Flatten(parsed.module, parsed, played.calls, run, 0);
  if (!error.empty() && error != "end") return error;

  // Played twice, the second time with foreground 0 until the first COLOR
  // that carries one: the cells that differ are those drawn before it.
  error = PlayStatements(played.screen, run, 0, played.blinkOff, played.chainForgetsColour);
  if (!error.empty()) return error;
  const ScreenState shadow = played.screen;
  error = PlayStatements(played.screen, run, 7, played.blinkOff, played.chainForgetsColour);
  if (!error.empty()) return error;
  for (int r = 0; r < kScreenMaxRows; ++r) {
    for (int c = 0; c < kScreenMaxColumns; ++c) {
      played.headerForeground[r][c] = shadow.attrs[r][c] != played.screen.attrs[r][c];
    }
  }
  return "";
}
