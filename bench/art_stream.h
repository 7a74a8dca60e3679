// A deterministic stream of ANSI art pages for benchmarks: each page resets
// the attribute and clears the screen, then draws 24 rows of colour runs of
// block and letter glyphs with cursor-right skips, each row ended by CR LF.
// The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint64_t kArtDefaultSeed = 0x6D7572616C6978ULL;

/// The generator's state.
struct ArtState {
  std::uint64_t rng = kArtDefaultSeed;  ///< splitmix64 state
  std::string page;                     ///< the page last made
};

extern ArtState art;

/// Restarts the sequence of pages from `seed`.
void ArtSeed(std::uint64_t seed);

/// Makes the next page in art.page.
void ArtPage();

/// Cuts art.page to `size` bytes; an escape sequence the cut leaves open is
/// blanked, so that every reader sees only whole sequences.
void ArtCutPage(std::size_t size);

/// The next `size` bytes of pages, the last page cut at exactly `size`.
std::string ArtStream(std::uint64_t size);
