// The BBS art formats beside ANSI: Synchronet Ctrl-A, PCBoard @X, Wildcat!
// @XY@, Renegade/Mystic pipe codes, Avatar, BinaryText and XBin. Each has a
// decoder that turns its codes into the interpreter's own operations (an
// attribute, characters, cursor moves, erases, clears), so the writer, the
// console and every program form serve all formats alike; ANSI input is the
// interpreter's own. Which format an input is in is found once, before its
// program's header is written, from what the user asked, the first bytes,
// the SAUCE record, the name and the codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/options.h"
#include "formats/format_state.h"
#include "interpreter/interpreter_state.h"
#include "sauce/sauce.h"

/// A format as --format names it.
struct FormatName {
  InputFormat format;
  std::string_view name;   ///< the word --format takes, such as "pcboard"
  std::string_view title;  ///< what it is, such as "PCBoard @X colour codes"
};

/// Every format --format takes, "ansi" first.
std::span<const FormatName> FormatNames();

/// The format `name` names (compared without regard to case); false when none.
bool FormatByName(std::string_view name, InputFormat& format);

/// The word --format takes for `format`; "auto" for kAuto.
std::string_view FormatNameOf(InputFormat format);

/// Bytes of a content scan at most: the codes are counted in the input's
/// first 64 KiB.
inline constexpr std::size_t kFormatScanMax = 64 << 10;

/// How many first bytes recognition looks at for an input named `name`
/// when `forced` (kAuto: none) names no format: the XBin header for all,
/// the content scan for names whose extension asks for one.
std::size_t FormatHeadSize(std::string_view name, InputFormat forced);

/// The format an input is in, and why.
struct FormatFound {
  InputFormat format = InputFormat::kAnsi;
  std::string reason;  ///< for --info, such as "the extension .pcb"
};

/// The format of the input named `name` ("" for bytes without a name, "-" for
/// standard input, which has no extension) whose first bytes are `head` (as
/// FormatHeadSize asks, fewer when the input is shorter) and whose record is
/// `record`: `forced` when it names one; else XBin's mark, the record's data
/// and file type, the extension .bin, the codes counted in the head of a
/// .asc, .msg, .txt or extensionless file (two of one format at least, the
/// most frequent winning), the extensions .avt and .pcb, a single code with its
/// format's usual extension; else ANSI.
FormatFound FormatRecognize(InputFormat forced, std::string_view name, std::string_view head,
                            const SauceRecord& record);

/// What the program's header takes from a picture's own header.
struct FormatHeader {
  int ice = 0;           ///< XBin: 1 its non-blink flag is set, -1 it is not; 0 the record decides
  bool palette = false;  ///< XBin brings a palette: paletteRgb
  std::uint8_t paletteRgb[48] = {};  ///< 16 colours, red, green, blue, 0-63 each
  int fontHeight = 0;       ///< XBin brings a font of 256 glyphs this many rows high; 0 none
  std::size_t fontAt = 0;   ///< with fontHeight: where in the file the font begins
};

/// Resets `fs` to decode `format` with `options`: the width of a BinaryText
/// picture (--width, its record, else 160), XBin's header read from `head`
/// (the input's first bytes); sets the starting attribute of a text format
/// on `ip`. Returns what the program's header needs.
FormatHeader FormatBegin(Interpreter& ip, FormatState& fs, InputFormat format,
                         const Options& options, const SauceRecord& record,
                         std::string_view head);

/// True when the input of `fs` ends at its first byte 26: every text format
/// but Avatar, whose decoder ends it itself, as BinaryText and XBin do not.
bool FormatEndsAtCtrlZ(const FormatState& fs);

/// True when `fs` reads ANSI: the interpreter's own input, which alone may
/// be converted over threads.
inline bool FormatIsAnsi(const FormatState& fs) { return fs.format == InputFormat::kAnsi; }

/// Decodes the next bytes of the input. A code cut off by their end is held
/// and decoded with the bytes that follow, the same as in one piece.
void FormatFeed(Interpreter& ip, FormatState& fs, std::string_view bytes);

/// The input has ended: a code still held is decoded as far as it goes.
void FormatEnd(Interpreter& ip, FormatState& fs);

/// True once a code of the format ended the input (Ctrl-A's ^AZ and NUL,
/// @EOF@, Avatar's ^Z, an XBin's last cell): nothing more need be read.
inline bool FormatStopped(const FormatState& fs) { return fs.stopped; }

/// The notes a decoded picture leaves for standard error; each is "" when
/// it has none.
struct FormatNotes {
  std::string columns;  ///< a picture wider than 80 columns: its left 80 were converted
  std::string macros;   ///< BBS macros drawn as written, counted
  std::string palette;  ///< XBin's palette only approximated, or left out
  std::string font;     ///< XBin's own font left out
};

/// The notes of the picture `fs` decoded with `options`.
FormatNotes FormatNotesOf(const FormatState& fs, const Options& options);
