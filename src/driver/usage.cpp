#include "driver/usage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "common/printer.h"
#include "common/version.h"
#include "console/console.h"
#include "driver/status.h"
#include "formats/format_table.h"
#include "view/codes.h"
#include "view/tty.h"

namespace {

constexpr int kBannerWidth = 51;

// Where the rows go besides the console, and the colours the terminal has.
struct UsageTarget {
  std::string* text = nullptr;  ///< terminal or plain text, or none
  bool colored = false;         ///< SGR colours and CR LF, else plain lines
  bool truecolor = false;       ///< 24-bit palette
  int fg = -1;                  ///< the terminal's colours so far; -1 = its default
  int bg = -1;
  bool blink = false;
};

std::string UsagePadded(std::string_view text) {
  std::string padded(kBannerWidth, ' ');
  padded.replace(0, std::min(text.size(), padded.size()), text.substr(0, kBannerWidth));
  return padded;
}

void UsagePrint(ScreenState& screen, UsageTarget& to, std::string_view text) {
  ScreenPrint(screen, text);
  if (to.text == nullptr) return;
  if (to.colored) TermAppendColor(*to.text, to.fg, to.bg, to.blink, screen.attr, false, to.truecolor);
  *to.text += text;
}

// A line end on the terminal comes in the console's background, so that a
// row that scrolls in there is blank in it as on the console; the first one
// keeps the colours the terminal had.
void UsageLineEnd(ScreenState& screen, UsageTarget& to, bool first = false) {
  ScreenPrintLine(screen, "");
  if (to.text == nullptr) return;
  if (!to.colored) {
    *to.text += '\n';
    return;
  }
  if (!first) TermAppendColor(*to.text, to.fg, to.bg, to.blink, screen.attr, true, to.truecolor);
  *to.text += "\r\n";
}

}  // namespace

void DrawUsage(ScreenState& screen, std::string* text, bool colored, bool truecolor) {
  UsageTarget to;
  to.text = text;
  to.colored = colored;
  to.truecolor = colored && truecolor;
  std::string title = " MURALIX Converter v";
  title += kVersion;
  constexpr std::string_view kOptions[] = {
      " inputfile  - ANSI file to read ",
      " outputfile - BASIC program to generate ",
      " /L         - disallows multiple commands per line ",
      " /B         - disallows COLOR commands ",
  };
  // The options in the GNU manner, after the screen's first rows.
  constexpr std::string_view kMoreOptions[] = {
      " -f, --force   - replaces an output file this converter did not write ",
      " -q, --quiet   - shows no picture and no notes ",
      " -h, --help    - shows every option ",
      " -V, --version - shows the version ",
      " -             - standard input as inputfile, standard output as outputfile ",
      " --            - ends the options: every later word is a name ",
      " -o DIR        - converts files, folders, .zip packs into DIR (--all) ",
      " EXAMPLES: ",
      " muralix -f -q art.ans old.bas ",
      " cat art.ans | muralix - - > art.bas ",
      " muralix -o out art/ pack.zip /L ",
  };

  UsageLineEnd(screen, to, true);
  ScreenColor(screen, 15, 1);
  UsagePrint(screen, to, UsagePadded(title));
  ScreenColor(screen, kScreenKeep, 0);
  UsageLineEnd(screen, to);
  ScreenColor(screen, kScreenKeep, 3);
  UsagePrint(screen, to, UsagePadded(" ANSI art to BASIC program converter"));
  ScreenColor(screen, kScreenKeep, 0);
  UsageLineEnd(screen, to);
  UsageLineEnd(screen, to);
  UsagePrint(screen, to, " USAGE: MURALIX inputfile outputfile [/L] ");
  UsagePrint(screen, to, "[/B] ");
  ScreenColor(screen, 11, kScreenKeep);
  UsageLineEnd(screen, to);
  UsageLineEnd(screen, to);
  for (std::string_view option : kOptions) {
    UsagePrint(screen, to, option);
    UsageLineEnd(screen, to);
  }
  UsageLineEnd(screen, to);
  for (std::string_view option : kMoreOptions) {
    UsagePrint(screen, to, option);
    UsageLineEnd(screen, to);
  }
  UsageLineEnd(screen, to);
}

