#include <malloc.h>

#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TOP_PAD)
  // A batch's threads each take and give back buffers of a few hundred KiB
  // (images, a long picture's rows, zlib's state). Mapped and unmapped one
  // by one, each release stalls every thread of the process while the
  // processors' page tables are flushed, and heaps grown a little at a time
  // stall them as often: allocations up to 16 MiB come from the heaps, and
  // those grow 4 MiB of address space at a time (pages cost nothing until
  // they are touched).
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunConversion(args);
}
