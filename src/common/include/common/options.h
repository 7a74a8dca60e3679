// The options of a conversion: what the command line and the environment ask
// for, read once by the driver, set before a conversion starts and copied
// whole by assignment. Nothing here changes while a conversion runs, so the
// conversions over threads share them and the state key leaves them out.
#pragma once

#include <cstddef>
#include <string>

/// The form of the generated program.
enum class ProgramForm {
  kDefault,  ///< QBasic-compatible BASICs of today: lines as long as the picture makes them
  kClassic,  ///< QBasic 1.1 and QuickBASIC 4.5: lines within 255 bytes, controls joined
  kGw,       ///< GW-BASIC, BASICA and PC-BASIC: kClassic with numbered lines
};

/// The input's format: found from the file by default, or named with --format.
enum class InputFormat {
  kAuto,     ///< found from the SAUCE record, the first bytes, the name and the codes
  kAnsi,     ///< ANSI art or plain text
  kCtrlA,    ///< Synchronet Ctrl-A codes
  kPcboard,  ///< PCBoard @X codes
  kWildcat,  ///< Wildcat! @XY@ codes
  kPipe,     ///< Renegade and Mystic pipe codes |00-|31
  kAvatar,   ///< Avatar (AVT/0 and the common AVT/0+ codes)
  kBin,      ///< BinaryText: character and attribute pairs, no header
  kXbin,     ///< XBin: a header, an optional palette and font, cells
};

/// Everything a conversion is asked to do besides its input and output.
struct Options {
  bool allowMultiple = true;  ///< pack statements into lines; false (/L): one per line
  bool allowColor = true;     ///< write COLOR statements; false (/B): leave them out
  ProgramForm form = ProgramForm::kDefault;  ///< the program's form
  bool qb64 = false;      ///< QB64's own forms (_BLINK OFF, _TITLE ...) where the form has them
  int ice = 0;            ///< iCE colours: -1 never, 0 as the SAUCE record says, 1 always
  bool noSauce = false;   ///< the SAUCE record is not read
  std::string date = "01-01-1970";  ///< the header's date, MM-DD-YYYY
  std::size_t threads = 1;          ///< threads a large input may be converted on, at least 1
  InputFormat format = InputFormat::kAuto;  ///< the input's format; kAuto: found from the file
  int width = 0;  ///< a BinaryText picture's columns (--width); 0: its SAUCE record's, else guessed
  /// The picture as one SUB of this name, for the user's own program; ""
  /// for a whole program. Never with kGw.
  std::string subName;
  bool png = false;     ///< --png: a PNG of the whole picture beside the program
  std::string pngFile;  ///< --png=FILE: its name; "": the program's with .png
  int pngColumns = 8;   ///< --png-columns: dots a character cell is wide, 8 or 9
  /// Threads an image of the picture may be compressed on, its own
  /// included; 0: `threads`. A batch, whose workers take most processors,
  /// leaves it the rest.
  std::size_t imageThreads = 0;
  /// A program that holds every row of the picture and lets its viewer
  /// scroll through them, instead of the one that draws it (src/scroll/).
  bool scroll = false;
  /// The drawing paced at this many bits a second of the input (a tenth as
  /// many bytes), 300-115200; 0: as fast as the BASIC draws.
  int baud = 0;
  /// The console's size (--columns 40|80, --lines 25|43|50); 0: as the
  /// picture's SAUCE record says, else 80 columns and 25 lines.
  int columns = 0;
  int lines = 0;
};
