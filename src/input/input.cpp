#include "input/input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/failure.h"

void InReset(InState& in) {
  in.fd = -1;
  in.read = nullptr;
  in.source = nullptr;
  in.next = in.end = nullptr;
  in.atEnd = true;
  in.chunk = in.room;
  in.onRefill = nullptr;
}

void InUseBuffer(InState& in, char* buffer, std::size_t size) {
  in.buffer = buffer;
  in.room = size;
  in.chunk = std::min(in.chunk, size);
  if (in.chunk == 0) in.chunk = size;
}

void InAttachFile(InState& in, int fd) {
  InReset(in);
  in.fd = fd;
  in.next = in.end = in.buffer;
  in.atEnd = false;
}

void InAttachMemory(InState& in, std::string_view bytes) {
  InReset(in);
  in.next = bytes.data();
  in.end = bytes.data() + bytes.size();
  in.atEnd = false;
}

void InAttachReader(InState& in, InReadFn read, void* source) {
  InReset(in);
  in.read = read;
  in.source = source;
  in.next = in.end = in.buffer;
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

std::size_t InReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  return InRetried([&] { return ::pread(fd, buffer, size, static_cast<off_t>(offset)); });
}

void InFill(InState& in) {
  if (in.fd < 0 && in.read == nullptr) {
    in.atEnd = true;
    return;
  }
  if (in.onRefill != nullptr) in.onRefill();
  const std::size_t n = in.read != nullptr
                            ? in.read(in.source, in.buffer, in.chunk)
                            : InRetried([&in] { return ::read(in.fd, in.buffer, in.chunk); });
  in.next = in.buffer;
  in.end = in.buffer + n;
  if (n == 0) in.atEnd = true;
}

void InClose(InState& in) {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
  in.atEnd = true;
}
