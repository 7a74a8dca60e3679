#include "driver/environment.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

#include "files/files.h"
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

namespace {

// The last second whose date has a year of four digits, 9999-12-31 23:59:59 UTC.
constexpr long long kLastEpoch = 253402300799LL;

// The whole number `text` holds, digits only, when it is at most `most`; -1
// otherwise.
long long DriverNumber(const char* text, long long most) {
  long long n = 0;
  if (*text == '\0') return -1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || n > (most - (*p - '0')) / 10) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// "muralix: NAME=VALUE: reason", the value outside data, escaped as a name.
std::string DriverEnvironmentWarning(std::string_view name, const char* value,
                                     std::string_view reason) {
  std::string shown(name);
  shown += '=';
  shown += value;
  return FileMessage(shown, reason);
}

}  // namespace

std::string DriverHeaderDate(const char* epoch, std::string* warning) {
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  bool utc = false;
  if (epoch != nullptr && *epoch != '\0') {
    const long long seconds = DriverNumber(epoch, kLastEpoch);
    if (seconds >= 0) {
      now = static_cast<std::time_t>(seconds);
      utc = true;
    } else if (warning != nullptr) {
      *warning = DriverEnvironmentWarning(
          "SOURCE_DATE_EPOCH", epoch,
          "not a count of seconds from 0 to " + std::to_string(kLastEpoch) +
              "; the header takes today's date, in local time");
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

std::size_t DriverWantedThreads(const char* wanted, std::string* warning) {
  if (wanted == nullptr || *wanted == '\0') return 0;
  // More threads than processors are as many as there are: no bound but
  // the number's own.
  const long long n = DriverNumber(wanted, std::numeric_limits<int>::max());
  if (n >= 1) return static_cast<std::size_t>(n);
  if (warning != nullptr) {
    *warning = DriverEnvironmentWarning(
        "MURALIX_THREADS", wanted,
        "not a number of threads from 1 up; one thread per processor idle at the start is used, "
        "as without it");
  }
  return 0;
}
