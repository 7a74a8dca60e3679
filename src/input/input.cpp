#include "input/input.h"

#include <sys/stat.h>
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
  in.refillContext = nullptr;
  in.left = UINT64_MAX;
  in.holdMax = 0;
  in.holdStart = nullptr;
  in.holdCut = nullptr;
  in.held = 0;
  in.dropped = 0;
  in.endAtCtrlZ = true;
  // A large hold is given back: a batch's threads would each keep one.
  if (in.store.capacity() > kInBuffer) {
    std::string().swap(in.store);
  } else {
    in.store.clear();
  }
  in.storeAt = 0;
  in.onHeld = nullptr;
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

std::size_t InReadFullAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = InReadAt(fd, buffer + got, size - got, offset + got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::size_t InRead(int fd, char* buffer, std::size_t size) {
  return InRetried([&] { return ::read(fd, buffer, size); });
}

namespace {

// One read of the file or the reader itself into `to`.
std::size_t InReadSource(InState& in, char* to, std::size_t size) {
  return in.read != nullptr ? in.read(in.source, to, size) : InRead(in.fd, to, size);
}

// One read into `to`, at most `size` bytes and never past the limit: of the
// bytes held in memory while any are left, then of the file or the reader.
std::size_t InReadSome(InState& in, char* to, std::size_t size) {
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, in.left));
  if (size == 0) return 0;
  if (in.onRefill != nullptr) in.onRefill(in.refillContext);
  std::size_t n = 0;
  if (in.storeAt < in.store.size()) {
    n = std::min(size, in.store.size() - in.storeAt);
    std::memcpy(to, in.store.data() + in.storeAt, n);
    in.storeAt += n;
  } else {
    n = InReadSource(in, to, size);
  }
  in.left -= n;
  return n;
}

// The input ended with `have` bytes in the buffer, all of it that is left:
// the kept bytes are among them, and the cut says what of them to drop.
void InEndHolding(InState& in, std::size_t have) {
  const std::size_t cut = std::min(have, in.holdCut(std::string_view(in.buffer, have)));
  in.next = in.buffer;
  in.end = in.buffer + have - cut;
  in.dropped = cut;
  in.holdMax = 0;
  in.held = 0;
  in.left = 0;
}

// Of the `have` bytes at the buffer's start, how many to keep back: those
// of the last holdMax from where the tail could start.
std::size_t InToHold(const InState& in, std::size_t have) {
  const std::size_t from = have > in.holdMax ? have - in.holdMax : 0;
  const std::size_t start = in.holdStart(std::string_view(in.buffer + from, have - from));
  return have - from - std::min(have - from, start);
}

// A refill that keeps bytes back: they move to the front, and more is read
// after them until some can be handed out or the input ends.
void InFillHolding(InState& in) {
  std::memmove(in.buffer, in.end, in.held);
  std::size_t have = in.held;
  for (;;) {
    const std::size_t n = InReadSome(in, in.buffer + have, std::min(in.chunk, in.room - have));
    if (n == 0) {
      InEndHolding(in, have);
      return;
    }
    have += n;
    in.held = InToHold(in, have);
    if (in.held < have) break;
  }
  in.next = in.buffer;
  in.end = in.buffer + have - in.held;
}

}  // namespace

void InFill(InState& in) {
  if ((in.fd < 0 && in.read == nullptr) || in.left == 0) {
    in.atEnd = true;
    return;
  }
  if (in.holdMax > 0) {
    InFillHolding(in);
  } else {
    const std::size_t n = InReadSome(in, in.buffer, in.chunk);
    in.next = in.buffer;
    in.end = in.buffer + n;
  }
  if (in.next == in.end) in.atEnd = true;
}

void InLimit(InState& in, std::uint64_t size) { in.left = size; }

void InDrain(InState& in) {
  while (in.fd >= 0 || in.read != nullptr) {
    in.next = in.end;
    InFill(in);
    if (in.next == in.end) break;
  }
  in.next = in.end;
  in.atEnd = true;
}

namespace {

// Reads a stream into the buffer after the `have` bytes at its start until
// it holds `want` or the stream ends; the bytes at hand are then all of
// them. However the bytes arrive, the same of them are taken: the same bytes
// give the same program.
std::size_t InReadUpTo(InState& in, std::size_t have, std::size_t want) {
  while (have < want) {
    const std::size_t n = InReadSome(in, in.buffer + have, std::min(in.chunk, in.room - have));
    if (n == 0) {
      in.left = 0;
      break;
    }
    have += n;
  }
  in.next = in.buffer;
  in.end = in.buffer + have;
  return have;
}

}  // namespace

bool InReadAhead(InState& in) {
  const std::string_view hand = InAtHand(in);
  std::memmove(in.buffer, in.next, hand.size());
  InReadUpTo(in, hand.size(), in.room);
  return in.left == 0;
}

