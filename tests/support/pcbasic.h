// PC-BASIC, the maintained GW-BASIC runtime, as a test dependency: runs a
// program with numbered lines headless and reads back the screen it left.
//
// The program (its last part, when it is chained) gets an epilogue (lines 65000 on) that reads
// CSRLIN and POS(0) first and then writes every cell's character and attribute to a file, so
// nothing the epilogue does reaches the screen before it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"

/// The screen a program left on PC-BASIC.
struct PcBasicScreen {
  /// Set before the run: the columns the program's screen has at its end
  /// (40 after WIDTH 40), which the epilogue reads; 25 rows always.
  int columns = kScreenColumns;
  std::uint8_t chars[kScreenRows][kScreenColumns] = {};  ///< SCREEN(r, c)
  std::uint8_t attrs[kScreenRows][kScreenColumns] = {};  ///< SCREEN(r, c, 1)
  int row = 0;                                           ///< CSRLIN at the end of the program
  int col = 0;                                           ///< POS(0) at the end of the program
};

/// "" when PC-BASIC can be run here, else why not (for a skip message).
/// MURALIX_PCBASIC names the command when it is not `pcbasic` on the PATH.
std::string PcBasicMissing();

/// Runs `program` (numbered lines, each ended by CR LF) with the epilogue, in
/// a scratch folder that also holds PC-BASIC's settings, standard input an
/// empty pipe held open. Returns "" and fills `screen`, or the reason the
/// program did not run to its end: the runtime's own message (such as
/// "Line buffer overflow" or "Out of memory"), a timeout or a failed start.
std::string PcBasicRun(std::string_view program, PcBasicScreen& screen);

/// A file of a program in parts: its name, as CHAIN names it, and its text.
using PcBasicFile = std::pair<std::string, std::string>;

/// PcBasicRun of a program in parts, all of them in the one scratch folder
/// under their names: the first is run, and the epilogue follows the last,
/// so the screen is read once the chain has run through.
std::string PcBasicRunParts(const std::vector<PcBasicFile>& parts, PcBasicScreen& screen);

/// PcBasicRunParts with `keys` in the keyboard buffer from the start, as
/// pcbasic's --keys takes them ("\0H" for Up, "\x1b" for Esc).
std::string PcBasicRunKeys(const std::vector<PcBasicFile>& parts, const std::string& keys,
                           PcBasicScreen& screen);

/// Where `screen` and the console differ, "" when they agree: every cell's
/// character; the attribute of every cell that shows a glyph, and of blank
/// cells the background only (PC-BASIC clears in foreground 7); the cursor as
/// CSRLIN and POS(0) report it, within the console's columns. Cells marked
/// in `ignoreForeground` (may be null) may differ in their foreground.
std::string PcBasicCompare(const PcBasicScreen& screen, const ScreenState& console,
                           const bool (*ignoreForeground)[kScreenColumns]);
