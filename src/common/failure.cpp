#include "common/failure.h"

#include <cerrno>
#include <cstdio>

const char* FailureMessage(FailureCode code) {
  switch (code) {
    case FailureCode::kIllegalFunctionCall: return "Illegal function call";
    case FailureCode::kOverflow: return "Overflow";
    case FailureCode::kTypeMismatch: return "Type mismatch";
    case FailureCode::kOutOfStringSpace: return "Out of string space";
    case FailureCode::kDeviceFault: return "Device fault";
    case FailureCode::kBadFileMode: return "Bad file mode";
    case FailureCode::kDeviceIoError: return "Device I/O error";
    case FailureCode::kDiskFull: return "Disk full";
    case FailureCode::kInputPastEnd: return "Input past end";
    case FailureCode::kDeviceUnavailable: return "Device unavailable";
    case FailureCode::kPermissionDenied: return "Permission denied";
    case FailureCode::kDiskNotReady: return "Disk not ready";
    case FailureCode::kDiskMediaError: return "Disk-media error";
    case FailureCode::kPathFileAccessError: return "Path/File access error";
  }
  return "Device I/O error";
}

const char* RunFailure::what() const noexcept { return FailureMessage(code); }

void Fail(FailureCode code, FailureSite site) { throw RunFailure(code, site); }

FailureCode FailureForErrno(int err) {
  switch (err) {
    // The disk took fewer bytes than were written.
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return FailureCode::kDiskFull;
    // Write protection, refused access and locks held by others.
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return FailureCode::kPermissionDenied;
    // Removable medium missing.
    case ENOMEDIUM:
      return FailureCode::kDiskNotReady;
    case EMEDIUMTYPE:
    case EBADMSG:
      return FailureCode::kDiskMediaError;
    // The reader went away (a closed pipe) or the device failed a write.
    case EPIPE:
    case ECONNRESET:
      return FailureCode::kDeviceFault;
    case ENXIO:
    case ENODEV:
    case ENOENT:
    case ESTALE:
      return FailureCode::kDeviceUnavailable;
    // Refused by the file system for a reason of its own.
    case EISDIR:
    case EBADF:
    case EINVAL:
    case ELOOP:
    case ENAMETOOLONG:
    case ENOTDIR:
      return FailureCode::kPathFileAccessError;
    case EIO:
    default:
      return FailureCode::kDeviceIoError;
  }
}

void FailIo(int err, FailureSite site) { throw RunFailure(FailureForErrno(err), site, err); }

std::string FailureReport(const RunFailure& failure) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X",
                static_cast<unsigned>(failure.site) & 0xFFFFu,
                static_cast<unsigned>(failure.code) & 0xFFFFu);
  std::string report = "\r\n";
  report += FailureMessage(failure.code);
  report += " in line No line number in module MURALIX  at address ";
  report += location;
  report += "\r\n";
  return report;
}
