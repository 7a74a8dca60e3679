// The command line: options in the GNU manner anywhere among the arguments,
// the DOS-style switch words /L and /B, and the file names, read into one
// plain struct. Reading it writes nothing; a word shaped like a switch word
// is looked up in the root folder to tell it from a path.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"

/// Everything the arguments ask for. Nothing here has been acted on.
struct CommandLine {
  bool usage = false;     ///< an empty or blank argument list: the usage screen
  bool help = false;      ///< -h/--help: every option, the examples and the exit statuses
  bool version = false;   ///< -V/--version: the version line
  bool force = false;     ///< -f/--force: replace any regular output file
  bool quiet = false;     ///< -q/--quiet: no live picture and no notes
  bool all = false;       ///< --all: every file of a folder, not only art files
  bool noSauce = false;   ///< --no-sauce: the SAUCE record is not read
  bool qb64 = false;      ///< --qb64: program forms for QB64
  bool info = false;      ///< --info: show the SAUCE record, convert nothing
  bool classic = false;   ///< --classic: a program with line numbers
  bool gw = false;        ///< --gw: a program for GW-BASIC
  int ice = 0;            ///< -1 --no-ice, 0 as the SAUCE record says, 1 --ice (last one wins)
  std::string outputDir;  ///< -o/--output-dir DIR; empty: one input into one output
  InputFormat format = InputFormat::kAuto;  ///< --format NAME; kAuto: found from each input
  bool formatList = false;  ///< --format list: the formats, nothing converted
  int width = 0;            ///< --width N: a BinaryText picture's columns; 0: not given
  bool scroll = false;      ///< --scroll: a program that holds every row and scrolls them
  int baud = 0;             ///< --baud N: the drawing paced at N bits a second; 0: not given
  int columns = 0;          ///< --columns 40|80: the console's columns; 0: not given
  int lines = 0;            ///< --lines 25|43|50: the console's rows; 0: not given
  bool sub = false;       ///< --sub: the picture as one SUB of the user's program
  std::string subName;    ///< --sub NAME: its name; with -o DIR none (each from its file's)
  bool png = false;       ///< --png[=FILE] (or --gallery): a PNG of the whole picture
  std::string pngFile;    ///< --png=FILE: its name; empty: the program's with .png
  int pngColumns = 8;     ///< --png-columns 8|9: dots a character cell is wide
  bool gallery = false;   ///< --gallery: with -o DIR, DIR/index.html of every picture
  std::vector<std::string> names;  ///< the file names in order, as typed; "-" included
  bool allowMultiple = true;       ///< no "/L" in the switch words: statements packed into lines
  bool allowColor = true;          ///< no "/B" in the switch words: COLOR statements written
  std::string error;               ///< a usage error's whole message line, no line end; empty: none
};

/// Reads `args` (without the program's name). --help and --version win over
/// every other word, a usage error included. --sub takes the next word as
/// the SUB's name, except with -o DIR, where each SUB is named from its
/// picture's file name; --sub=NAME names it in either case.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

/// The program form the line asks for: --gw is --classic and more, so with
/// both the program is for GW-BASIC.
ProgramForm CommandLineForm(const CommandLine& line);

/// True when `arg` is a switch word: one or more parts, each "/" and then L
/// or B in either case and letters only ("/L", "/b", "/LIST", "/LB", "/L/B"),
/// whose first part names nothing in the root folder (so "/lib" and
/// "/bin/ls" are paths where the root holds them). Any other word beginning
/// with "/" is a path.
bool IsSwitchWord(const std::string& arg);
