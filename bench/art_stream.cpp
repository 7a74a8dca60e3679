#include "art_stream.h"

#include <string>

ArtState art;

namespace {

// splitmix64: small, fast and the same everywhere.
std::uint64_t ArtNext() {
  std::uint64_t z = (art.rng += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int ArtBelow(int n) { return static_cast<int>(ArtNext() % static_cast<std::uint64_t>(n)); }

// Shade and half blocks, the bulk of real pictures.
constexpr unsigned char kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE};
// Lettering, box lines and the odd quote that needs escaping in a literal.
constexpr char kLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;-_/()'\"!";
constexpr unsigned char kLines[] = {0xC4, 0xCD, 0xB3, 0xBA, 0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB};

void ArtColour() {
  std::string& p = art.page;
  p += "\x1b[";
  switch (ArtBelow(6)) {
    case 0:  // full reset and a new pair
      p += "0;";
      p += std::to_string(30 + ArtBelow(8));
      p += ';';
      p += std::to_string(40 + ArtBelow(8));
      break;
    case 1:  // bold foreground
      p += "1;";
      p += std::to_string(30 + ArtBelow(8));
      break;
    case 2:  // bold, foreground and background
      p += "1;";
      p += std::to_string(30 + ArtBelow(8));
      p += ';';
      p += std::to_string(40 + ArtBelow(8));
      break;
    case 3:  // background only
      p += std::to_string(40 + ArtBelow(8));
      break;
    default:  // foreground only
      p += std::to_string(30 + ArtBelow(8));
      break;
  }
  p += 'm';
}

void ArtRow() {
  std::string& p = art.page;
  // Most rows stop short of the last column; some fill it.
  const int width = ArtBelow(4) == 0 ? 80 : 20 + ArtBelow(60);
  int col = 0;
  while (col < width) {
    const int left = width - col;
    const int kind = ArtBelow(10);
    if (kind == 0 && left > 2) {  // a skip over blank background
      const int n = 1 + ArtBelow(left < 12 ? left - 1 : 11);
      p += "\x1b[";
      p += std::to_string(n);
      p += 'C';
      col += n;
      continue;
    }
    if (kind <= 4) ArtColour();
    int run = 1 + ArtBelow(12);
    if (run > left) run = left;
    const int glyphs = ArtBelow(10);
    for (int i = 0; i < run; ++i) {
      if (glyphs < 6) {
        p += static_cast<char>(kBlocks[ArtBelow(sizeof kBlocks)]);
      } else if (glyphs < 9) {
        p += kLetters[ArtBelow(sizeof kLetters - 1)];
      } else {
        p += static_cast<char>(kLines[ArtBelow(sizeof kLines)]);
      }
    }
    col += run;
  }
  p += "\r\n";
}

}  // namespace

void ArtPage() {
  art.page.assign("\x1b[0m\x1b[2J");
  for (int row = 0; row < 24; ++row) ArtRow();
}

void ArtCutPage(std::size_t size) {
  if (size >= art.page.size()) return;
  art.page.resize(size);
  const std::size_t esc = art.page.rfind('\x1b');
  if (esc == std::string::npos) return;
  for (std::size_t i = esc + 1; i < size; ++i) {
    const char c = art.page[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return;
  }
  art.page.replace(esc, size - esc, size - esc, ' ');
}

void ArtSeed(std::uint64_t seed) { art.rng = seed; }

std::string ArtStream(std::uint64_t size) {
  std::string stream;
  stream.reserve(size);
  while (stream.size() < size) {
    ArtPage();
    if (art.page.size() > size - stream.size()) ArtCutPage(size - stream.size());
    stream += art.page;
  }
  return stream;
}
