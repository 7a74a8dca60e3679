#include "scroll/scroll.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "writer/chain.h"
#include "writer/classic_state.h"
#include "writer/form.h"

namespace {

// The encoding of a row in a DATA string: bytes 32-126 stand as themselves,
// but for the five marks below (and the quote, which no DATA string holds);
// every other byte is escaped in two characters. A row begins in attribute 7.
constexpr char kRepeat = '!';     // "!" n c: the cell c, n - 32 times (n 33-126)
constexpr char kHigh = '#';       // "#" d: the byte d + 95 (127-221)
constexpr char kLow = '$';        // "$" d: the byte (d + 190) AND 255 (222-255, 0-60)
constexpr char kAttribute = '%';  // "%" h l: attribute (h - 64) * 16 + l - 64 from here on

// The longest string of one DATA statement: a line of it stays well within
// the 255 bytes of a classic BASIC's line.
constexpr std::size_t kPiece = 200;

bool ScrollIsDirect(unsigned char b) { return b >= 32 && b <= 126 && (b < 33 || b > 37); }

// Appends the encoding of one byte.
void ScrollPutByte(std::string& out, unsigned char b) {
  if (ScrollIsDirect(b)) {
    out += static_cast<char>(b);
  } else if (b >= 127 && b <= 221) {
    out += kHigh;
    out += static_cast<char>(b - 95);
  } else {
    out += kLow;
    out += static_cast<char>((b + 66) & 255);
  }
}

// The character a cell shows: a byte that PRINT would carry out as a control
// (a bell, a tab, a line end, a cursor move) cannot be printed, and shows as
// a blank; no conversion leaves one in a cell.
unsigned char ScrollShown(std::uint8_t ch) { return WriterIsCharacterByte(ch) ? ch : ' '; }

// The row's encoding, cut into DATA strings, none cut inside a mark.
void ScrollEncodeRow(const PictureCell* cells, int width, bool color, std::string& token,
                     std::vector<std::string>& pieces) {
  pieces.assign(1, std::string());
  int end = width;
  // A blank in 7 on 0 is what the viewer pads a row with.
  while (end > 0 && cells[end - 1].ch == ' ' && (!color || cells[end - 1].attr == 7)) --end;
  int attr = 7;
  const auto put = [&pieces](const std::string& t) {
    if (pieces.back().size() + t.size() > kPiece) pieces.emplace_back();
    pieces.back() += t;
  };
  for (int c = 0; c < end;) {
    const unsigned char ch = ScrollShown(cells[c].ch);
    const int a = color ? cells[c].attr : 7;
    if (a != attr) {
      token.assign({kAttribute, static_cast<char>(64 + a / 16), static_cast<char>(64 + a % 16)});
      put(token);
      attr = a;
    }
    int n = 1;
    while (c + n < end && n < 94 && ScrollShown(cells[c + n].ch) == ch &&
           (color ? cells[c + n].attr : 7) == a) {
      ++n;
    }
    token.clear();
    ScrollPutByte(token, ch);
    const std::size_t one = token.size();
    if (static_cast<std::size_t>(n) * one > 2 + one) {
      token.insert(0, {kRepeat, static_cast<char>(32 + n)});
      put(token);
    } else {
      n = 1;
      put(token);
    }
    c += n;
  }
}

// Bytes the decoded row takes in the viewer's array: each run of one
// attribute its attribute, its length and its characters.
std::size_t ScrollDecodedBytes(const std::vector<std::string>& pieces) {
  std::size_t cells = 0;
  std::size_t runs = 0;
  bool open = false;
  for (const std::string& piece : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == kAttribute) {
        i += 2;
        open = false;
        continue;
      }
      std::size_t n = 1;
      if (piece[i] == kRepeat) {
        n = static_cast<unsigned char>(piece[i + 1]) - 32u;
        i += 2;
      }
      if (piece[i] == kHigh || piece[i] == kLow) ++i;
      cells += n;
      if (!open) ++runs;
      open = true;
    }
  }
  return cells + 2 * runs;
}

// The DATA lines of one row: the count of its strings, then the strings.
void ScrollDataLines(const std::vector<std::string>& pieces, std::vector<std::string>& lines) {
  lines.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string line = "DATA ";
    if (i == 0) line += std::to_string(pieces.size()) + ",";
    line += '"';
    line += pieces[i];
    line += '"';
    lines.push_back(std::move(line));
  }
}

