// A player for generated programs: runs the statements the writer emits with
// a BASIC runtime's semantics on a console of its own, so a test can compare
// the picture the program draws with the one the converter drew.
//
// It knows only the statement forms the converter produces (comment and empty
// lines, COLOR, LOCATE, PRINT of literals joined by CHR$, CLS, KEY OFF, WIDTH,
// joined by ": ", on lines that may carry a number; right after the header
// the blink switch of the VGA attribute controller, QB64's _BLINK OFF and
// _TITLE, PALETTE and QB64's _PALETTECOLOR; CHAIN to the next part as a
// part's last statement; SUB ... END SUB) and what a small host program of
// a SUB needs ('$INCLUDE:, DECLARE SUB, CALL, SLEEP, END), and refuses
// anything else with a message naming the line and statement.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

/// The statements on one line of the program.
struct PlayedLine {
  int statements = 0;          ///< statements on the line
  std::size_t length = 0;      ///< their characters, separators left out
  std::size_t firstLength = 0; ///< the first statement's characters
  std::size_t bytes = 0;       ///< the whole line: its number and its CR LF included
  int number = -1;             ///< its line number, -1 for none
  int part = 0;                ///< the part of a chained program it belongs to, from 0
  bool chain = false;          ///< it ends with the CHAIN to the next part
  bool last = false;           ///< the last line of its part
  bool ended = false;          ///< it ends with CR LF
};

/// What a played program left behind.
struct PlayedProgram {
  ScreenState screen;  ///< the console after the last statement
  /// Cells last drawn (printed, cleared or blanked by a scroll) after the
  /// header while no COLOR statement had carried a foreground yet: the
  /// converter draws those in foreground 0 or 7, the program in 7.
  bool headerForeground[kScreenMaxRows][kScreenMaxColumns];
  bool blinkOff = false;    ///< blinking turned off: attribute bit 7 shows a bright background
  /// Given, not found: play each part after the first from COLOR 7, 0, as a
  /// runtime whose CHAIN kept no colour would.
  bool chainForgetsColour = false;
  std::string title;        ///< the window title _TITLE set; "" = none
  int egaPalette[16];       ///< PALETTE n, v: v for each attribute n; -1 where none was set
  int rgbPalette[16];       ///< _PALETTECOLOR n, &HFFrrggbb: 0xrrggbb; -1 where none was set
  int setupLines = 0;       ///< lines right after the header holding only setup statements
  int lines = 0;            ///< lines in the program
  int statements = 0;       ///< statements after the header
  int colorStatements = 0;  ///< COLOR statements after the header
  bool endsWithLineEnd = false;  ///< the last line ends with CR LF
  bool rawControl = false;       ///< a literal holds a byte 0-31 or 127 as it is
  std::vector<PlayedLine> shape;     ///< every line of every part, the header's included
  std::vector<std::string> parts;    ///< the names of the parts CHAIN went on to, in order
  std::map<std::string, int> calls;  ///< how often each SUB was called
};

/// The files a program names, a part that CHAIN goes on to or a file that
/// '$INCLUDE: takes in: true and its text in `text`, or false when there is
/// none of that name.
using PlayerFiles = std::function<bool(std::string_view name, std::string& text)>;

/// Files from a list of names and texts; a name is found in any case, as
/// DOS finds it.
PlayerFiles PlayerFileList(std::vector<std::pair<std::string, std::string>> files);

/// Number of lines the header takes; its last one is "COLOR 7, 0: CLS".
inline constexpr int kPlayerHeaderLines = 5;

/// Plays `program` on `played.screen` (reset first, left as the program
/// left it) and fills the rest of `played`, CHAIN and '$INCLUDE: reading
/// `files`. Returns "" when every statement was understood, or a message
/// naming the first one that was not.
std::string PlayProgram(std::string_view program, PlayedProgram& played,
                        const PlayerFiles& files = {});

/// What drives a program with control flow (the --scroll viewer, the waits
/// of --baud): the keys INKEY$ gives, one a call, and a clock.
struct FlowScript {
  std::vector<std::string> keys;  ///< INKEY$'s answers in order ("\0H" for Up); "" between
  /// Called when the program asks for a key after the key `index` (-1:
  /// before the first), and once more at its end, with the screen then.
  std::function<void(int index, const ScreenState& screen)> onAsk;
  double clockStart = 0;     ///< TIMER at the start, seconds after midnight
  double clockStep = 0.001;  ///< seconds the clock moves on at each read of TIMER
  double timerTick = 0;      ///< TIMER's resolution in seconds; 0: exact
  std::size_t maxSteps = 400000000;  ///< statements carried out before it counts as hung
};

/// What a program with control flow left behind.
struct FlowPlayed {
  ScreenState screen;       ///< the console at its end
  bool blinkOff = false;    ///< blinking turned off (the VGA switch or _BLINK OFF)
  int egaPalette[16];       ///< as in PlayedProgram
  int rgbPalette[16];       ///< as in PlayedProgram
  double delayed = 0;       ///< seconds of _DELAY
  double elapsed = 0;       ///< seconds the clock moved on, _DELAY included
  int delays = 0;           ///< _DELAY statements carried out
  std::size_t keysTaken = 0;  ///< keys INKEY$ gave
  std::size_t steps = 0;    ///< statements carried out
};

/// Plays a program with BASIC's control flow: numbered or labelled lines,
/// integer (%) and string ($) variables, DIM, DATA/READ, FOR/NEXT,
/// WHILE/WEND, IF ... THEN ... ELSE on one line, GOTO, GOSUB/RETURN, END;
/// the expressions and functions the converter's programs use (CHR$, ASC,
/// MID$, LEN, STRING$, SPACE$, INKEY$, TIMER, INP); COLOR, LOCATE, PRINT,
/// CLS, KEY OFF, OUT, _BLINK OFF, _TITLE, PALETTE, _PALETTECOLOR and
/// _DELAY. Returns "" when it ran to its end, or what stopped it.
std::string PlayFlow(std::string_view program, const FlowScript& script, FlowPlayed& played);
