#include "driver/usage.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "common/fd_write.h"
#include "console/console.h"
#include "console/terminal.h"
#include "driver/run.h"

namespace {

constexpr int kBannerWidth = 51;

// Where the rows go besides the console, and the colours the terminal has.
struct UsageTarget {
  std::string* text = nullptr;  ///< terminal or plain text, or none
  bool colored = false;         ///< SGR colours and CR LF, else plain lines
  bool truecolor = false;       ///< 24-bit palette
  int fg = -1;                  ///< the terminal's colours so far; -1 = its default
  int bg = -1;
  int blink = 0;
};

std::string UsagePadded(std::string text) {
  text.resize(kBannerWidth, ' ');
  return text;
}

void UsagePrint(UsageTarget& to, std::string_view text) {
  ScreenPrint(text);
  if (to.text == nullptr) return;
  if (to.colored) TermAppendColor(*to.text, to.fg, to.bg, to.blink, screen.attr, false, to.truecolor);
  *to.text += text;
}

// A line end on the terminal comes in the console's background, so that a
// row that scrolls in there is blank in it as on the console; the first one
// keeps the colours the terminal had.
void UsageLineEnd(UsageTarget& to, bool first = false) {
  ScreenPrintLine("");
  if (to.text == nullptr) return;
  if (!to.colored) {
    *to.text += '\n';
    return;
  }
  if (!first) TermAppendColor(*to.text, to.fg, to.bg, to.blink, screen.attr, true, to.truecolor);
  *to.text += "\r\n";
}

}  // namespace

void DrawUsage(std::string* text, bool colored) {
  UsageTarget to;
  to.text = text;
  to.colored = colored;
  to.truecolor = colored && TermWantsTruecolor();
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
      "",
      " EXAMPLES: ",
      " muralix -f -q art.ans old.bas ",
      " cat art.ans | muralix - - > art.bas ",
      " muralix -- -odd.ans odd.bas /L ",
  };

  UsageLineEnd(to, true);
  ScreenColor(15, 1);
  UsagePrint(to, UsagePadded(title));
  ScreenColor(kScreenKeep, 0);
  UsageLineEnd(to);
  ScreenColor(kScreenKeep, 3);
  UsagePrint(to, UsagePadded(" ANSI art to BASIC program converter"));
  ScreenColor(kScreenKeep, 0);
  UsageLineEnd(to);
  UsageLineEnd(to);
  UsagePrint(to, " USAGE: MURALIX inputfile outputfile [/L] ");
  UsagePrint(to, "[/B] ");
  ScreenColor(11, kScreenKeep);
  UsageLineEnd(to);
  UsageLineEnd(to);
  for (std::string_view option : kOptions) {
    UsagePrint(to, option);
    UsageLineEnd(to);
  }
  UsageLineEnd(to);
  for (std::string_view option : kMoreOptions) {
    UsagePrint(to, option);
    UsageLineEnd(to);
  }
  UsageLineEnd(to);
}

int ShowUsage() {
  std::string text;
  DrawUsage(&text, driver.live);
  // Colours stay on the terminal through the pause, as on the console; a
  // signal meanwhile resets them.
  if (driver.live) TermTinted(true);
  FdWriteAll(STDOUT_FILENO, text);
  // Nobody reads a pipe's screen a second long.
  if (::isatty(STDOUT_FILENO) == 1) ScreenPause(1);
  if (driver.live) {
    FdWriteAll(STDOUT_FILENO, "\033[0m");
    TermTinted(false);
  }
  return kExitConverted;
}

void ScreenPause(int seconds) {
  // 18 ticks of the 18.2 Hz clock make a second: about 989 ms.
  const long micros = static_cast<long>(seconds) * 18L * 10000000L / 182L;
  // A key is only looked for on a terminal that shows the screen.
  if (driver.live && TermKeysRaw()) {
    TermWaitKey((micros + 500) / 1000);
    TermKeysRestore();
    return;
  }
  struct timespec wait {micros / 1000000L, (micros % 1000000L) * 1000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
