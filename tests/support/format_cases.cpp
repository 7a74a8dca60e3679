#include "support/format_cases.h"

#include "common/failure.h"

namespace {

using namespace std::string_literals;

// The ANSI digit of an IBM colour number.
constexpr char kDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The whole form of an attribute byte: the sequence that sets it whatever
// came before.
std::string W(int attr) {
  std::string s = "\x1b[0;";
  if ((attr & 8) != 0) s += "1;";
  if ((attr & 0x80) != 0) s += "5;";
  s += '4';
  s += kDigit[(attr >> 4) & 7];
  s += ";3";
  s += kDigit[attr & 7];
  s += 'm';
  return s;
}

// Every text format but Avatar starts in grey on black, Avatar in cyan.
const std::string kGrey = W(0x07);
const std::string kCyan = W(0x03);

std::vector<FormatCase> MakeCases() {
  const std::string row80 = std::string(80, '=');
  std::vector<FormatCase> cases = {
      // Synchronet Ctrl-A
      {"ctrl-a colours", InputFormat::kCtrlA, "\x01h\x01rRed\x01n\x01" "4\x01wBlue\x01-X",
       kGrey + "\x1b[1m\x1b[31mRed\x1b[0m\x1b[44m\x1b[37mBlue\x1b[0mX", "COLOR  12: PRINT \"Red\";: COLOR  7, 1: PRINT \"Blue\";: COLOR , 0: PRINT \"X\";"},
      {"ctrl-a lowercase letters and the background digits", InputFormat::kCtrlA,
       "\x01g\x01" "1a\x01" "6\x01ib\x01kc",
       kGrey + "\x1b[32m\x1b[41ma\x1b[46m\x1b[5mb\x1b[30mc", "COLOR  2, 4: PRINT \"a\";: COLOR  18, 3: PRINT \"b\";: COLOR  16: PRINT \"c\";"},
      {"ctrl-a push and pop", InputFormat::kCtrlA, "\x01+\x01" "c\x01" "5A\x01-B\x01-C",
       kGrey + "\x1b[36m\x1b[45mA" + W(0x07) + "B" + "C", "COLOR  3, 5: PRINT \"A\";: COLOR  7, 0: PRINT \"BC\";"},
      {"ctrl-a cursor codes", InputFormat::kCtrlA, "ab\x01<c\x01[d\x01]e\x01\x85" "f",
       kGrey + "ab\x1b[Dc\rd\x1b[Be\x1b[6Cf", "COLOR  7: PRINT \"ab\";: LOCATE, 2: PRINT \"c\";: LOCATE, 1: PRINT \"d\";: LOCATE 2: PRINT \"e\";\r\n"
           "LOCATE, 9: PRINT \"f\";"},
      {"ctrl-a clears, erase and home", InputFormat::kCtrlA, "x\x01Ly\x0cz\x01>\x01'Q",
       kGrey + "x\x1b[2Jy\x1b[2Jz\x1b[K\x1b[HQ", "COLOR  7: PRINT \"x\";: CLS: PRINT \"y\";: CLS\r\n"
           "PRINT \"z                                                                               \";\r\n"
           "LOCATE 1, 2: LOCATE, 1: PRINT \"Q\";"},
      {"ctrl-a bright background flag", InputFormat::kCtrlA, "\x01" "1\x01" "Eab\x01rc\x01N\x01" "Ed\x01Ie\x01wf",
       kGrey + "\x1b[41m\x1b[5mab" + W(0x44) + "c\x1b[0m\x1b[5md\x1b[5me\x1b[37mf", "COLOR  23, 4: PRINT \"ab\";: COLOR  4: PRINT \"c\";: COLOR  23, 0: PRINT \"def\";"},
      {"ctrl-a new line and blank line", InputFormat::kCtrlA, "ab\x01/\x01/cd\x01?e\x01?f",
       kGrey + "ab\r\ncd\r\n\r\ne\r\n\r\nf", "COLOR  7: PRINT \"ab\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"cd\";: LOCATE, 1\r\n"
           "PRINT \"\" + CHR$(10) + \"\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"e\";: LOCATE, 1\r\n"
           "PRINT \"\" + CHR$(10) + \"\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"f\";"},
      {"ctrl-a themes and @!..@", InputFormat::kCtrlA, "\x01UA\x01uB\x01VC\x01vD@!hr@E",
       kGrey + W(0x0A) + "A" + W(0x02) + "B" + W(0x0F) + "C" + W(0x02) + "D\x1b[1m\x1b[31mE", "COLOR  10: PRINT \"A\";: COLOR  2: PRINT \"B\";: COLOR  15: PRINT \"C\";: COLOR  2: PRINT \"D\";\r\n"
           "COLOR  12: PRINT \"E\";"},
      {"ctrl-a @-codes that move and erase", InputFormat::kCtrlA,
       "@CLS@a@GOTOXY:10,5@b@POS:20@c@CLREOL@@CRLF@d@PUSHXY@e@POPXY@f@UP:1@g@RIGHT:3@h",
       kGrey + "\x1b[2Ja\x1b[5;10Hb" + std::string(9, ' ') + "c\x1b[K\r\nd\x1b[se\x1b[uf\x1b[1Ag\x1b[3Ch",
       "COLOR  7: CLS: PRINT \"a\";: LOCATE 5, 10\r\n"
           "PRINT \"b         c                                                            \";\r\n"
           "LOCATE 5, 21: LOCATE, 1: PRINT \"\" + CHR$(10) + \"de\";: LOCATE, 2: PRINT \"f\";: LOCATE 5\r\n"
           "PRINT \"g\";: LOCATE, 7: PRINT \"h\";"},
      {"ctrl-a @CENTER@", InputFormat::kCtrlA, "@CENTER@\x01hHello  \r\nnext",
       kGrey + "\r\x1b[37C\x1b[1mHello\r\nnext", "LOCATE, 1: LOCATE, 38: COLOR  15: PRINT \"Hello\";: LOCATE, 1\r\n"
           "PRINT \"\" + CHR$(10) + \"next\";"},
      {"ctrl-a @CLEAR@ drops the line ends after it", InputFormat::kCtrlA, "@CLEAR@\r\n\r\nab",
       kGrey + "\x1b[2Jab", "COLOR  7: CLS: PRINT \"ab\";"},
      {"ctrl-a ^AZ ends the text", InputFormat::kCtrlA, "ab\x01Zcd", kGrey + "ab", "COLOR  7: PRINT \"ab\";"},
      {"ctrl-a NUL ends the text", InputFormat::kCtrlA, "ab\0cd"s, kGrey + "ab", "COLOR  7: PRINT \"ab\";"},
      {"ctrl-a @EOF@ ends the text", InputFormat::kCtrlA, "ab@EOF@cd", kGrey + "ab", "COLOR  7: PRINT \"ab\";"},
      {"ctrl-a include, hot-spot, pauses, live values", InputFormat::kCtrlA,
       "a\x01\"menu.msg/b\x01~cd\x01P\x01T\x01,e\x01" "Af@PAUSE@g",
       kGrey + "a/bcde\x01" "fg", "COLOR  7: PRINT \"a/bcde\x01" "fg\";"},
      {"ctrl-a macros and lone @ and ^A", InputFormat::kCtrlA, "Hi @USER@, mail @ home\x01 x\x01",
       kGrey + "Hi @USER@, mail @ homex\x01", "COLOR  7: PRINT \"Hi @USER@, mail @ homex\x01\";"},
      {"ctrl-a no code inside an escape sequence", InputFormat::kCtrlA,
       "\x1b[1;\x01r31mX\x01rY", kGrey + "\x1b[1;\x01r31mX\x1b[31mY", "COLOR  7: PRINT \"31mX\";: COLOR  4: PRINT \"Y\";"},
      {"ctrl-a clear to end of screen", InputFormat::kCtrlA,
       "\x1b[22;1Habc\x1b[24;1Hdef\x1b[22;2H\x01JZ",
       kGrey + "\x1b[22;1Habc\x1b[24;1Hdef\x1b[22;2H\x1b[K\x1b[23;1H\x1b[2K\x1b[24;1H\x1b[2K"
               "\x1b[25;1H\x1b[2K\x1b[22;2HZ",
       "LOCATE 22, 1: COLOR  7: PRINT \"abc\";: LOCATE 24, 1: PRINT \"def\";: LOCATE 22, 2\r\n"
           "PRINT \"                                                                               \";\r\n"
           "LOCATE 22, 2: LOCATE 23, 1: LOCATE, 1\r\n"
           "PRINT \"                                                                                \";\r\n"
           "LOCATE 23, 1: LOCATE 24, 1: LOCATE, 1\r\n"
           "PRINT \"                                                                                \";\r\n"
           "LOCATE, 1: LOCATE 25, 1: LOCATE, 1\r\n"
           "PRINT \"                                                                                \";\r\n"
           "LOCATE 25, 1: LOCATE 22, 2: PRINT \"Z\";"},
      // PCBoard
      {"pcboard colours", InputFormat::kPcboard, "@X1FHello @X4EWorld @X9Ablink",
       kGrey + W(0x1F) + "Hello " + W(0x4E) + "World " + W(0x9A) + "blink", "COLOR  15, 1: PRINT \"Hello \";: COLOR  14, 4: PRINT \"World \";: COLOR  26, 1\r\n"
           "PRINT \"blink\";"},
      {"pcboard save and restore", InputFormat::kPcboard, "@XFFa@X1Fb@X00@X4Ec@XFFd",
       kGrey + W(0x07) + "a" + W(0x1F) + "b" + W(0x4E) + "c" + W(0x1F) + "d", "COLOR  7: PRINT \"a\";: COLOR  15, 1: PRINT \"b\";: COLOR  14, 4: PRINT \"c\";: COLOR  15, 1\r\n"
           "PRINT \"d\";"},
      {"pcboard lower case and broken codes", InputFormat::kPcboard, "@x1fa@X1gb@Xc@X1",
       kGrey + "@x1fa@X1gb@Xc@X1", "COLOR  7: PRINT \"@x1fa@X1gb@Xc@X1\";"},
      {"pcboard macros", InputFormat::kPcboard,
       "ab@CLS@cd@POS:10@e@CLREOL@@BEEP@@DELAY:20@f @USER@ @POS:3@g",
       kGrey + "ab\x1b[2Jcd" + std::string(7, ' ') + "e\x1b[Kf @USER@ g", "COLOR  7: PRINT \"ab\";: CLS\r\n"
           "PRINT \"cd       e                                                                      \";\r\n"
           "LOCATE 1, 11: PRINT \"f @USER@ g\";"},
      {"pcboard and an escape sequence", InputFormat::kPcboard, "@X1F\x1b[5mA\x1b[1;@X4E;1mB",
       kGrey + W(0x1F) + "\x1b[5mA\x1b[1;@X4E;1mB", "COLOR  31, 1: PRINT \"A4E;1mB\";"},
      // Wildcat!
      {"wildcat colours", InputFormat::kWildcat, "@1F@Hi @4E@there @00@x @FF@y",
       kGrey + W(0x1F) + "Hi " + W(0x4E) + "there " + W(0x00) + "x " + W(0xFF) + "y", "COLOR  15, 1: PRINT \"Hi \";: COLOR  14, 4: PRINT \"there \";: COLOR  0, 0: PRINT \"x \";\r\n"
           "COLOR  31, 7: PRINT \"y\";"},
      {"wildcat macros and non-codes", InputFormat::kWildcat, "a@CLS@b@PAUSE@c@1f@d@NAME@e@1F",
       kGrey + "a\x1b[2Jbc@1f@d@NAME@e@1F", "COLOR  7: PRINT \"a\";: CLS: PRINT \"bc@1f@d@NAME@e@1F\";"},
      // Renegade and Mystic pipe codes
      {"pipe foregrounds", InputFormat::kPipe, "|15Hi|04red|12x|00y",
       kGrey + "\x1b[1;37mHi\x1b[2;31mred\x1b[1;31mx\x1b[2;30my", "COLOR  15: PRINT \"Hi\";: COLOR  4: PRINT \"red\";: COLOR  12: PRINT \"x\";: COLOR  0: PRINT \"y\";"},
      {"pipe backgrounds and blink", InputFormat::kPipe, "|28|14a|17b|23c|31d",
       kGrey + "\x1b[5;41m\x1b[1;33ma" + W(0x1E) + "b" + W(0x7E) + "c\x1b[5;47md", "COLOR  30, 4: PRINT \"a\";: COLOR  14, 1: PRINT \"b\";: COLOR , 7: PRINT \"c\";: COLOR  30\r\n"
           "PRINT \"d\";"},
      {"pipe non-codes", InputFormat::kPipe, "|32a|99b|ab|1|", kGrey + "|32a|99b|ab|1|", "COLOR  7: PRINT \"|32a|99b|ab|1|\";"},
      // Avatar
      {"avatar attribute and repeat", InputFormat::kAvatar, "A\x16\x01\x9f" "Hi\x19-\x05",
       kCyan + "A" + W(0x1F) + "Hi-----", "COLOR  3: PRINT \"A\";: COLOR  15, 1: PRINT \"Hi-----\";"},
      {"avatar blink, moves and erase", InputFormat::kAvatar,
       "\x1b[5;5HB\x16\x02" "C\x16\x03" "D\x16\x04" "E\x16\x05\x16\x05" "F\x16\x06" "G\x16\x07",
       kCyan + "\x1b[5;5HB\x1b[5mC\x1b[AD\x1b[BE\x1b[D\x1b[DF\x1b[CG\x1b[K", "LOCATE 5, 5: COLOR  3: PRINT \"B\";: COLOR  19: PRINT \"C\";: LOCATE 4: PRINT \"D\";: LOCATE 5\r\n"
           "PRINT \"E\";: LOCATE, 8: LOCATE, 7: PRINT \"F\";: LOCATE, 9: PRINT \"G\";: COLOR  7\r\n"
           "PRINT \"                                                                       \";\r\n"
           "LOCATE 5, 10"},
      {"avatar cursor to and clear", InputFormat::kAvatar, "\x16\x08\x05\x0aX\x16\x08\x63\x63Y\x0cZ",
       kCyan + "\x1b[5;10HX\x1b[25;80HY\x1b[2J" + kCyan + "Z", "LOCATE 5, 10: COLOR  3: PRINT \"X\";: LOCATE 25, 80: PRINT \"Y\";: COLOR  7: CLS: COLOR  3\r\n"
           "PRINT \"Z\";"},
      {"avatar area fills", InputFormat::kAvatar,
       "\x1b[3;5H\x16\x0c\x1f\x02\x03X\x1b[24;78H\x16\x0d\xce*\x03\x05Y",
       kCyan + "\x1b[3;5H" + W(0x1F) + "\x1b[s\x1b[u   \x1b[u\x1b[1B   \x1b[uX" + "\x1b[24;78H" +
           W(0xCE) + "\x1b[s\x1b[u***\x1b[u\x1b[1B***\x1b[u\x1b[2B***\x1b[uY",
       "LOCATE 3, 5: COLOR  15, 1: PRINT \"   \";: LOCATE 4, 5: PRINT \"   \";: LOCATE 3, 5\r\n"
           "PRINT \"X\";: LOCATE 24, 78: COLOR  30, 4: PRINT \"***\";: LOCATE, 78: PRINT \"***\";\r\n"
           "LOCATE, 78: PRINT \"***\";: LOCATE, 78: PRINT \"Y\";", 0, true},
      {"avatar pattern, scroll and insert passed over", InputFormat::kAvatar,
       "\x16\x19\x02" "ab\x03\x16\x0a\x01\x02\x03\x04\x05" "c\x16\x09" "d\x16\x0e" "e\x16\x7f" "f",
       kCyan + "abababcde\x7f" "f", "COLOR  3: PRINT \"abababcde\x7f" "f\";"},
      {"avatar ^Z ends the text, but not as a parameter", InputFormat::kAvatar,
       "\x16\x01\x1a" "a\x19\x1a\x03" "b\x1a" "c",
       kCyan + W(0x1A) + "a   b", "COLOR  10, 1: PRINT \"a   b\";"},
      // BinaryText
      {"bin rows narrower than the screen", InputFormat::kBin,
       Cells({{'A', 0x1F}, {'B', 0x1F}, {'C', 0x4E}, {'\r', 0x07}, {'D', 0x9A}, {'E', 0x07},
              {'\x1b', 0x07}, {'\x1a', 0x70}, {'G', 0x70}}),
       W(0x1F) + "AB" + W(0x4E) + "C" + W(0x07) + " \r\n" + W(0x9A) + "D" + W(0x07) + "E " +
           W(0x70) + " \r\nG",
       "COLOR  15, 1: PRINT \"AB\";: COLOR  14, 4: PRINT \"C\";: COLOR  7, 0: PRINT \" \";: LOCATE, 1\r\n"
           "PRINT \"\" + CHR$(10) + \"\";: COLOR  26, 1: PRINT \"D\";: COLOR  7, 0: PRINT \"E \";\r\n"
           "COLOR  0, 7: PRINT \" \";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"G\";", 4},
      // Each row's text is written out at its end, where the ANSI equivalent's runs on.
      {"bin full rows wrap and wide rows are cut", InputFormat::kBin, "", "", "COLOR  14, 1\r\n"
           "PRINT \"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab\";\r\n"
           "PRINT \"wxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx\";", 100,
       true},
      // XBin
      {"xbin plain cells", InputFormat::kXbin,
       XbinFile(3, 2, 0, Cells({{'A', 0x1F}, {'B', 0x2F}, {'C', 0x3F}, {'D', 0x9F}, {'E', 0xAF},
                                {'F', 0xBF}, {'X', 0x07}})),
       W(0x1F) + "A" + W(0x2F) + "B" + W(0x3F) + "C\r\n" + W(0x9F) + "D" + W(0xAF) + "E" +
           W(0xBF) + "F",
       "COLOR  15, 1: PRINT \"A\";: COLOR , 2: PRINT \"B\";: COLOR , 3: PRINT \"C\";: LOCATE, 1\r\n"
           "PRINT \"\" + CHR$(10) + \"\";: COLOR  31, 1: PRINT \"D\";: COLOR , 2: PRINT \"E\";: COLOR , 3\r\n"
           "PRINT \"F\";"},
      {"xbin compressed runs of each kind", InputFormat::kXbin,
       XbinFile(5, 2, 4, "\xc4x\x1e\x42y\x01\x02\x03\x81\x4f" "ab\x00" "cd"s),
       W(0x1E) + "xxxxx\r\n" + W(0x01) + "y" + W(0x02) + "y" + W(0x03) + "y" + W(0x4F) + "ab",
       "COLOR  14, 1: PRINT \"xxxxx\";: LOCATE, 1: PRINT \"\" + CHR$(10) + \"\";: COLOR  1, 0\r\n"
           "PRINT \"y\";: COLOR  2: PRINT \"y\";: COLOR  3: PRINT \"y\";: COLOR  15, 4: PRINT \"ab\";"},
      {"xbin palette, font and 512 characters", InputFormat::kXbin,
       XbinFile(2, 1, 1 | 2 | 16, std::string(48, '\x15') + std::string(2 * 16 * 256, '\xaa') +
                                      Cells({{'a', 0x1F}, {'b', 0x17}})),
       W(0x17) + "a" + "b", "PALETTE 0, 56\r\n"
           "PALETTE 1, 56\r\n"
           "PALETTE 2, 56\r\n"
           "PALETTE 3, 56\r\n"
           "PALETTE 4, 56\r\n"
           "PALETTE 5, 56\r\n"
           "PALETTE 6, 56\r\n"
           "PALETTE 7, 56\r\n"
           "PALETTE 9, 56\r\n"
           "PALETTE 10, 56\r\n"
           "PALETTE 11, 56\r\n"
           "PALETTE 12, 56\r\n"
           "PALETTE 13, 56\r\n"
           "PALETTE 14, 56\r\n"
           "PALETTE 15, 56\r\n"
           "COLOR  7, 1: PRINT \"ab\";"},
  };
  // A full row of 80 and a row of 100 cut to its left 80, drawn one after the other.
  std::string wide;
  std::string wideAnsi = W(0x1E);
  for (int i = 0; i < 200; ++i) {
    wide += static_cast<char>('a' + i % 26);
    wide += '\x1e';
    if (i % 100 < 80) wideAnsi += static_cast<char>('a' + i % 26);
  }
  for (FormatCase& c : cases) {
    if (std::string_view(c.name) == "bin full rows wrap and wide rows are cut") {
      c.input = wide;
      c.ansi = wideAnsi;
    }
  }
  return cases;
}

}  // namespace

