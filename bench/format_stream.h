// The generated ANSI art pages (art_stream.h) in each BBS art format: the
// same pictures, their colours and moves written with the format's own
// codes, for the decoders' benchmarks. BinaryText and XBin get the cells of
// the pages drawn on an 80-column screen; the rest keep the pages' text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// The formats the stream can be written in, by their --format names:
/// ctrl-a, pcboard, wildcat, pipe, avatar, bin, xbin.
bool FormatStreamKnows(std::string_view format);

/// The next `pages` pages in `format` (a BinaryText stream ends with its
/// SAUCE record of 80 columns; an XBin stream begins with its header, is
/// compressed, and stops at the 65535 rows its header can count).
std::string FormatStream(std::string_view format, std::uint64_t pages);

/// How many pages ArtStream(size) holds, the last one cut or whole.
std::uint64_t ArtPagesIn(std::uint64_t size);
