#include "writer/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

OutState out;

namespace {

// Writes all of `size` bytes; a write that takes none counts as a full disk.
void OutWriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(out.fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailIo(errno, FailureSite::kWriter);
    }
    if (n == 0) Fail(FailureCode::kDiskFull, FailureSite::kWriter);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void OutReset() {
  out.fd = -1;
  out.memory = nullptr;
  out.used = 0;
}

void OutAttachFile(int fd) {
  OutReset();
  out.fd = fd;
}

void OutAttachMemory(std::string* target) {
  OutReset();
  out.memory = target;
}

void OutFlush() {
  if (out.used == 0) return;
  const std::size_t size = out.used;
  out.used = 0;
  if (out.memory != nullptr) {
    out.memory->append(out.buffer, size);
  } else if (out.fd >= 0) {
    OutWriteAll(out.buffer, size);
  }
}

void OutWriteLong(std::string_view text) {
  OutFlush();
  if (text.size() > sizeof out.buffer) {
    if (out.memory != nullptr) {
      out.memory->append(text);
    } else if (out.fd >= 0) {
      OutWriteAll(text.data(), text.size());
    }
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}

void OutWriteLine(std::string_view text) {
  OutWrite(text);
  OutWrite("\r\n");
}

void OutClose() {
  OutFlush();
  if (out.fd >= 0) {
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) FailIo(errno, FailureSite::kWriter);
  }
  out.memory = nullptr;
}

void OutAbandon() {
  try {
    OutFlush();
  } catch (const RunFailure&) {
    // The failure being reported is the first one; this write adds nothing.
  }
  out.used = 0;
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
  out.memory = nullptr;
}
