// The output file: the one place where the generated program's bytes leave.
// Bytes go through one buffer to a file descriptor, or into memory for tests.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

/// Bytes per write: the file is written in whole blocks at offsets that are
/// multiples of the block, which the page cache takes much faster than
/// pieces of any length; only the last write of a run is shorter.
inline constexpr std::size_t kOutBlock = 1 << 18;

/// The write buffer of the main thread's runs: a block, and as much again for
/// the statement that crosses its end.
extern char outMainBuffer[2 * kOutBlock];

/// The output file of a run.
struct OutState {
  int fd = -1;                     ///< open file, or -1
  std::string* memory = nullptr;   ///< when set, bytes go here instead
  std::size_t used = 0;            ///< bytes waiting in buffer; may pass `capacity`
  char* buffer = outMainBuffer;    ///< write buffer; each other thread sets its own
  std::size_t capacity = kOutBlock;  ///< bytes per write; the buffer holds twice as many
};

extern thread_local constinit OutState out;

/// Gives this thread's output its own write buffer of `size` bytes (at least
/// 128), while no bytes are waiting: it writes half of it at a time.
void OutUseBuffer(char* buffer, std::size_t size);

/// Closes nothing; forgets any file or memory target.
void OutReset();

/// Sends output to an open file descriptor (owned from now on).
void OutAttachFile(int fd);

/// Sends output into `target` (tests, fuzzing, benchmarks).
void OutAttachMemory(std::string* target);

/// OutWrite for a text that does not fit in what is left of the block.
void OutWriteLong(std::string_view text);

/// Appends the bytes of `text`, no line end.
inline void OutWrite(std::string_view text) {
  if (out.used + text.size() > out.capacity) {
    OutWriteLong(text);
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}

/// Appends the bytes of `text`, then CR LF.
void OutWriteLine(std::string_view text);

/// Writes out every byte waiting; a failed write raises its failure class.
void OutFlush();

/// Writes out the first block when the buffer holds one; the bytes past it
/// move to the front.
void OutWriteBlock();

/// Room for `size` bytes (at most `capacity`) at the end of the buffer, the
/// first block written out first when needed; fill it, then count it with
/// OutCommit. The room may reach past the block: the next call writes it.
inline char* OutSpace(std::size_t size) {
  if (out.used + size > out.capacity) OutWriteBlock();
  return out.buffer + out.used;
}

/// Counts `size` bytes filled in after OutSpace.
inline void OutCommit(std::size_t size) { out.used += size; }

/// Writes out the buffer and closes the file; raises a failed write.
void OutClose();

/// After a failure: keeps what can be kept, closes, raises nothing.
void OutAbandon();
