#include "driver/usage.h"

#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/run.h"

namespace {

constexpr int kBannerWidth = 51;

std::string UsagePadded(std::string text) {
  text.resize(kBannerWidth, ' ');
  return text;
}

// Without a terminal the screen goes out as its plain text lines.
void UsagePlain(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int ShowUsage() {
  std::string title = " MURALIX Converter v";
  title += kVersion;
  title = UsagePadded(title);
  const std::string banner = UsagePadded(" ANSI art to BASIC program converter");
  constexpr std::string_view kUsage1 = " USAGE: MURALIX inputfile outputfile [/L] ";
  constexpr std::string_view kUsage2 = "[/B] ";
  constexpr std::string_view kOptions[] = {
      " inputfile  - ANSI file to read ",
      " outputfile - BASIC program to generate ",
      " /L         - disallows multiple commands per line ",
      " /B         - disallows COLOR commands ",
  };

  ScreenPrintLine("");
  ScreenColor(15, 1);
  ScreenPrint(title);
  ScreenColor(kScreenKeep, 0);
  ScreenPrintLine("");
  ScreenColor(kScreenKeep, 3);
  ScreenPrint(banner);
  ScreenColor(kScreenKeep, 0);
  ScreenPrintLine("");
  ScreenPrintLine("");
  ScreenPrint(kUsage1);
  ScreenPrint(kUsage2);
  ScreenColor(11, kScreenKeep);
  ScreenPrintLine("");
  ScreenPrintLine("");
  for (std::string_view option : kOptions) ScreenPrintLine(option);
  ScreenPrintLine("");

  if (!driver.live) {
    std::string plain = "\n" + title + "\n" + banner + "\n\n";
    plain += kUsage1;
    plain += kUsage2;
    plain += "\n\n";
    for (std::string_view option : kOptions) {
      plain += option;
      plain += "\n";
    }
    plain += "\n";
    UsagePlain(plain);
  }
  ScreenPause(1);
  return kExitConverted;
}

void ScreenPause(int seconds) {
  // 18 ticks of the 18.2 Hz clock make a second.
  const long nanos = static_cast<long>(seconds) * 18L * 1000000000L * 10L / 182L;
  struct timespec wait {nanos / 1000000000L, nanos % 1000000000L};
  while (::nanosleep(&wait, &wait) != 0) {
  }
}
