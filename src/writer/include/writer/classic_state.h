// The classic program forms' state and limits, apart from their routines
// (writer/classic.h) so that the writer's state can hold them.
#pragma once

#include <cstddef>

/// The longest line QBasic, QuickBASIC and GW-BASIC take: bytes with the
/// line's number and its CR LF.
inline constexpr std::size_t kClassicLineMax = 255;

/// Bytes of tokenized program GW-BASIC holds with room left to run it: its
/// data segment of 64 KB takes about 60,300 bytes of program on PC-BASIC,
/// and a PRINT of joined strings needs string space besides.
inline constexpr std::size_t kGwProgramMax = 59500;

/// The highest line number GW-BASIC takes.
inline constexpr std::size_t kGwLineNumberMax = 65529;

/// The part of a classic program being written: a program too large for its
/// BASIC is written in parts that chain to each other. `lines` and `gwBytes`
/// of ClassicState count the current part too.
struct ClassicPart {
  std::size_t bytes = 0;       ///< bytes of the part so far, CR LF included
  std::size_t number = 1;      ///< its number; more than 1 when the program is in parts
  std::size_t nameNumber = 0;  ///< the number in its file name (ChainNextNumber); 0 for the first
  std::size_t chainRoom = 0;   ///< bytes the budget keeps for its CHAIN; 0 = not yet known
  std::size_t near = 0;        ///< its bytes past which a statement is looked at closely
  std::size_t most = 0;        ///< the most bytes of its budget a finished part took
  std::size_t start = 0;       ///< the bytes of its budget its start took: it chains only past them
  bool ending = false;         ///< it is being ended: its CHAIN and the next part's start
};

/// The classic forms' state, and the limits the default form breaks.
struct ClassicState {
  std::size_t longestLine = 0;  ///< bytes of the longest line with CR LF (default: PRINT lines)
  /// Default form: a literal holds a byte that a classic BASIC cannot load
  /// inside one (NUL, CR or Ctrl-Z; see WriterIsUnloadable).
  bool unloadable = false;
  std::size_t lines = 0;        ///< classic forms: lines begun, the header's included
  std::size_t lineBytes = 0;    ///< classic forms: bytes of the current line, no CR LF yet
  bool lineOpen = false;        ///< classic forms: the current line holds a statement, no CR LF yet
  std::size_t gwBytes = 0;      ///< --gw: bytes GW-BASIC holds of the program so far
  bool gwOverflow = false;      ///< --gw: GW-BASIC may hold a wrap after column 80
  bool printFit = false;        ///< --gw: the console made a line end before the pending text
  bool printFromPending = false;  ///< the pending text began with the console pending
  int printRow = 1;               ///< the console's row (1-25) where the pending text began
  bool printFirstIsCell = false;  ///< --gw: the pending text's first byte takes a cell
  std::size_t printWidth = 0;     ///< --gw: bytes 32-255 in the pending text (GW-BASIC's count)
  bool printNewline = false;      ///< --gw: the pending text holds CR or LF
  ClassicPart part;               ///< classic forms: the part being written, of a program in parts
};
