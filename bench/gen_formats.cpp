// muralix_gen_formats SIZE DIR [--seed N]: writes the generated art pages
// that SIZE bytes of them hold as ANSI (muralix_gen SIZE) in each BBS art
// format into DIR, as art.msg (Ctrl-A), art.pcb, art.bbs (Wildcat!), art.pip
// (pipe codes), art.avt, art.bin and art.xb (which stops at the 65535 rows
// XBin counts): the same pictures, in files of their own sizes. SIZE is a
// byte count, or one with k or M (powers of 1000).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "art_stream.h"
#include "format_stream.h"

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--seed") == 0)) {
    std::fprintf(stderr, "usage: muralix_gen_formats SIZE DIR [--seed N]\n");
    return 2;
  }
  char* end = nullptr;
  std::uint64_t size = std::strtoull(argv[1], &end, 10);
  if (*end == 'k') size *= 1000;
  if (*end == 'M') size *= 1000 * 1000;
  const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 0) : kArtDefaultSeed;
  const struct {
    const char* format;
    const char* name;
  } files[] = {{"ctrl-a", "art.msg"}, {"pcboard", "art.pcb"}, {"wildcat", "art.bbs"},
               {"pipe", "art.pip"},   {"avatar", "art.avt"},  {"bin", "art.bin"},
               {"xbin", "art.xb"}};
  ArtSeed(seed);
  const std::uint64_t pages = ArtPagesIn(size);
  for (const auto& f : files) {
    ArtSeed(seed);
    const std::string bytes = FormatStream(f.format, pages);
    const std::string path = std::string(argv[2]) + "/" + f.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