std::string HelpText() {
  std::string text = "MURALIX v";
  text += kVersion;
  text += " converts an ANSI art picture into a BASIC program that redraws it;\nBBS art in ";
  text += FormatKindList();
  text += R"( too.

Usage: muralix [OPTION]... INPUT OUTPUT [/L] [/B]
  or:  muralix [OPTION]... -o DIR INPUT... [/L] [/B]
  or:  muralix --info FILE...

INPUT is the picture, OUTPUT the program to write; "-" is standard input as
INPUT and standard output as OUTPUT. With -o, each INPUT is a file, a folder
or a .zip pack, and the programs go into DIR.

  /L                   one statement per line instead of several joined by ": "
  /B                   no COLOR statements for the picture's colours
  -o, --output-dir=DIR convert every INPUT into the folder DIR, made when missing
      --all            with -o: every file of folders and packs, not only art
  -f, --force          replace an OUTPUT that this converter did not write
  -q, --quiet          draw no picture on the terminal and give no notes
      --classic        a program for QBasic 1.1 and QuickBASIC 4.5
      --gw             a program for GW-BASIC, BASICA and PC-BASIC (both forms
                       write a program too large for its BASIC in parts that
                       CHAIN to each other)
      --sub=NAME       the picture as one SUB NAME for a QB64 or QBasic program
                       of your own (with -o, --sub alone: each named from its file)
      --qb64           QB64's own forms for iCE colours and the title (not with
                       --classic or --gw)
      --scroll         a program that holds every row of the picture and shows
                       them a screen at a time: Up/Down, PgUp/PgDn, Home/End
                       scroll, Esc or Q ends (in one program: a --classic or
                       --gw picture too large for that is refused)
      --baud=N         draw the picture no faster than N bits a second of the
                       input, 300 to 115200, as over a modem; a key skips ahead
      --columns=N      draw on a console of 40 or 80 columns (else 40 where the
                       SAUCE width is 40, else 80); 40: the program starts WIDTH 40
      --lines=N        draw on 25, 43 or 50 rows (else 50 or 43 where the SAUCE
                       font is IBM VGA50 or IBM EGA43, else 25); the program
                       starts WIDTH 80, N (--gw keeps 25 rows and says so)
      --ice            bright backgrounds (iCE colours), whatever SAUCE says
      --no-ice         blinking, whatever SAUCE says
      --no-sauce       ignore the picture's SAUCE record
      --format=NAME    read INPUT as the format NAME, not the one found from the
                       file; --format list names them
      --width=N        a BinaryText picture's width in columns (else as its
                       SAUCE record says, else guessed from its cells)
      --info           show the SAUCE record, the format and the console's size
                       of each FILE and convert nothing
      --png[=FILE]     also a PNG of the whole picture, in the VGA font and
                       colours (default: the program's name with .png; with
                       INPUT alone, only the PNG, beside INPUT; with -o, each
                       NAME.png beside NAME.bas)
      --png-columns=N  8 or 9 dots a character cell is wide (9: as VGA text)
      --gallery        with -o: the PNGs and DIR/index.html, a page of them all
  -h, --help           show this help and exit
  -V, --version        show the version and exit
      --               end the options: every later word is a name

Examples:
  muralix logo.ans logo.bas              convert one picture
  muralix --gw logo.ans LOGO.BAS         a program GW-BASIC loads
  muralix --sub TITLE t.ans TITLE.BAS    a SUB for a program of your own
  muralix --scroll tall.ans tall.bas     the whole of a tall picture, scrolled
  muralix --baud 2400 a.ans a.bas        drawn at a 2400 bps modem's pace
  cat logo.ans | muralix - - > logo.bas  a filter
  muralix -o out art/ pack.zip /L        a folder and a pack into out/
  muralix --png logo.ans logo.bas        the program and logo.png
  muralix -o out --gallery pack.zip      programs, PNGs and out/index.html
  muralix --info *.ans                   who made them, how wide, iCE or not
  muralix menu.msg menu.bas              Synchronet Ctrl-A codes, found by them
  muralix --width 80 logo.bin logo.bas   BinaryText of 80 columns

Exit status:
  0  converted, or help, version or the usage screen shown
  1  an input or output could not be opened, or an input shrank while it was
     read; with -o, an item failed
  2  a run-time failure ended the conversion, or the command line is wrong

Environment: SOURCE_DATE_EPOCH sets the header's date (UTC); MURALIX_THREADS
the threads to use; COLORTERM=truecolor a 24-bit palette on the terminal (an
XBin's own where it brings one).
Run muralix without arguments for the 80x25 usage screen.
)";
  return text;
}

int ShowHelp() {
  PrintOut(HelpText());
  return kExitConverted;
}

int ShowUsage(ScreenState& screen, bool live, bool truecolor) {
  std::string text;
  DrawUsage(screen, &text, live, truecolor);
  // Colours stay on the terminal through the pause, as on the console; a
  // signal meanwhile resets them.
  if (live) {
    TermGuard();
    PrintOutTinted(text);
  } else {
    PrintOut(text);
  }
  // Nobody reads a pipe's screen a second long.
  if (::isatty(STDOUT_FILENO) == 1) ScreenPause(1, live);
  if (live) PrintUntint();
  return kExitConverted;
}

void ScreenPause(int seconds, bool live) {
  // 18 ticks of the 18.2 Hz clock make a second: about 989 ms.
  const long micros = static_cast<long>(seconds) * 18L * 10000000L / 182L;
  // A key is only looked for on a terminal that shows the screen.
  if (live && TermKeysRaw()) {
    TermWaitKey((micros + 500) / 1000);
    TermKeysRestore();
    return;
  }
  struct timespec wait {micros / 1000000L, (micros % 1000000L) * 1000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
