#include "driver/environment.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "view/codes.h"

DriverEnvironment DriverReadEnvironment() {
  DriverEnvironment env;
  env.sourceDateEpoch = std::getenv("SOURCE_DATE_EPOCH");
  env.threads = std::getenv("MURALIX_THREADS");
  env.truecolor = TermWantsTruecolor(std::getenv("COLORTERM"));
  const char* term = std::getenv("TERM");
  env.dumbTerminal = term != nullptr && std::string_view(term) == "dumb";
  // libarchive turns the time of every ZIP entry it passes with mktime,
  // which, while TZ is unset, reads /etc/localtime again each time under a
  // lock of the process: with TZ naming that same file (the same zone) it is
  // read once. Each thread of a batch passes every entry of a pack.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  env.utf8 = DriverLocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return env;
}

bool DriverLocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = nullptr;
  for (const char* set : {lcAll, lcCtype, lang}) {
    if (set != nullptr && *set != '\0') {
      name = set;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string lower;
  for (const char* p = name; *p != '\0'; ++p) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string DriverHeaderDate(const char* epoch) {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  bool utc = false;
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && *epoch >= '0' && *epoch <= '9') {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    }
  }
  const bool ok = utc ? ::gmtime_r(&now, &parts) != nullptr : ::localtime_r(&now, &parts) != nullptr;
  char text[32] = "01-01-1970";
  if (ok) {
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_year + 1900);
  }
  return text;
}

std::size_t DriverWantedThreads(const char* wanted) {
  if (wanted == nullptr || *wanted == '\0') return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(wanted, &end, 10);
  return *end == '\0' ? n : 0;
}

