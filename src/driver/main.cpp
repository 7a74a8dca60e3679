#include <malloc.h>

#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TOP_PAD)
  // A batch's threads each take and give back buffers of a few hundred KiB
  // (an image's pieces and file buffer, zlib's state). Mapped and unmapped
  // one by one, each release stalls every thread of the process while the
  // processors' page tables are flushed, and heaps grown a little at a time
  // stall them as often: allocations under 1 MiB come from the heaps, which
  // grow a MiB at a time. Larger ones (a long picture's rows) are still
  // given back whole, which keeps the peak memory within a few hundred KiB
  // of where it was.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TOP_PAD, 1 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunConversion(args);
}
