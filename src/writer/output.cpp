#include "writer/output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace {

// Writes all of the two pieces in order, each call taking as much of both as
// the file will; a write that takes none counts as a full disk.
void OutWriteAll(OutState& out, const char* first, std::size_t firstSize, const char* second = nullptr,
                 std::size_t secondSize = 0) {
  while (firstSize + secondSize > 0) {
    struct iovec parts[2] = {{const_cast<char*>(first), firstSize},
                             {const_cast<char*>(second), secondSize}};
    const ssize_t n = ::writev(out.fd, parts, 2);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailIo(errno, FailureSite::kWriter);
    }
    if (n == 0) Fail(FailureCode::kDiskFull, FailureSite::kWriter);
    const auto taken = static_cast<std::size_t>(n);
    if (taken < firstSize) {
      first += taken;
      firstSize -= taken;
    } else {
      first = second + (taken - firstSize);
      firstSize = secondSize - (taken - firstSize);
      second = nullptr;
      secondSize = 0;
    }
  }
}

// Sends `size` bytes to the target.
void OutSend(OutState& out, const char* data, std::size_t size) {
  if (out.memory != nullptr) {
    out.memory->append(data, size);
  } else if (out.fd >= 0) {
    OutWriteAll(out, data, size);
  }
}

}  // namespace

void OutReset(OutState& out) {
  out.fd = -1;
  out.memory = nullptr;
  out.used = 0;
}

void OutUseBuffer(OutState& out, char* buffer, std::size_t size) {
  out.buffer = buffer;
  out.capacity = size / 2;
  out.used = 0;
}

void OutAttachFile(OutState& out, int fd) {
  OutReset(out);
  out.fd = fd;
}

void OutAttachMemory(OutState& out, std::string* target) {
  OutReset(out);
  out.memory = target;
}

void OutFlush(OutState& out) {
  if (out.used == 0) return;
  const std::size_t size = out.used;
  out.used = 0;
  OutSend(out, out.buffer, size);
}

void OutWriteBlock(OutState& out) {
  if (out.used < out.capacity) return;
  // A failed write drops what was waiting, as a failed flush does: the
  // failure path writes nothing after it.
  const std::size_t rest = out.used - out.capacity;
  out.used = 0;
  OutSend(out, out.buffer, out.capacity);
  std::memmove(out.buffer, out.buffer + out.capacity, rest);
  out.used = rest;
}

void OutWriteLong(OutState& out, std::string_view text) {
  // Fill the block and write it; whole blocks of the text go straight out;
  // the rest waits in the buffer. To a file, the block goes out in one
  // write from the buffer and the text's first bytes where they are.
  OutWriteBlock(out);
  const std::size_t fill = std::min(text.size(), out.capacity - out.used);
  if (out.fd >= 0 && out.memory == nullptr && fill < text.size()) {
    const std::size_t waiting = out.used;
    out.used = 0;
    OutWriteAll(out, out.buffer, waiting, text.data(), fill);
  } else {
    std::memcpy(out.buffer + out.used, text.data(), fill);
    out.used += fill;
  }
  text.remove_prefix(fill);
  if (text.empty()) return;
  OutWriteBlock(out);
  const std::size_t whole = text.size() - text.size() % out.capacity;
  OutSend(out, text.data(), whole);
  text.remove_prefix(whole);
  std::memcpy(out.buffer, text.data(), text.size());
  out.used = text.size();
}

void OutWriteLine(OutState& out, std::string_view text) {
  OutWrite(out, text);
  OutWrite(out, "\r\n");
}

void OutClose(OutState& out) {
  OutFlush(out);
  if (out.fd >= 0) {
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) FailIo(errno, FailureSite::kWriter);
  }
  out.memory = nullptr;
}

void OutAbandon(OutState& out) {
  try {
    OutFlush(out);
  } catch (const RunFailure&) {
    // The failure being reported is the first one; this write adds nothing.
  }
  out.used = 0;
  if (out.fd >= 0) ::close(out.fd);
  out.fd = -1;
  out.memory = nullptr;
}
