// The output file: the one place where the generated program's bytes leave.
// Bytes go through one buffer to a file descriptor, or into memory for tests.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

/// Bytes per write: the file is written in whole blocks at offsets that are
/// multiples of the block, which the page cache takes much faster than
/// pieces of any length; only the last write of a conversion is shorter.
inline constexpr std::size_t kOutBlock = 1 << 18;

/// The size of the write buffer a conversion owns: a block, and as much
/// again for the statement that crosses its end.
inline constexpr std::size_t kOutBuffer = 2 * kOutBlock;

/// The output file of one conversion.
struct OutState {
  int fd = -1;                     ///< open file, or -1
  std::string* memory = nullptr;   ///< when set, bytes go here instead
  std::size_t used = 0;            ///< bytes waiting in buffer; may pass `capacity`
  char* buffer = nullptr;          ///< write buffer, owned by the conversion
  std::size_t capacity = 0;        ///< bytes per write; the buffer holds twice as many
};

/// Gives the output a write buffer of `size` bytes (at least 128), while no
/// bytes are waiting: it writes half of it at a time.
void OutUseBuffer(OutState& out, char* buffer, std::size_t size);

/// Closes nothing; forgets any file or memory target. Keeps the buffer.
void OutReset(OutState& out);

/// Sends output to an open file descriptor (owned from now on).
void OutAttachFile(OutState& out, int fd);

/// Sends output into `target` (tests, fuzzing, benchmarks, batches).
void OutAttachMemory(OutState& out, std::string* target);

/// OutWrite for a text that does not fit in what is left of the block.
void OutWriteLong(OutState& out, std::string_view text);

/// Appends the bytes of `text`, no line end.
inline void OutWrite(OutState& out, std::string_view text) {
  if (out.used + text.size() > out.capacity) {
    OutWriteLong(out, text);
    return;
  }
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
}

/// Appends the bytes of `text`, then CR LF.
void OutWriteLine(OutState& out, std::string_view text);

/// Writes out every byte waiting; a failed write raises its failure class.
void OutFlush(OutState& out);

/// Writes out the first block when the buffer holds one; the bytes past it
/// move to the front.
void OutWriteBlock(OutState& out);

/// Room for `size` bytes (at most `capacity`) at the end of the buffer, the
/// first block written out first when needed; fill it, then count it with
/// OutCommit. The room may reach past the block: the next call writes it.
inline char* OutSpace(OutState& out, std::size_t size) {
  if (out.used + size > out.capacity) OutWriteBlock(out);
  return out.buffer + out.used;
}

/// Counts `size` bytes filled in after OutSpace.
inline void OutCommit(OutState& out, std::size_t size) { out.used += size; }

/// Writes out the buffer and closes the file; raises a failed write.
void OutClose(OutState& out);

/// After a failure: keeps what can be kept, closes, raises nothing.
void OutAbandon(OutState& out);
