// muralix_gen_pack DIR COUNT [--seed N]: writes COUNT pictures of generated
// ANSI art into the folder DIR (which must exist) as 0000.ans, 0001.ans, ...,
// their sizes spread evenly on a log scale from 2 kB to 1 MB, the way a pack
// holds many small pictures and a few large ones. The same seed always gives
// the same files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "art_stream.h"

namespace {

constexpr double kSmallest = 2e3;
constexpr double kLargest = 1e6;

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  long count = -1;
  std::uint64_t seed = kArtDefaultSeed;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (dir == nullptr) {
      dir = argv[i];
    } else if (count < 0) {
      count = std::strtol(argv[i], nullptr, 10);
    }
  }
  if (dir == nullptr || count < 1) {
    std::fprintf(stderr, "usage: %s DIR COUNT [--seed N]\n", argv[0]);
    return 2;
  }
  ArtSeed(seed);
  for (long i = 0; i < count; ++i) {
    // The sizes follow the file number through a fixed scramble, so that
    // large and small files are mixed in every part of the pack.
    const double at = static_cast<double>((i * 7919) % count) / static_cast<double>(count);
    const auto size = static_cast<std::uint64_t>(kSmallest * std::pow(kLargest / kSmallest, at));
    char name[32];
    std::snprintf(name, sizeof name, "/%04ld.ans", i);
    const std::string path = std::string(dir) + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::uint64_t written = 0;
    while (written < size) {
      ArtPage();
      if (art.page.size() > size - written) ArtCutPage(size - written);
      written += std::fwrite(art.page.data(), 1, art.page.size(), out);
    }
    if (std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
