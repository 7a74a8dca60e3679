// The input reader: the ANSI art, read through one buffer and handed out in
// runs. The input ends at its physical end or at the first Ctrl-Z (byte 26),
// whichever comes first; nothing after it is read. Binary pictures, where 26
// is a cell like any other, switch the Ctrl-Z end off. It comes from an open
// file, from memory, or from a reader function (a pack member being
// unpacked, say).
//
// The last bytes of a file may be no picture (a SAUCE record): a file of
// known size is limited to the bytes before them. A source that cannot seek
// (a pipe, a terminal, a pack member) is held in memory first (InHold), up
// to a bound, so that its end is known before anything is handed out, as a
// file's is; one longer than that keeps its last bytes back until its end
// shows what they are (InHoldTail). Both cost a test per read, none per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

/// The input buffer a conversion owns.
inline constexpr std::size_t kInBuffer = 1 << 18;

/// The most of a source that cannot seek held in memory before anything of
/// it is handed out (InHold).
inline constexpr std::size_t kInHoldBound = std::size_t{64} << 20;

/// Reads up to `size` bytes into `buffer`; 0 only at the end of the input.
/// May raise RunFailure for a read error.
using InReadFn = std::size_t (*)(void* source, char* buffer, std::size_t size);

/// Of `end`, the last bytes of an input (all of it, or at least the bytes
/// kept back), how many at its very end are no picture.
using InCutFn = std::size_t (*)(std::string_view end);

/// Where in `end`, the last bytes read so far, bytes that may be no picture
/// could begin; end.size() when none can.
using InTailStartFn = std::size_t (*)(std::string_view end);

/// The input of one conversion.
struct InState {
  int fd = -1;                 ///< open file, or -1 (memory, a reader or none)
  InReadFn read = nullptr;     ///< reader function, or none
  void* source = nullptr;      ///< what `read` reads from
  const char* next = nullptr;  ///< next byte to hand out
  const char* end = nullptr;   ///< end of the bytes at hand
  bool atEnd = true;           ///< true once the end or a Ctrl-Z was seen; stays
  std::size_t chunk = kInBuffer;  ///< bytes asked for per read, 1 to `room`
  void (*onRefill)(void* context) = nullptr;  ///< called before each read (the live view), or none
  void* refillContext = nullptr;              ///< what onRefill is given
  char* buffer = nullptr;      ///< read buffer, owned by the conversion
  std::size_t room = 0;        ///< bytes the buffer holds
  std::uint64_t left = UINT64_MAX;  ///< bytes still to read that are picture; 0 = read no more
  std::size_t holdMax = 0;          ///< most bytes kept back at the end of a stream; 0 = none kept
  InTailStartFn holdStart = nullptr;  ///< where the bytes to keep back begin
  InCutFn holdCut = nullptr;          ///< what of the kept bytes to drop at the stream's end
  std::size_t held = 0;               ///< bytes kept back, stored right after `end`
  std::size_t dropped = 0;  ///< at a held stream's end: the bytes cut off, stored right after `end`
  bool endAtCtrlZ = true;    ///< the input ends at its first byte 26; false: only at its end
  /// What InHold read past the read buffer; its storage is kept from input
  /// to input while it is small.
  std::string store;
  std::size_t storeAt = 0;  ///< the next byte of `store` a refill hands out
  /// Given each block InHold reads as it comes, with refillContext (the live
  /// view draws a preview of it); or none.
  void (*onHeld)(void* context, std::string_view bytes) = nullptr;
};

/// Forgets any file, reader or memory input; keeps the buffer.
void InReset(InState& in);

/// Gives the input a read buffer of `size` bytes, before anything is attached.
void InUseBuffer(InState& in, char* buffer, std::size_t size);

/// Reads from an open file descriptor (owned from now on).
void InAttachFile(InState& in, int fd);

/// Reads from memory; `bytes` must outlive the conversion.
void InAttachMemory(InState& in, std::string_view bytes);

/// Reads through `read` from `source`, which must outlive the conversion.
void InAttachReader(InState& in, InReadFn read, void* source);

