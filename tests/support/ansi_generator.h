// A seeded generator of ANSI art streams of the kinds real pictures hold:
// colour runs, CR LF rows, cursor moves with odd parameters, saves and
// restores, erases, tabs, backspaces, quotes, tall pictures that scroll and
// long lines that wrap at column 80.
#pragma once

#include <cstdint>
#include <string>

/// The same seed gives the same stream on every platform.
std::string GenerateAnsi(std::uint32_t seed);
