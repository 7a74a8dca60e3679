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
};

/// Reads the environment; sets TZ for libarchive when it is unset.
DriverEnvironment DriverReadEnvironment();

/// Today's date as MM-DD-YYYY: local time, or `epoch` (a count of seconds,
/// SOURCE_DATE_EPOCH) in UTC when it is one.
std::string DriverHeaderDate(const char* epoch);

/// The threads `wanted` (MURALIX_THREADS) asks for; 0 when it asks for none
/// or is no count.
std::size_t DriverWantedThreads(const char* wanted);
