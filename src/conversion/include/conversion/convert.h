// The one road from a picture to its program: every conversion, of a file,
// a stream, a pack member or bytes in memory, single-file or in a batch,
// goes through Convert. It resets the conversion (its options kept), reads
// the SAUCE record at the input's end, finds the input's format, writes the
// header, converts (over threads where that pays, the form allows and the
// input is ANSI), ends the program, closes both ends and says what the
// caller reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/parallel.h"
#include "formats/formats.h"
#include "picture/picture.h"
#include "sauce/sauce.h"
#include "writer/chain.h"

/// Where a conversion reads its picture: an open file, a reader, or memory.
struct ConversionSource {
  /// The input's name as the user gave it, for its extension ("-" standard
  /// input; "" bytes with no name, which only their first bytes and record
  /// give a format other than ANSI).
  std::string_view name;
  int fd = -1;              ///< an open file, owned by the conversion from now on; or -1
  InReadFn read = nullptr;  ///< without a file: a reader (a pack member), and what it reads
  void* from = nullptr;
  std::string_view bytes;   ///< without a file or a reader: the input in memory
  void (*onRefill)(void* context) = nullptr;  ///< before each read (the live view, a stop)
  void* refillContext = nullptr;              ///< what onRefill is given
  std::size_t chunk = 0;    ///< bytes per read; 0: the whole buffer
  /// A regular file, or a stream held in memory, may be converted over
  /// threads (the live view keeps to one; standard input only from its start).
  bool threads = false;
  /// A source that cannot seek (a pipe, a terminal, a reader) is held in
  /// memory first, up to this many bytes (InHold), so that its SAUCE record
  /// is known before the header however its bytes arrive; past that, it is
  /// converted as it comes and a record at its end is cut off unread (a
  /// kLateRecord note). 0: only the input buffer's read ahead.
  std::size_t hold = kInHoldBound;
  /// While a source is held: given each block as it arrives, with the refill
  /// context (the live view draws a preview of it); or none.
  void (*onHeld)(void* context, std::string_view bytes) = nullptr;
  const ParallelPlan* plan = nullptr;  ///< the plan for threads instead of one by size (tests)
};

/// Where the program goes: an open file (owned from now on), or memory;
/// where its further parts go when its options let it be chained; and the
/// picture, for the outputs that show every row it drew.
struct ConversionTarget {
  int fd = -1;
  std::string* memory = nullptr;
  const ChainOutput* chain = nullptr;  ///< null: the program is written whole
  /// Filled with the whole picture, also after a failure (what was drawn
  /// until then); null: no row is kept. A conversion that keeps them runs on
  /// one thread, whose console has every row.
  Picture* picture = nullptr;
};

/// The kinds of note a conversion leaves for standard error.
enum class NoteKind {
  kWidth,     ///< the picture was drawn for another width
  kAdvice,    ///< a default program breaks a limit of the classic BASICs
  kTooLarge,  ///< a classic program breaks a limit of its own BASIC
  kShrank,    ///< the input file was shorter at the end than at the start
  kColumns,   ///< a binary picture wider than 80 columns: its left 80 were converted
  kMacros,    ///< BBS macros drawn as written
  kOtherCodes,  ///< codes of another format than the input's drawn as text
  kPalette,   ///< the picture's palette approximated
  kFont,      ///< the picture's font left out
  kChained,   ///< the program was written in parts
  kRecord,    ///< the SAUCE record names a format the bytes are not in
  kGuessedWidth,  ///< a BinaryText picture's width guessed from its cells
  kCutShort,  ///< the input ended before the picture's last cell, or within a cell
  kNoWidth,   ///< --width given for a picture that is not BinaryText: not used
  kScrolls,   ///< the picture scrolls past the screen: the program ends on its last rows
  /// A stream's record came past what was held, after the header was written
  kLateRecord,
  kGwRows,    ///< --gw: a picture drawn for 43 or 50 rows is drawn on GW-BASIC's 25
};

/// The console a picture is drawn on, and why.
struct ConsoleSize {
  int rows = kScreenRows;        ///< 25, 43 or 50
  int columns = kScreenColumns;  ///< 40 or 80
  /// The rows the picture asks for where --gw keeps 25 instead; else `rows`.
  int askedRows = kScreenRows;
  std::string rowsWhy;     ///< "--lines 50", "the SAUCE font IBM VGA50", "the usual"
  std::string columnsWhy;  ///< "--columns 40", "the SAUCE width 40", "the usual"
};