std::string XbinFile(int width, int height, int flags, std::string_view rest) {
  std::string file = "XBIN\x1a";
  file += static_cast<char>(width & 0xFF);
  file += static_cast<char>(width >> 8);
  file += static_cast<char>(height & 0xFF);
  file += static_cast<char>(height >> 8);
  file += '\x10';  // a font of 16 lines
  file += static_cast<char>(flags);
  file += rest;
  return file;
}

std::string Cells(std::initializer_list<std::pair<char, int>> cells) {
  std::string bytes;
  for (const auto& [c, a] : cells) {
    bytes += c;
    bytes += static_cast<char>(a);
  }
  return bytes;
}

const std::vector<FormatCase>& FormatCases() {
  static const std::vector<FormatCase> cases = MakeCases();
  return cases;
}

ConversionResult ConvertNamed(Conversion& conv, std::string_view name, std::string_view input,
                              std::string& program) {
  program.clear();
  ConversionSource source;
  source.name = name;
  source.bytes = input;
  ConversionTarget target;
  target.memory = &program;
  ConversionResult result = Convert(conv, source, target);
  if (result.failure) throw *result.failure;
  return result;
}

std::string_view ProgramBody(std::string_view program) {
  std::size_t at = 0;
  for (int line = 0; line < 5 && at != std::string_view::npos; ++line) {
    at = program.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  return at == std::string_view::npos ? std::string_view() : program.substr(at);
}
