#include "driver/info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/fd_write.h"
#include "driver/status.h"
#include "files/files.h"
#include "sauce/sauce.h"

namespace {

// The last bytes of `fd`, enough for any record: by position from a regular
// file, else read to the end. 0, or the errno of a failed read.
int InfoTail(int fd, std::string& end) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    end.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSauceTailMax)));
    std::size_t got = 0;
    while (got < end.size()) {
      const ssize_t n = ::pread(fd, end.data() + got, end.size() - got,
                                static_cast<off_t>(size - end.size() + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    end.resize(got);
    return 0;
  }
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    end.append(block, static_cast<std::size_t>(n));
    if (end.size() > 2 * kSauceTailMax) end.erase(0, end.size() - kSauceTailMax);
  }
}

}  // namespace

int ShowSauceInfo(const std::vector<std::string>& names) {
  int status = kExitConverted;
  for (const std::string& name : names) {
    const FileOpened input = FileOpenInput(name);
    if (input.fd < 0) {
      FileReport(name, input.reason);
      status = kExitOpenFailed;
      continue;
    }
    std::string end;
    const int err = InfoTail(input.fd, end);
    ::close(input.fd);
    if (err != 0) {
      FileReport(name, std::strerror(err));
      status = kExitOpenFailed;
      continue;
    }
    FdWriteAll(STDOUT_FILENO, SauceInfo(name, SauceRead(end)));
  }
  return status;
}
