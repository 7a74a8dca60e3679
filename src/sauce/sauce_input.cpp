#include "sauce/sauce_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The bytes at the end of a stream that are a record and its block.
std::size_t SauceCut(std::string_view end) { return SauceRead(end).size; }

// The last bytes of the regular file `fd` of `size` bytes, at most enough
// for a record with the most comment lines.
std::string SauceTailOf(int fd, std::uint64_t size) {
  std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSauceTailMax)), '\0');
  // A file that shrank meanwhile: what was read is no end of it.
  if (InReadFullAt(fd, tail.data(), tail.size(), size - tail.size()) < tail.size()) tail.clear();
  return tail;
}

bool SauceIsRegular(int fd, std::uint64_t& size) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

SauceAtEnd SauceReadInput(InState& in) {
  SauceAtEnd found;
  std::uint64_t size = 0;
  if (in.fd < 0 && in.read == nullptr) {
    found.record = SauceRead(InAtHand(in));
    InDropEnd(in, found.record.size);
    return found;
  }
  if (in.read == nullptr && SauceIsRegular(in.fd, size)) {
    // Only a record found limits the input: a file whose size says nothing
    // (those of /proc) is read to its end as before.
    found.record = SauceRead(SauceTailOf(in.fd, size));
    // Standard input is read from where it stands.
    const off_t at = ::lseek(in.fd, 0, SEEK_CUR);
    const std::uint64_t from = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    if (found.record.present) {
      InLimit(in, size - found.record.size > from ? size - found.record.size - from : 0);
    }
    return found;
  }
  if (InReadAhead(in)) {
    found.record = SauceRead(InAtHand(in));
    InDropEnd(in, found.record.size);
    return found;
  }
  InHoldTail(in, kSauceTailMax, SauceTailStart, SauceCut);
  found.settled = false;
  return found;
}

SauceRecord SauceReadDropped(const InState& in) { return SauceRead(InDroppedEnd(in)); }
