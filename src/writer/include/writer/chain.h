// Chained programs: a classic program too large for its BASIC is written in
// parts, each within the budget of one program and ending with CHAIN to the
// next. CHAIN keeps the screen, the colour and the cursor, so the parts draw
// what one program would. This header holds the parts' names and what one
// part holds; the owner of the output opens the parts' files (ChainOutput),
// the writer only asks for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/options.h"
#include "writer/output.h"

/// Bytes of program text one --classic part holds at most: three quarters of
/// the 64 KB of code that QBasic 1.1 and QuickBASIC 4.5 take for one module,
/// the rest left for what their own form of the code adds to the text.
inline constexpr std::size_t kClassicPartMax = 49152;

/// Program bytes a picture's byte can make at most, in either classic form
/// and either packing (GW-BASIC's tokenized bytes for --gw, the text for
/// --classic): a byte joined as CHR$(n) takes 17 characters, a CR alone a
/// LOCATE of 9. The batch and the single-file command bound the parts a
/// picture can need with it; a test holds the writer to it.
inline constexpr std::size_t kChainBytesPerInput = 24;

/// Where the parts of a chained program go: given by the owner of the output
/// with the conversion's target, so the writer never opens a file.
struct ChainOutput {
  std::string name;  ///< the first part's file name, no folder: the others are named from it
  /// Ends the part being written (its last bytes still waiting in `out`)
  /// and attaches part `part` (2, 3, ...), the file `file` beside the first,
  /// to `out`. Throws a RunFailure when it cannot.
  void (*next)(void* context, OutState& out, std::size_t part, const std::string& file) = nullptr;
  void* context = nullptr;  ///< what `next` is given
  std::size_t budget = 0;   ///< bytes one part may hold; 0: its form's own (tests take less)
};

/// True when a program of these options may be chained: a form whose rules
/// (writer/form.h) give it a budget for a part, and a whole program rather
/// than a SUB, that draws the picture rather than scrolls it.
bool ChainPossible(const Options& options);

/// The budget of one part in `form`, its rules' partBudget: GW-BASIC's
/// tokenized bytes, or the text of a --classic part; 0 for a form never
/// written in parts.
std::size_t ChainBudget(ProgramForm form);

/// True when `name` is a DOS file name: one to eight characters, then
/// optionally a dot and one to three, each a letter, a digit or one of
/// ! # $ % & ' ( ) - @ ^ _ ` { } ~ (either case).
bool ChainIsDosName(std::string_view name);

/// The most parts a program can have: the first, and one for each number
/// from 1 to kChainPartsMost - 1, which name the others.
inline constexpr std::size_t kChainPartsMost = 15460;

/// The file name of part `part` (2, 3, ...) of the program `name` (its file
/// name, no folder): its stem with an extension of the part's own, so that
/// no part can have the name of another picture's program: .B01 for part 2
/// up to .B99, then .C00 to .Z99, then .000 to .9ZZ (digits and letters),
/// "" past the last. A DOS name gives DOS names in upper case (PICTURE.BAS:
/// PICTURE.B01, PICTURE.B02, ...); any other name keeps its stem whole and
/// its case, the extension in lower case when the program's has a lower-case
/// letter ("my picture.bas": "my picture.b01"). A number that would give the
/// program's own name, in any case, is passed over.
std::string ChainPartName(std::string_view name, std::size_t part);

/// The numbers of the parts, one at a time: the number after `number` (0
/// before the first) that gives a name of its own, and the name it gives
/// ("" past the last). ChainPartName walks them from the start.
std::size_t ChainNextNumber(std::string_view name, std::size_t number);
std::string ChainNumberedName(std::string_view name, std::size_t number);

/// The comment that is the second line of every part after the first:
/// "' It is part N of a program in parts: run NAME, which chains to the
/// others.", NAME the program's file name as program text may hold it.
std::string ChainPartLine(std::string_view program, std::size_t part);

/// True when `line` (a program's second line, with or without its line
/// number, without its line end) is ChainPartLine of `program` for some
/// part, the name in any case: a part of that program.
bool ChainIsPartLine(std::string_view line, std::string_view program);

/// The parts of one program a batch checks against the other pictures'
/// files before it converts anything; a program that takes more claims the
/// others as it writes them.
inline constexpr std::size_t kChainPartsChecked = 1000;

/// The most parts the program of a picture of `bytes` bytes can take with
/// these options, at most kChainPartsChecked: 1 when it cannot be chained.
/// A size a pack's listing makes up stays within that too.
std::size_t ChainPartsBound(const Options& options, std::uint64_t bytes);
