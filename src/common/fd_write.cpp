#include "common/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

bool FdWriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p {fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int FdWriteError(int fd, std::string_view text) {
  errno = 0;
  if (FdWriteAll(fd, text)) return 0;
  return errno != 0 ? errno : ENOSPC;
}
