#include "driver/input.h"

#include <unistd.h>

#include <cerrno>

#include "common/failure.h"

InState in;

void InReset() {
  in.fd = -1;
  in.next = in.end = nullptr;
  in.atEnd = true;
  in.chunk = sizeof in.buffer;
  in.onRefill = nullptr;
}

void InAttachFile(int fd) {
  InReset();
  in.fd = fd;
  in.next = in.end = in.buffer;
  in.atEnd = false;
}

void InAttachMemory(std::string_view bytes) {
  InReset();
  in.next = bytes.data();
  in.end = bytes.data() + bytes.size();
  in.atEnd = false;
}

namespace {

// One read, retried when interrupted; raises read errors.
template <typename Read>
std::size_t InRetried(Read read) {
  for (;;) {
    const ssize_t n = read();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailIo(errno, FailureSite::kDriver);
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

std::size_t InReadAt(char* buffer, std::size_t size, std::uint64_t offset) {
  return InRetried([&] { return ::pread(in.fd, buffer, size, static_cast<off_t>(offset)); });
}

void InFill() {
  if (in.fd < 0) {
    in.atEnd = true;
    return;
  }
  if (in.onRefill != nullptr) in.onRefill();
  const std::size_t n = InRetried([] { return ::read(in.fd, in.buffer, in.chunk); });
  in.next = in.buffer;
  in.end = in.buffer + n;
  if (n == 0) in.atEnd = true;
}

void InClose() {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
  in.atEnd = true;
}
