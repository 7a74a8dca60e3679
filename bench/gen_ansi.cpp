// muralix_gen SIZE [OUT] [--seed N]: writes SIZE bytes of generated ANSI art
// pages to OUT (standard output without it). SIZE is a byte count, or one
// with k, M or G (powers of 1000).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "art_stream.h"

namespace {

bool GenParseSize(const char* text, std::uint64_t& size) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text) return false;
  std::uint64_t scale = 1;
  if (*end == 'k' || *end == 'K') {
    scale = 1000;
    ++end;
  } else if (*end == 'M') {
    scale = 1000 * 1000;
    ++end;
  } else if (*end == 'G') {
    scale = 1000 * 1000 * 1000;
    ++end;
  }
  if (*end != '\0') return false;
  size = n * scale;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  const char* outName = nullptr;
  bool haveSize = false;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      ArtSeed(std::strtoull(argv[++i], nullptr, 0));
    } else if (!haveSize) {
      haveSize = GenParseSize(argv[i], size);
      bad = !haveSize;
    } else if (outName == nullptr) {
      outName = argv[i];
    } else {
      bad = true;
    }
  }
  if (!haveSize || bad) {
    std::fprintf(stderr, "usage: %s SIZE [OUT] [--seed N]   (SIZE: bytes, or with k, M, G)\n",
                 argv[0]);
    return 2;
  }
  std::FILE* out = outName != nullptr ? std::fopen(outName, "wb") : stdout;
  if (out == nullptr) {
    std::perror(outName);
    return 1;
  }
  // Page by page, so that memory does not grow with SIZE.
  std::uint64_t written = 0;
  while (written < size) {
    ArtPage();
    if (art.page.size() > size - written) ArtCutPage(size - written);
    const std::size_t n = art.page.size();
    if (std::fwrite(art.page.data(), 1, n, out) != n) {
      std::perror("write");
      return 1;
    }
    written += n;
  }
  if (std::fclose(out) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
