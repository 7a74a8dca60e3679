// What the decoders share: the table row that sets one format apart, the
// loop every text format runs (plain bytes and embedded escape sequences to
// the interpreter, its own codes to the format's reader), and the screen
// operations the codes come down to: the interpreter's numeric operations,
// or plain bytes where the code stands for bytes of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/format_state.h"
#include "interpreter/interpreter.h"
#include "writer/writer.h"

/// Decodes `bytes`, all of them when `last` (the input ends after them);
/// returns how many it took: fewer only where a code is cut off by their
/// end (never when `last`, never more than kFormatCodeMax bytes left).
using FormatDecodeFn = std::size_t (*)(Interpreter& ip, FormatState& fs, std::string_view bytes,
                                       bool last);

/// What recognition's count of a text format's codes (recognize.h) sees at
/// one of the bytes its codes begin with.
enum class FormatCodeSeen : std::uint8_t {
  kNone,       ///< no code of the format
  kCode,       ///< one of its codes
  kText,       ///< one of its codes that is drawn as text rather than read (a legend's)
  kLookalike,  ///< the shape of a code that is none (|32-|99): where such shapes are
               ///< the most of all, its codes are taken for text and none is counted
};

/// What begins at `at` of `text` (before its last byte; the byte there is
/// one of the format's countStarts).
using FormatCountFn = FormatCodeSeen (*)(std::string_view text, std::size_t at);

/// What sets one format apart.
struct FormatRules {
  bool endsAtCtrlZ;           ///< the input reader ends the input at its first byte 26
  int startAttr;              ///< the attribute before the first byte; -1: the cells carry theirs
  FormatDecodeFn decode;
  /// The bytes its codes begin with, for recognition's count; "": it has no
  /// codes to count.
  std::string_view countStarts = {};
  FormatCountFn countAt = nullptr;  ///< with countStarts: the count's test
};

/// The bytes a text format's reader is called for: its codes' first bytes,
/// and ESC, which opens an escape sequence.
struct FormatSpecials {
  std::array<bool, 256> marked{};  ///< by byte
  char bytes[8] = {};              ///< the same, listed
  std::size_t count = 0;
};

/// The specials of a format whose codes begin with one of `bytes` (at most 7).
constexpr FormatSpecials FormatSpecialsOf(std::string_view bytes) {
  FormatSpecials specials{};
  for (char c : bytes) {
    specials.marked[static_cast<unsigned char>(c)] = true;
    specials.bytes[specials.count++] = c;
  }
  specials.marked[0x1B] = true;
  specials.bytes[specials.count++] = 0x1B;
  return specials;
}

/// Reads the code at the start of `rest`, whose first byte is a special:
/// carries it out and returns its length (at least 1: a special that begins
/// no code is drawn as a character), or 0 when `rest` ends before the code
/// does and `last` is false.
using FormatCodeFn = std::size_t (*)(Interpreter& ip, FormatState& fs, std::string_view rest,
                                     bool last);

/// The loop of a text format: runs of plain bytes and whole escape
/// sequences go to the interpreter as they are, and inside an open sequence
/// every byte does, up to its final letter, so that no code is read there;
/// each special outside one goes to `code`. Returns what FormatDecodeFn returns.
std::size_t FormatDecodeText(Interpreter& ip, FormatState& fs, std::string_view bytes, bool last,
                             const FormatSpecials& specials, FormatCodeFn code);

// The screen operations, each as the interpreter carries out its ANSI
// equivalent.

/// Characters, as plain bytes of the input.
inline void FormatDraw(Interpreter& ip, std::string_view bytes) { ProcessChars(ip, bytes); }

/// `count` (at most 255) copies of the byte `c` as plain bytes.
void FormatRepeat(Interpreter& ip, char c, std::size_t count);

/// The text drawn since the last statement written out as one; the console
/// and the picture are unchanged.
inline void FormatEndText(Interpreter& ip) { PrintText(ip, "", true); }

/// CR, then a line end: column 1 of the next row, scrolling at the bottom.
inline void FormatNewLine(Interpreter& ip) { ProcessChars(ip, "\r\n"); }

/// Cursor up, down, right or left `n` rows or columns (ESC[nA ...), within
/// the interpreter's limits.
inline void FormatCursorUp(Interpreter& ip, int n) { CursorUpBy(ip, n); }
inline void FormatCursorDown(Interpreter& ip, int n) { CursorDownBy(ip, n); }
inline void FormatCursorRight(Interpreter& ip, int n) { CursorRightBy(ip, n); }
inline void FormatCursorLeft(Interpreter& ip, int n) { CursorLeftBy(ip, n); }

/// Erase to the end of the line (ESC[K), in 7 on 0; the cursor stays.
inline void FormatEraseLine(Interpreter& ip) { EraseLine(ip, 0); }

/// Cells of one attribute, each character drawn as a cell (a control byte
/// as a blank).
inline void FormatPutCells(Interpreter& ip, std::string_view chars) { PutCells(ip, chars); }

/// The cursor to row `row` and column `col`, each limited to the console's.
void FormatCursorTo(Interpreter& ip, int row, int col);

/// Blanks in the current attribute from the cursor's column until the
/// cursor stands at column `col` (one past the last: pending); none when it is
/// there or past it.
void FormatBlanksTo(Interpreter& ip, int col);

/// Erase to the end of the line, then every row below the cursor's; the
/// cursor stays.
void FormatEraseToEnd(Interpreter& ip);

/// The attribute byte set as its whole form, and read back.
inline void FormatSetAttr(Interpreter& ip, std::uint8_t attr) { SetAttributeByte(ip, attr); }
inline std::uint8_t FormatAttr(const Interpreter& ip) { return AttributeByte(ip); }

/// The value of an uppercase hexadecimal digit, or -1.
inline int FormatUpperHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The decimal number `digits` stands for when it is one (1 to 9 digits and
/// nothing else), capped at `cap`; -1 when it is not.
int FormatNumber(std::string_view digits, int cap);

/// Longest name between two @ that makes a code.
inline constexpr std::size_t kFormatAtNameMax = 126;

/// Reads `@NAME@` at the start of `rest` (whose first byte is @): a name of
/// 1 to kFormatAtNameMax bytes 0x21-0x7E other than @, not beginning with a
/// digit, closed by @. Returns the code's size with `name` set; otherwise,
/// with `name` left empty, 0 when the end of the bytes at hand cuts it off,
/// or 1 when there is no code and the @ is drawn as a character.
std::size_t FormatAtCode(Interpreter& ip, std::string_view rest, bool last, std::string_view& name);

/// Draws the code `code` (@NAME@ whole) as written and counts it among the
/// macros left as text; returns its length.
std::size_t FormatMacro(Interpreter& ip, FormatState& fs, std::string_view code);

/// True when `name` begins with `prefix`; sets `rest` to what follows.
inline bool FormatStartsWith(std::string_view name, std::string_view prefix,
                             std::string_view& rest) {
  if (name.substr(0, prefix.size()) != prefix) return false;
  rest = name.substr(prefix.size());
  return true;
}
