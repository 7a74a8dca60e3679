// Run-time failures: one exception type carrying the message, and the report
// the entry point writes for it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

/// The classes of run-time failure, numbered like the BASIC errors they name.
enum class FailureCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kDeviceFault = 25,
  kBadFileMode = 54,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kInputPastEnd = 62,
  kPathFileAccessError = 75,
};

/// Where a failure was raised; shown as the first half of the code location.
enum class FailureSite : int {
  kCommon = 1,
  kConsole = 2,
  kWriter = 3,
  kInterpreter = 4,
  kDriver = 5,
  kFormats = 6,
};

/// Thrown where a run-time failure is found; caught once at the entry.
struct RunFailure : std::exception {
  FailureCode code;
  FailureSite site;
  int err = 0;  ///< the errno of a failed read or write; 0 for other failures
  /// Where in the input the picture raised it: the interpreter sets the
  /// offset in the text it was given, each reader of the input adds where
  /// that text began.
  bool located = false;
  std::int64_t at = 0;   ///< offset of the sequence or byte that raised it
  std::string input;     ///< that sequence (from its ESC) or byte, as it stands in the input
  /// What the message alone does not say: what of a picture's own header is
  /// missing, say, or that the failure came at the end of the input; or "".
  std::string detail;
  RunFailure(FailureCode c, FailureSite s, int e = 0) : code(c), site(s), err(e) {}
  const char* what() const noexcept override;
};

/// The fixed message text of a failure class, e.g. "Illegal function call".
const char* FailureMessage(FailureCode code);

/// Throws the run-time failure `code` raised at `site`.
[[noreturn]] void Fail(FailureCode code, FailureSite site);

/// Throws the failure class of a read or write error `err` (an errno value).
[[noreturn]] void FailIo(int err, FailureSite site);

/// The failure class of an errno value: the one place that maps them.
FailureCode FailureForErrno(int err);

/// The report written to standard output: CR LF, message, location, CR LF.
std::string FailureReport(const RunFailure& failure);
