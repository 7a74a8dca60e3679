#include "pcboard.h"

namespace {

// The attribute byte of two uppercase hexadecimal digits, or -1.
int AtAttribute(char background, char foreground) {
  const int b = FormatUpperHex(background);
  const int f = FormatUpperHex(foreground);
  return b < 0 || f < 0 ? -1 : b << 4 | f;
}

// A macro with no screen operation, or with one.
struct AtMacro {
  std::string_view name;  // whole, or its first part up to and with ":"
  bool (*act)(Interpreter& ip, std::string_view arg);
};

bool MacroNothing(Interpreter&, std::string_view) { return true; }

bool MacroClear(Interpreter& ip, std::string_view) {
  ClearControl(ip);
  return true;
}

// PCBoard's macros: the clear, the moves and the erase, and those of
// sounds, prompts and pauses, which do nothing here.
constexpr AtMacro kPcboardMacros[] = {
    {"CLS", MacroClear},  // clear the screen
    {"POS:",              // advance to column nn
     [](Interpreter& ip, std::string_view arg) {
       const int col = FormatNumber(arg, 99);
       if (col >= 0) FormatBlanksTo(ip, col);
       return col >= 0;
     }},
    {"CLREOL", [](Interpreter& ip, std::string_view) { FormatEraseLine(ip); return true; }},
    {"XON", MacroNothing},      {"XOFF", MacroNothing}, {"BEEP", MacroNothing},
    {"MORE", MacroNothing},     {"PAUSE", MacroNothing}, {"WAIT", MacroNothing},
    {"QON", MacroNothing},      {"QOFF", MacroNothing}, {"POFF", MacroNothing},
    {"PON", MacroNothing},      {"AUTOMORE", MacroNothing}, {"HANGUP", MacroNothing},
    {"DELAY:", MacroNothing},
};

// Wildcat!'s: the clear, and prompts.
constexpr AtMacro kWildcatMacros[] = {
    {"CLS", MacroClear},      {"PAUSE", MacroNothing}, {"MORE", MacroNothing},
    {"ENTER", MacroNothing},  {"STOP", MacroNothing},  {"NOSTOP", MacroNothing},
};

// @NAME@ at the start of `rest`: one of `macros`, or drawn as written;
// a lone @ is a character.
template <std::size_t N>
std::size_t AtMacroCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last,
                        const AtMacro (&macros)[N]) {
  std::string_view name;
  const std::size_t size = FormatAtCode(ip, rest, last, name);
  if (name.empty()) return size;
  for (const AtMacro& macro : macros) {
    std::string_view arg;
    const bool match = macro.name.back() == ':' ? FormatStartsWith(name, macro.name, arg)
                                                : name == macro.name;
    if (match && macro.act(ip, arg)) return size;
  }
  // Caller and system variables (@USER@, @BOARDNAME@ ...): no value here.
  return FormatMacro(ip, fs, rest.substr(0, size));
}

// @X00 and @XFF, the macros, a lone @: apart from the colour codes, so that
// those take no part of this one's work.
[[gnu::noinline]] std::size_t PcboardOtherCode(Interpreter& ip, FormatState& fs,
                                               std::string_view rest, bool last) {
  if (rest.size() < 4 && !last && (rest.size() < 2 || rest[1] == 'X')) return 0;
  if (rest.size() >= 4 && rest[1] == 'X') {
    const int attr = AtAttribute(rest[2], rest[3]);
    if (attr == 0x00) {
      fs.savedAttr = FormatAttr(ip);  // save
      return 4;
    }
    if (attr == 0xFF) {
      FormatSetAttr(ip, fs.savedAttr);  // restore, grey before any save
      return 4;
    }
  }
  return AtMacroCode(ip, fs, rest, last, kPcboardMacros);
}

// @Xbf: the attribute byte 0xbf; @X00 saves the current one and @XFF
// restores it, as PCBoard's manual has them.
std::size_t PcboardCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  if (rest.size() >= 4 && rest[1] == 'X') {
    const int attr = AtAttribute(rest[2], rest[3]);
    if (attr > 0x00 && attr < 0xFF) {
      FormatSetAttr(ip, static_cast<std::uint8_t>(attr));  // background, foreground
      return 4;
    }
  }
  return PcboardOtherCode(ip, fs, rest, last);
}

// @CLS@ and the prompts, a lone @: apart from the colour codes.
[[gnu::noinline]] std::size_t WildcatOtherCode(Interpreter& ip, FormatState& fs,
                                               std::string_view rest, bool last) {
  if (rest.size() < 4 && !last) return 0;
  return AtMacroCode(ip, fs, rest, last, kWildcatMacros);
}

// @bf@: the attribute byte 0xbf, with no save or restore.
std::size_t WildcatCode(Interpreter& ip, FormatState& fs, std::string_view rest, bool last) {
  if (rest.size() >= 4 && rest[3] == '@') {
    const int attr = AtAttribute(rest[1], rest[2]);
    if (attr >= 0) {
      FormatSetAttr(ip, static_cast<std::uint8_t>(attr));
      return 4;
    }
  }
  return WildcatOtherCode(ip, fs, rest, last);
}

constexpr FormatSpecials kAtSpecials = FormatSpecialsOf("@");

std::size_t PcboardDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  return FormatDecodeText(ip, fs, bytes, last, kAtSpecials, PcboardCode);
}

std::size_t WildcatDecode(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last) {
  return FormatDecodeText(ip, fs, bytes, last, kAtSpecials, WildcatCode);
}

// For the count: @X and two uppercase hexadecimal digits.
FormatCodeSeen PcboardCountAt(std::string_view text, std::size_t at) {
  const bool code = at + 3 < text.size() && text[at + 1] == 'X' &&
                    FormatUpperHex(text[at + 2]) >= 0 && FormatUpperHex(text[at + 3]) >= 0;
  return code ? FormatCodeSeen::kCode : FormatCodeSeen::kNone;
}

// For the count: @, two uppercase hexadecimal digits, @.
FormatCodeSeen WildcatCountAt(std::string_view text, std::size_t at) {
  const bool code = at + 3 < text.size() && FormatUpperHex(text[at + 1]) >= 0 &&
                    FormatUpperHex(text[at + 2]) >= 0 && text[at + 3] == '@';
  return code ? FormatCodeSeen::kCode : FormatCodeSeen::kNone;
}

}  // namespace

const FormatRules kPcboardRules = {
    .endsAtCtrlZ = true,
    .startAttr = 0x07,
    .decode = PcboardDecode,
    .countStarts = "@",
    .countAt = PcboardCountAt,
};

const FormatRules kWildcatRules = {
    .endsAtCtrlZ = true,
    .startAttr = 0x07,
    .decode = WildcatDecode,
    .countStarts = "@",
    .countAt = WildcatCountAt,
};