// The viewer's lines: a label (or "") and the text, in which "@name" stands
// for the number of the line labelled name.
struct ScrollLine {
  std::string_view label;
  std::string text;
};

// Rows whose counters stay within BASIC's integers (to 32,767).
constexpr std::uint64_t kScrollIntegerRows = 32000;

// The rows held, and the screen the viewer shows them on.
struct ScrollShape {
  std::uint64_t rows = 1;  // at least one, blank when the picture has none
  int width = kScrollColumns;
  int shown = 1;           // rows on the screen, 1 to the screen's rows
  std::uint64_t lastTop = 0;
};

ScrollShape ScrollShapeOf(const Picture& picture) {
  ScrollShape shape;
  shape.rows = std::max<std::uint64_t>(1, PictureUsedRows(picture));
  shape.width = std::clamp(picture.columns, 1, kScrollColumns);
  // The screen the picture was drawn on, which the header's WIDTH sets.
  const auto screenRows = static_cast<std::uint64_t>(std::max(1, picture.screenRows));
  shape.shown = static_cast<int>(std::min<std::uint64_t>(shape.rows, screenRows));
  shape.lastTop = shape.rows - static_cast<std::uint64_t>(shape.shown);
  return shape;
}

std::vector<ScrollLine> ScrollViewer(const ScrollShape& s) {
  const std::string n = std::to_string(s.rows);
  // The row counters: integers, or past their range (the default form
  // only: the classic ones hold no such picture) QBasic's and QB64's longs.
  const std::string r = s.rows > kScrollIntegerRows ? "&" : "%";
  const std::string w = std::to_string(s.width);
  return {
      {"", "DIM R$(" + std::to_string(s.rows - 1) + ")"},
      {"", "N" + r + " = " + n + ": M" + r + " = " + std::to_string(s.lastTop) + ": V% = " +
               std::to_string(s.shown) + ": T" + r + " = 0"},
      {"", "FOR I" + r + " = 0 TO N" + r + " - 1: READ K%: E$ = \"\": FOR J% = 1 TO K%: READ P$: E$ = E$ + P$: "
           "NEXT J%: GOSUB @dec: R$(I" + r + ") = D$: NEXT I" + r},
      {"", "GOSUB @draw"},
      {"key", "K$ = INKEY$: IF K$ = \"\" THEN GOTO @key"},
      {"", "IF M" + r + " = 0 OR K$ = CHR$(27) OR K$ = \"q\" OR K$ = \"Q\" THEN GOTO @exit"},
      {"", "IF LEN(K$) < 2 THEN GOTO @key"},
      {"", "C% = ASC(MID$(K$, 2, 1)): S" + r + " = T" + r},
      {"", "IF C% = 72 THEN T" + r + " = T" + r + " - 1"},
      {"", "IF C% = 80 THEN T" + r + " = T" + r + " + 1"},
      {"", "IF C% = 73 THEN T" + r + " = T" + r + " - V%"},
      {"", "IF C% = 81 THEN T" + r + " = T" + r + " + V%"},
      {"", "IF C% = 71 THEN T" + r + " = 0"},
      {"", "IF C% = 79 THEN T" + r + " = M" + r},
      {"", "IF T" + r + " < 0 THEN T" + r + " = 0"},
      {"", "IF T" + r + " > M" + r + " THEN T" + r + " = M" + r},
      {"", "IF T" + r + " <> S" + r + " THEN GOSUB @draw"},
      {"", "GOTO @key"},
      {"", "' Draws the rows from the top row T on: each run of one attribute, then blanks."},
      {"draw", "FOR Y% = 1 TO V%: LOCATE Y%, 1: D$ = R$(T" + r + " + Y% - 1): P% = 1: X% = 1"},
      {"run", "IF P% > LEN(D$) THEN GOTO @pad"},
      {"", "A% = ASC(MID$(D$, P%, 1)): L% = ASC(MID$(D$, P% + 1, 1))"},
      {"", "COLOR (A% AND 15) + (A% AND 128) \\ 8, (A% \\ 16) AND 7: PRINT MID$(D$, P% + 2, L%);: "
           "P% = P% + 2 + L%: X% = X% + L%: GOTO @run"},
      {"pad", "IF X% <= " + w + " THEN COLOR 7, 0: PRINT SPACE$(" + std::to_string(s.width + 1) +
                  " - X%);"},
      {"", "NEXT Y%: RETURN"},
      {"", "' Decodes the row E$ into D$: runs of one attribute, each its attribute, length, text."},
      {"dec", "D$ = \"\": T$ = \"\": A% = 7: J% = 1"},
      {"dch", "IF J% > LEN(E$) THEN GOSUB @flush: RETURN"},
      {"", "C% = ASC(MID$(E$, J%, 1)): Q% = 1"},
      {"", "IF C% = 37 THEN GOSUB @flush: A% = (ASC(MID$(E$, J% + 1, 1)) - 64) * 16 + "
           "ASC(MID$(E$, J% + 2, 1)) - 64: J% = J% + 3: GOTO @dch"},
      {"", "IF C% = 33 THEN Q% = ASC(MID$(E$, J% + 1, 1)) - 32: J% = J% + 2: C% = ASC(MID$(E$, J%, 1))"},
      {"", "IF C% = 35 THEN J% = J% + 1: C% = ASC(MID$(E$, J%, 1)) + 95"},
      {"", "IF C% = 36 THEN J% = J% + 1: C% = (ASC(MID$(E$, J%, 1)) + 190) AND 255"},
      {"", "T$ = T$ + STRING$(Q%, C%): J% = J% + 1: GOTO @dch"},
      {"flush", "IF LEN(T$) > 0 THEN D$ = D$ + CHR$(A%) + CHR$(LEN(T$)) + T$: T$ = \"\""},
      {"", "RETURN"},
      {"exit", "' The rows: for each, the count of its strings, then the strings."},
  };
}

