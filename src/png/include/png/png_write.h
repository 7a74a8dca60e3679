// The picture as a PNG image: every row it drew, in the VGA text font and
// colours, one character cell a block of 8 (or 9) by 16 dots.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture.h"

/// How the image is drawn.
struct PngOptions {
  /// Dots a character cell is wide: 8, or 9 as the VGA's text mode draws
  /// them (its 9-dot glyphs; the line-drawing codes 0xC0-0xDF repeat their
  /// eighth column into the ninth, every other code leaves it blank).
  int columnDots = 8;
  /// Threads that may compress a long image: its own and helpers, 1 for
  /// none. The helpers are the process's, shared by every image, and their
  /// number is set by the first image that needs them; threads lent to the
  /// images (PngLendThread) come on top.
  std::size_t threads = 1;
};

/// The 16 colours of `picture` as 8-bit red, green, blue: its own palette,
/// 6-bit channels widened by repeating their top bits (v << 2 | v >> 4, so
/// 0, 21, 42 and 63 become 0x00, 0x55, 0xAA and 0xFF), else the VGA's
/// default (brown as 0xAA5500).
std::array<std::uint8_t, 48> PngColours(const Picture& picture);

/// The foreground and background colour numbers (0-15) of `attr` as the
/// image shows it: bit 7 a bright background where the picture is iCE,
/// else blinking, drawn in its visible phase (the foreground shown).
inline int PngForeground(std::uint8_t attr) { return attr & 15; }
inline int PngBackground(std::uint8_t attr, bool ice) { return (attr >> 4) & (ice ? 15 : 7); }

/// The glyph rows of code `ch` (one byte a row, bit 7 leftmost) and their
/// count: the picture's own font when it brings one, else the VGA's 8x16
/// (for 9-dot cells its 9-dot glyphs, kVgaFont9x16).
const std::uint8_t* PngGlyph(const Picture& picture, std::uint8_t ch, int dots, int& height);

/// The size in dots of the image PngWrite makes of `picture`.
void PngImageSize(const Picture& picture, const PngOptions& options, int& width,
                  std::uint64_t& height);

/// True when the open file `fd` begins as the PNGs PngWrite makes do (the
/// signature, the header and palette, then the text chunk naming this
/// converter as its software), so a new one may replace it.
bool PngIsOurs(int fd);

/// Lends the calling thread to the images other threads are writing: it
/// compresses the segments they queued until none of them is being
/// written. For a thread with nothing else to do, such as a batch's worker
/// past the last item, while the longest pictures' images are still being
/// compressed.
void PngLendThread();

/// Writes the image of the picture's used rows (PictureUsedRows, at least
/// one) as a palette-indexed PNG of 4 bits a dot to `fd`, in blocks. Raises
/// the run-time failure of a read or write error; nothing else is written
/// to `fd` after one.
void PngWrite(const Picture& picture, const PngOptions& options, int fd);
