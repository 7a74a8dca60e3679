// Best-effort writes of messages and terminal bytes straight to a file
// descriptor: the one loop for short writes, interrupts and a full pipe.
#pragma once

#include <cstddef>
#include <string_view>

/// Writes all of `size` bytes to `fd`, retrying after EINTR and waiting while
/// the descriptor is full; false when it refuses bytes (closed, hung up).
/// Safe to call from a signal handler.
bool FdWriteAll(int fd, const char* data, std::size_t size);

/// FdWriteAll of a text.
inline bool FdWriteAll(int fd, std::string_view text) {
  return FdWriteAll(fd, text.data(), text.size());
}

/// FdWriteAll of a text for a file's contents: 0, or the errno of the write
/// that failed (ENOSPC for one that took nothing and gave none).
int FdWriteError(int fd, std::string_view text);