namespace {

// Bytes InHold reads at a time.
constexpr std::size_t kInHoldBlock = 1 << 16;

// Reads the source into `to` until it holds `size` bytes or the source
// ends (`ended`), each block to onHeld; how many it holds.
std::size_t InHoldInto(InState& in, char* to, std::size_t size, bool& ended) {
  std::size_t have = 0;
  while (have < size) {
    const std::size_t n = InReadSource(in, to + have, std::min(kInHoldBlock, size - have));
    if (n == 0) {
      ended = true;
      break;
    }
    if (in.onHeld != nullptr) in.onHeld(in.refillContext, std::string_view(to + have, n));
    have += n;
  }
  return have;
}

// The held source has ended: its bytes, from `bytes` on, are the input, in memory.
void InHoldEnded(InState& in, const char* bytes, std::size_t size) {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
  in.read = nullptr;
  in.source = nullptr;
  in.next = bytes;
  in.end = bytes + size;
  in.storeAt = in.store.size();
  in.atEnd = false;
}

}  // namespace

bool InHold(InState& in, std::size_t bound) {
  struct stat st {};
  if ((in.fd < 0 && in.read == nullptr) || in.left == 0 || in.next != in.end ||
      (in.read == nullptr && ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode))) {
    return false;
  }
  in.store.clear();
  in.storeAt = 0;
  // Most sources end within the buffer, and cost nothing more.
  bool ended = false;
  const std::size_t first = InHoldInto(in, in.buffer, in.room, ended);
  if (ended) {
    InHoldEnded(in, in.buffer, first);
    return true;
  }
  in.next = in.buffer;
  in.end = in.buffer + first;
  if (bound <= first) return false;
  // The buffer's bytes move to the store, which grows block by block.
  in.store.assign(in.buffer, first);
  in.next = in.end = in.buffer;
  while (in.store.size() < bound) {
    const std::size_t at = in.store.size();
    in.store.resize(std::min(bound, at + kInHoldBlock));
    std::size_t n = 0;
    try {
      n = InHoldInto(in, in.store.data() + at, in.store.size() - at, ended);
    } catch (const RunFailure&) {
      in.store.resize(at);
      throw;
    }
    in.store.resize(at + n);
    if (ended) {
      InHoldEnded(in, in.store.data(), in.store.size());
      return true;
    }
  }
  return false;
}

std::string_view InPeek(InState& in, std::size_t max) {
  const std::string_view hand = InAtHand(in);
  // A stream that keeps its tail back has read ahead already: it reads no
  // more here, where nothing would look for a record among the new bytes.
  if (hand.size() >= max || (in.fd < 0 && in.read == nullptr) || in.left == 0 ||
      in.holdMax > 0) {
    return hand.substr(0, std::min(hand.size(), max));
  }
  struct stat st {};
  if (hand.empty() && in.read == nullptr && ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Read by position, so the input stands where it stood: a conversion
    // over threads reads the file by position from there too.
    const off_t at = ::lseek(in.fd, 0, SEEK_CUR);
    const std::uint64_t from = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(max, in.room), in.left));
    return std::string_view(in.buffer, InReadFullAt(in.fd, in.buffer, want, from));
  }
  // A stream: what is at hand moves to the buffer's start, more is read after it.
  std::memmove(in.buffer, in.next, hand.size());
  const std::size_t have = InReadUpTo(in, hand.size(), std::min(max, in.room));
  return std::string_view(in.buffer, std::min(have, max));
}

std::uint64_t InKnownSize(InState& in) {
  const std::string_view hand = InAtHand(in);
  if ((in.fd < 0 && in.read == nullptr) || in.left == 0) return hand.size();
  struct stat st {};
  if (in.read != nullptr || in.holdMax > 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return UINT64_MAX;
  }
  const off_t at = ::lseek(in.fd, 0, SEEK_CUR);
  const std::uint64_t from = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return std::min(size > from ? size - from : 0, in.left) + hand.size();
}

void InDropEnd(InState& in, std::size_t n) {
  in.end -= std::min(n, static_cast<std::size_t>(in.end - in.next));
}

void InHoldTail(InState& in, std::size_t max, InTailStartFn start, InCutFn cut) {
  if (max >= in.room || in.left == 0) return;
  // The bytes at hand move to the buffer's start, where refills keep them.
  const auto have = static_cast<std::size_t>(in.end - in.next);
  std::memmove(in.buffer, in.next, have);
  in.holdMax = max;
  in.holdStart = start;
  in.holdCut = cut;
  in.held = InToHold(in, have);
  in.next = in.buffer;
  in.end = in.buffer + have - in.held;
}

void InClose(InState& in) {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
  in.atEnd = true;
}
