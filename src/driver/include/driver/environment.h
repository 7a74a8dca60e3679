// The environment of a run, read once, here at the edge: no library reads
// it, and the tests give the values instead.
#pragma once

#include <cstddef>
#include <string>

/// What the environment says.
struct DriverEnvironment {
  const char* sourceDateEpoch = nullptr;  ///< SOURCE_DATE_EPOCH: the header's date, in UTC
  const char* threads = nullptr;          ///< MURALIX_THREADS: the threads to use
  bool truecolor = false;                 ///< COLORTERM asks for 24-bit colour
  bool dumbTerminal = false;              ///< TERM=dumb: a terminal that takes no escape codes
  bool utf8 = false;  ///< the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8
};

/// Reads the environment; sets TZ for libarchive when it is unset.
DriverEnvironment DriverReadEnvironment();

/// Today's date as MM-DD-YYYY: local time, or `epoch` (a count of seconds,
/// SOURCE_DATE_EPOCH) in UTC when it is one whose year has four digits. An
/// `epoch` set to anything else puts the message that says so, a line, in
/// `warning` (when given); an empty one counts as unset.
std::string DriverHeaderDate(const char* epoch, std::string* warning = nullptr);

/// Whether a locale name (the first of LC_ALL, LC_CTYPE, LANG that is set
/// and not empty) names UTF-8, as "en_US.UTF-8" or "C.utf8" do.
bool DriverLocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

/// The threads `wanted` (MURALIX_THREADS) asks for; 0 when it is unset or
/// empty, or no count from 1 up, which puts the message that says so, a
/// line, in `warning` (when given).
std::size_t DriverWantedThreads(const char* wanted, std::string* warning = nullptr);
