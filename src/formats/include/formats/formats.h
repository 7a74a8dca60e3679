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
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/options.h"
#include "formats/format_state.h"
#include "formats/format_table.h"
#include "interpreter/interpreter_state.h"
#include "sauce/sauce.h"
#include "writer/writer.h"

/// The format `name` names, a word of the table's (compared without regard
/// to case); false when none.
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
  /// The format of which the input holds the most codes besides, counted
  /// where the codes are counted (kAuto: none), and how many: drawn as text.
  InputFormat other = InputFormat::kAuto;
  std::size_t otherCount = 0;
};

/// The note on a record that names a format the bytes found in `found` are
/// not in (an XBin record without XBin's mark); "" when it agrees, or when
/// `forced` names the format.
std::string FormatRecordNote(InputFormat forced, const FormatFound& found,
                             const SauceRecord& record);

/// The note on the codes of another format an input holds besides its
/// own, naming --format; "" when it holds none.
std::string FormatOtherCodesNote(const FormatFound& found);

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

/// Bytes FormatNotArtKind looks at.
inline constexpr std::size_t kFormatSignatureMax = 16;

/// What the first bytes `head` show a file to be when they are the
/// signature of a kind that is never text art: "an ELF executable", "a PNG
/// image", "a GIF image", "a JPEG image", "a ZIP archive", "a PDF document",
/// "a gzip file", "a DOS or Windows executable"; "" otherwise.
std::string_view FormatNotArtKind(std::string_view head);

/// What the program's header takes from a picture's own header.
struct FormatHeader {
  /// A picture's own header that cannot be read: the failure it is, where in
  /// the input, and what is missing or wrong; kFormatNoFault when it can.
  std::optional<FailureCode> fault;
  std::size_t faultAt = 0;
  std::string faultDetail;
  int ice = 0;           ///< XBin: 1 its non-blink flag is set, -1 it is not; 0 the record decides
  int fontHeight = 0;       ///< XBin brings a font of 256 glyphs this many rows high; 0 none
  std::size_t fontAt = 0;   ///< with fontHeight: where in the file the font begins
};

/// Where a BinaryText picture's width comes from.
enum class FormatWidthFrom { kOption, kRecord, kGuessed };

/// A BinaryText picture's width, and where it comes from.
struct FormatWidth {
  std::uint32_t columns = 0;
  FormatWidthFrom from = FormatWidthFrom::kGuessed;
};

/// The first bytes of a BinaryText picture its width is guessed from.
inline constexpr std::size_t kFormatWidthScan = kFormatScanMax;

/// The usual width of a BinaryText picture, where its cells show no other.
inline constexpr std::uint32_t kFormatUsualWidth = 80;

/// A BinaryText picture's width: `option` (--width) when above 0; else its
/// record's (DataType 5); else guessed from its first cells `head` (up to
/// kFormatWidthScan bytes) in a picture of `size` bytes (UINT64_MAX: not
/// known): of the widths 40-160 (those that divide its cells where `head`
/// holds them all), the one at which its rows are most alike, but the usual
/// 80 unless another is clearly better.
FormatWidth FormatBinWidth(int option, const SauceRecord& record, std::string_view head,
                           std::uint64_t size);

/// What --info says of a BinaryText picture's width, such as "80 columns,
/// guessed from its cells".
std::string FormatWidthText(const FormatWidth& width);

/// Resets `fs` to decode `format` with `options`: the width of a BinaryText
/// picture (FormatBinWidth, from `head`, the input's first bytes, of `size`
/// in all), XBin's header read from `head`, its palette into the program's
/// header `program`; sets the starting attribute of a text format on `ip`.
/// Returns what else the program's header needs, and a header that cannot
/// be read.
FormatHeader FormatBegin(Interpreter& ip, FormatState& fs, InputFormat format,
                         const Options& options, const SauceRecord& record,
                         std::string_view head, std::uint64_t size, ProgramHeader& program);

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
  std::string width;    ///< BinaryText's width guessed from its cells
  std::string cut;      ///< the input ended before the picture's last cell, or within a cell
};

/// The notes of the picture `fs` decoded with `options` into a program with
/// the header `program`.
FormatNotes FormatNotesOf(const FormatState& fs, const Options& options,
                          const ProgramHeader& program);