// The viewer's lines with their labels' numbers: line i after `before`
// lines of the program is numbered 10 * (before + i + 1), the number GW-BASIC
// gives it; the other forms carry the numbers that are jumped to as labels.
std::vector<std::string> ScrollViewerText(const ScrollShape& shape, std::size_t before, bool gw) {
  const std::vector<ScrollLine> lines = ScrollViewer(shape);
  const auto number = [&](std::string_view label) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].label == label) return std::to_string(10 * (before + i + 1));
    }
    return std::string("0");
  };
  std::vector<std::string> text;
  for (const ScrollLine& line : lines) {
    std::string out = !gw && !line.label.empty() ? number(line.label) + " " : "";
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      if (line.text[i] != '@') {
        out += line.text[i];
        continue;
      }
      std::size_t end = i + 1;
      while (end < line.text.size() && line.text[end] >= 'a' && line.text[end] <= 'z') ++end;
      out += number(std::string_view(line.text).substr(i + 1, end - i - 1));
      i = end - 1;
    }
    text.push_back(std::move(out));
  }
  return text;
}

// Bytes one line takes: GW-BASIC keeps it as its link, number and end (5
// bytes) and its statements tokenized, which never take more than their
// text; a --classic line is its text and CR LF.
std::size_t ScrollLineBytes(bool gw, std::string_view text) {
  return text.size() + (gw ? 5 : 2);
}

// Each of the viewer's rows in turn (blank ones past the picture's): its
// encoded pieces and the DATA lines that hold them, for `each`. One walk for
// measuring a program and for writing it, so that both see the same lines.
template <class Each>
void ScrollEachRow(const Picture& picture, const ScrollShape& shape, bool color, Each&& each) {
  std::vector<PictureCell> cells(static_cast<std::size_t>(picture.columns));
  std::string token;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  for (std::uint64_t row = 0; row < shape.rows; ++row) {
    if (row < picture.rows) {
      PictureReadRow(picture, row, cells.data());
    } else {
      std::fill(cells.begin(), cells.end(), PictureCell{});
    }
    ScrollEncodeRow(cells.data(), shape.width, color, token, pieces);
    ScrollDataLines(pieces, lines);
    each(pieces, lines);
  }
}

}  // namespace

ProgramHeader ScrollHeaderOf(const Picture& picture) {
  ProgramHeader header;
  header.ice = picture.ice;
  header.palette = picture.palette;
  header.paletteRgb = picture.paletteRgb;
  if (picture.columns == 40 || picture.columns == 80) header.columns = picture.columns;
  if (picture.screenRows == 43 || picture.screenRows == 50) header.rows = picture.screenRows;
  return header;
}