/// The console of a picture with `record` (absent with --no-sauce) under
/// `options`: --columns and --lines first, then the record's width of 40 and
/// its font names of 50 and 43 rows, else 80x25; --gw keeps 25 rows, which
/// GW-BASIC's text screen has at most.
ConsoleSize ConversionConsoleSize(const Options& options, const SauceRecord& record);

/// A note on the picture (named by the input) or the program (by the output).
struct ConversionNote {
  NoteKind kind;
  bool onProgram = false;  ///< names the output, not the input
  std::string text;        ///< the reason, after "muralix: NAME: "
};

/// What a conversion says besides its program.
struct ConversionResult {
  std::optional<RunFailure> failure;  ///< the run-time failure that ended it, if one did
  SauceRecord record;       ///< the record the header took; absent when none or --no-sauce
  FormatFound format;       ///< the input's format, and why
  /// The input is no picture: its first bytes are the signature of this
  /// kind (FormatNotArtKind), and nothing was converted or written. Only
  /// for an input with a name, where no --format names its format.
  std::string_view notArt;
  std::vector<ConversionNote> notes;  ///< for standard error, in order
  /// Why the options cannot hold this picture (a program that scrolls too
  /// large for its classic BASIC), for a usage error; nothing was written.
  std::string refused;
  ClassicState limits;      ///< what the writer counted of the classic limits
  ParallelRun parallel;     ///< what the threads did
};

/// The reason of an input refused as no picture, after its name: "is a PNG
/// image, not a picture (--format NAME converts it all the same)".
std::string ConversionNotArtText(std::string_view kind);

/// Converts `source` into `target` with the options of `conv`. Never throws
/// a RunFailure: it is returned, after the output that precedes it, with
/// both ends closed. The console is left as the conversion left it.
ConversionResult Convert(Conversion& conv, const ConversionSource& source,
                         const ConversionTarget& target);

/// What the program's header calls a picture of `format`, with its article:
/// "an ANSI art picture", "an XBin picture".
std::string_view ConvertPictureWords(InputFormat format);

/// The reason a run-time failure of the picture gives after its file's name:
/// where in the input it was raised and what stood there, as "byte 5:
/// Illegal function call (ESC[26;1H)"; the message alone when that is not
/// known (a read or write failure).
std::string ConversionFailureText(const RunFailure& failure);

/// Convert from memory into memory, the failure thrown (tests, benchmarks,
/// the fuzzer). The record at the end is read unless options.noSauce.
void ConvertMemory(Conversion& conv, std::string_view input, std::string& output);

/// ConvertMemory into the parts of a program that may be chained: the
/// first part, named `name`, into `parts[0]`, the others after it; `budget`
/// bytes a part, 0 for the form's own. The failure thrown.
void ConvertMemoryChained(Conversion& conv, std::string_view input, std::string_view name,
                          std::vector<std::string>& parts, std::size_t budget = 0);

/// ConvertMemory with the whole picture kept in `picture`.
void ConvertMemoryPicture(Conversion& conv, std::string_view input, std::string& output,
                          Picture& picture);

/// ConvertMemory over threads by `plan`; the console's cells are not the
/// picture's afterwards. Says what the threads did.
ParallelRun ConvertMemoryParallel(Conversion& conv, std::string_view input, std::string& output,
                                  const ParallelPlan& plan);

/// Makes `conv` (reset) ready to be fed a stream named `name` whose first
/// bytes are `head`: its format found from them as the conversion will find
/// it, with no record known yet, and its own palette in the header (a
/// preview of a stream on the live view).
void ConvertFeedBegin(Conversion& conv, std::string_view name, std::string_view head);

/// Feeds `bytes` to the decoder of the format ConvertFeedBegin found (the
/// interpreter for ANSI) as the byte loop would, nothing before or after
/// them. False once the input has ended: at a Ctrl-Z (where the format ends
/// there) or a code of its own that ends it.
bool ConvertFeed(Conversion& conv, std::string_view bytes);

/// The byte loop alone: feeds the attached input to the decoder of the
/// conversion's format (the interpreter for ANSI), then writes out the
/// pending text and ends the program (after WriteHeader).
void ConvertInput(Conversion& conv);
