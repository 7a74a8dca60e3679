// The output file: the one place where the generated program's bytes leave.
// Bytes go through one buffer to a file descriptor, or into memory for tests.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

/// The output file of a run.
struct OutState {
  int fd = -1;                     ///< open file, or -1
  std::string* memory = nullptr;   ///< when set, bytes go here instead
  std::size_t used = 0;            ///< bytes waiting in buffer
  char buffer[1 << 18];            ///< write buffer
};

extern OutState out;

/// Closes nothing; forgets any file or memory target.
void OutReset();

/// Sends output to an open file descriptor (owned from now on).
void OutAttachFile(int fd);

/// Sends output into `target` (tests, fuzzing, benchmarks).
void OutAttachMemory(std::string* target);

/// OutWrite for a text that does not fit in what is left of the buffer.
void OutWriteLong(std::string_view text);

/// Appends the bytes of `text`, no line end.
inline void OutWrite(std::string_view text) {
  if (text.size() > sizeof out.buffer - out.used) {
    OutWriteLong(text);
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}

/// Appends the bytes of `text`, then CR LF.
void OutWriteLine(std::string_view text);

/// Writes out the buffer; a failed write raises its failure class.
void OutFlush();

/// Room for `size` bytes (at most the buffer's size) at the end of the
/// buffer, written out first when needed; fill it, then count it with OutCommit.
inline char* OutSpace(std::size_t size) {
  if (size > sizeof out.buffer - out.used) OutFlush();
  return out.buffer + out.used;
}

/// Counts `size` bytes filled in after OutSpace.
inline void OutCommit(std::size_t size) { out.used += size; }

/// Writes out the buffer and closes the file; raises a failed write.
void OutClose();

/// After a failure: keeps what can be kept, closes, raises nothing.
void OutAbandon();
