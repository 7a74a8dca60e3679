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
  bool printFromPending = false;  ///< --gw: the pending text began with the console pending
  int printRow = 1;               ///< --gw: the console's row (1-25) where the pending text began
  bool printFirstIsCell = false;  ///< --gw: the pending text's first byte takes a cell
  std::size_t printWidth = 0;     ///< --gw: bytes 32-255 in the pending text (GW-BASIC's count)
  bool printNewline = false;      ///< --gw: the pending text holds CR or LF
};
