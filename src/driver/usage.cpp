#include "driver/usage.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "common/fd_write.h"
#include "common/version.h"
#include "console/console.h"
#include "driver/status.h"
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
      " -h, --help    - shows this screen ",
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

int ShowUsage(ScreenState& screen, bool live, bool truecolor) {
  std::string text;
  DrawUsage(screen, &text, live, truecolor);
  // Colours stay on the terminal through the pause, as on the console; a
  // signal meanwhile resets them.
  if (live) TermTinted(true);
  FdWriteAll(STDOUT_FILENO, text);
  // Nobody reads a pipe's screen a second long.
  if (::isatty(STDOUT_FILENO) == 1) ScreenPause(1, live);
  if (live) {
    FdWriteAll(STDOUT_FILENO, "\033[0m");
    TermTinted(false);
  }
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