bool ScrollBounded(const Options& options) { return WriterRulesOf(options.form).partBudget != 0; }

ScrollSize ScrollMeasure(const Options& options, const Picture& picture) {
  const bool gw = WriterRulesOf(options.form).numbered;
  const ScrollShape shape = ScrollShapeOf(picture);
  ScrollSize size;
  size.rows = shape.rows;
  // The header: at most eight lines of about 80 characters, a palette line
  // for each of 16 colours.
  const std::size_t headerLines = 8 + 16;
  size.lines = headerLines;
  size.programBytes = headerLines * (80 + 7);
  for (const std::string& line : ScrollViewerText(shape, headerLines, gw)) {
    size.programBytes += ScrollLineBytes(gw, line);
    ++size.lines;
  }
  ScrollEachRow(picture, shape, options.allowColor,
                [&](const std::vector<std::string>& pieces, const std::vector<std::string>& lines) {
                  size.stringBytes += ScrollDecodedBytes(pieces);
                  for (const std::string& line : lines) size.programBytes += ScrollLineBytes(gw, line);
                  size.lines += lines.size();
                });
  // GW-BASIC: the array's descriptors, three bytes a row, and its other
  // strings (the row being decoded, its pieces, the key).
  if (gw) size.stringBytes += 3 * shape.rows + 4 * kPiece + 1024;
  return size;
}

std::string ScrollFitError(const Options& options, const ScrollSize& size) {
  const FormRules& rules = WriterRulesOf(options.form);
  if (rules.partBudget == 0) return "";
  const std::string rows = std::to_string(size.rows) + " rows";
  const std::string option(rules.option);
  const std::string basic(rules.basic);
  const std::string noParts = "a viewer cannot be written in parts (--scroll without " + option +
                              " holds any picture)";
  if (rules.numbered) {
    const std::size_t total = size.programBytes + size.stringBytes;
    if (total > rules.partBudget) {
      return "the picture's " + rows + " take about " + std::to_string(total) + " bytes of " +
             basic + "'s memory as a program that scrolls (" + std::to_string(size.programBytes) +
             " of program, " + std::to_string(size.stringBytes) +
             " of strings), more than the about " + std::to_string(rules.partBudget) +
             " it holds; " + noParts;
    }
    if (size.lines * 10 > kGwLineNumberMax) {
      return "the picture's " + rows + " take " + std::to_string(size.lines) +
             " lines as a program that scrolls, and " + basic + " numbers lines up to " +
             std::to_string(kGwLineNumberMax) + "; " + noParts;
    }
    return "";
  }
  if (size.programBytes > rules.partBudget || size.stringBytes > kScrollClassicStrings) {
    return "the picture's " + rows + " take " + std::to_string(size.programBytes) +
           " bytes of program text and " + std::to_string(size.stringBytes) +
           " of strings as a program that scrolls, more than the " +
           std::to_string(rules.partBudget) + " and " + std::to_string(kScrollClassicStrings) +
           " one " + option + " program holds; " + noParts;
  }
  return "";
}

void ScrollAddWritten(ScrollSize& size, const Writer& w) {
  const ClassicState& c = w.writer.classic;
  size.programBytes += w.rules->numbered ? c.gwBytes : c.part.bytes;
  size.lines += c.lines;
}

void ScrollWrite(Writer& w, const ProgramHeader* header, const Picture& picture) {
  const bool gw = w.rules->numbered;
  const ScrollShape shape = ScrollShapeOf(picture);
  if (header != nullptr) {
    // The program's text is printable ASCII throughout: a byte of the
    // record's texts outside it (a CP437 letter) shows as "?".
    ProgramHeader ascii = *header;
    for (std::string* text : {&ascii.credit, &ascii.title}) {
      for (char& c : *text) c = c >= 32 && c <= 126 ? c : '?';
    }
    WriteHeader(w, ascii);
  }
  for (const std::string& line : ScrollViewerText(shape, w.writer.classic.lines, gw)) {
    w.rules->writeLine(w, line);
  }
  ScrollEachRow(picture, shape, w.options.allowColor,
                [&w](const std::vector<std::string>&, const std::vector<std::string>& lines) {
                  for (const std::string& line : lines) w.rules->writeLine(w, line);
                });
  if (header != nullptr) WriterEnd(w);
}
