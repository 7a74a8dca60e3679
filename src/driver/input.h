// The input reader: the ANSI art file, read through one buffer and handed
// out a byte at a time. The input ends at its physical end or at the first
// Ctrl-Z (byte 26), whichever comes first; nothing after it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

/// The input file of a run.
struct InState {
  int fd = -1;              ///< open file, or -1 (memory input or none)
  const char* next = nullptr;  ///< next byte to hand out
  const char* end = nullptr;   ///< end of the bytes at hand
  bool atEnd = false;       ///< true once the end or a Ctrl-Z was seen; stays
  std::size_t chunk = sizeof buffer;  ///< bytes asked for per read, 1 to sizeof buffer
  void (*onRefill)() = nullptr;       ///< called before each read (the live view), or none
  char buffer[1 << 18];     ///< read buffer
};

extern InState in;

/// Forgets any file or memory input.
void InReset();

/// Reads from an open file descriptor (owned from now on).
void InAttachFile(int fd);

/// Reads from memory (tests, fuzzing, benchmarks); `bytes` must outlive it.
void InAttachMemory(std::string_view bytes);

/// One read of up to `size` bytes of the file from `offset` into `buffer`,
/// retried when interrupted, leaving the file's position alone (safe from
/// any thread); 0 at its end. Raises read errors.
std::size_t InReadAt(char* buffer, std::size_t size, std::uint64_t offset);

/// Refills the buffer; sets atEnd at the end of the file. Raises read errors.
void InFill();

/// True when no byte is left or the next one is 26. Consumes nothing.
inline bool InAtEnd() {
  if (in.atEnd) return true;
  if (in.next == in.end) InFill();
  if (!in.atEnd && *in.next == 26) in.atEnd = true;
  return in.atEnd;
}

/// The next byte; only called while InAtEnd is false.
inline std::string_view InReadByte() { return std::string_view(in.next++, 1); }

/// The bytes at hand up to the next 26 or the end of the buffer, at least
/// one; only called while InAtEnd is false. The same bytes as that many
/// InReadByte calls.
inline std::string_view InReadRun() {
  const auto left = static_cast<std::size_t>(in.end - in.next);
  const auto* stop = static_cast<const char*>(std::memchr(in.next, 26, left));
  const std::size_t size = stop != nullptr ? static_cast<std::size_t>(stop - in.next) : left;
  const std::string_view run(in.next, size);
  in.next += size;
  return run;
}

/// Closes the file, if one is open.
void InClose();