/// One read of up to `size` bytes of file `fd` from `offset` into `buffer`,
/// retried when interrupted, leaving the file's position alone (safe from
/// any thread); 0 at its end. Raises read errors.
std::size_t InReadAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

/// InReadAt until `size` bytes are read or the file ends: how many were.
std::size_t InReadFullAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);

/// One read of up to `size` bytes of `fd` from where it stands, retried when
/// interrupted; 0 at its end. Raises read errors.
std::size_t InRead(int fd, char* buffer, std::size_t size);

/// Refills the buffer; sets atEnd at the end of the input. Raises read errors.
void InFill(InState& in);

/// A file of known size: delivers at most `size` more bytes.
void InLimit(InState& in, std::uint64_t size);

/// A source that cannot seek (a reader, or a file that is not a regular
/// one), before anything is handed out: reads it until the buffer is full,
/// then on into memory up to `bound` bytes in all (none past the buffer
/// with a bound within it), each block given to onHeld as it comes; however
/// the bytes arrive, the same of them are held. True when it ended within
/// them: the input is then those bytes in memory, as InAttachMemory's, its
/// file closed. Otherwise the held bytes are handed out first, then the
/// rest as it comes. Memory and a regular file are left as they are
/// (false). Raises read errors.
bool InHold(InState& in, std::size_t bound);

/// A stream, before anything of it is handed out: reads on after the bytes
/// at hand until the buffer is full or the input ends. True when it ended:
/// all of the input is then at hand.
bool InReadAhead(InState& in);

/// The bytes at hand, not yet handed out.
inline std::string_view InAtHand(const InState& in) {
  return std::string_view(in.next, static_cast<std::size_t>(in.end - in.next));
}

/// Ends the input `n` bytes before the end of the bytes at hand, when they
/// are all of it (memory, InHold or InReadAhead returned true).
void InDropEnd(InState& in, std::size_t n);

/// A stream: from now on keeps back those of its last `max` bytes (fewer
/// than the buffer holds) from where `start` says, until more come after
/// them or the input ends; then drops the last `cut` of them.
void InHoldTail(InState& in, std::size_t max, InTailStartFn start, InCutFn cut);

/// Reads the rest of the input to its very end, past any Ctrl-Z, handing
/// nothing out: a stream that keeps bytes back then knows what its end cut
/// off. Raises read errors.
void InDrain(InState& in);

/// After a stream that kept bytes back has ended: the bytes its end cut off.
inline std::string_view InDroppedEnd(const InState& in) {
  return std::string_view(in.end, in.dropped);
}

/// The first bytes of the input, at most `max`, before anything is handed
/// out: those at hand, or read now. A regular file is read where it stands
/// and left there, its bytes read again as the input goes on; a stream keeps
/// what it read at hand. Raises read errors.
std::string_view InPeek(InState& in, std::size_t max);

/// Before anything is handed out: how many bytes the input holds, when that
/// is known (memory, a stream read to its end within the read ahead, a
/// regular file); UINT64_MAX when it is not.
std::uint64_t InKnownSize(InState& in);

/// True when no byte is left or the next one is 26 (with endAtCtrlZ).
/// Consumes nothing.
inline bool InAtEnd(InState& in) {
  if (in.atEnd) return true;
  if (in.next == in.end) InFill(in);
  if (!in.atEnd && in.endAtCtrlZ && *in.next == 26) in.atEnd = true;
  return in.atEnd;
}

/// The next byte; only called while InAtEnd is false.
inline std::string_view InReadByte(InState& in) { return std::string_view(in.next++, 1); }

/// The bytes at hand up to the next 26 (with endAtCtrlZ) or the end of the
/// buffer, at least one; only called while InAtEnd is false. The same bytes
/// as that many InReadByte calls.
inline std::string_view InReadRun(InState& in) {
  const auto left = static_cast<std::size_t>(in.end - in.next);
  const auto* stop =
      in.endAtCtrlZ ? static_cast<const char*>(std::memchr(in.next, 26, left)) : nullptr;
  const std::size_t size = stop != nullptr ? static_cast<std::size_t>(stop - in.next) : left;
  const std::string_view run(in.next, size);
  in.next += size;
  return run;
}

/// Closes the file, if one is open.
void InClose(InState& in);
