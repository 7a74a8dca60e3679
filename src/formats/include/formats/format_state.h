// What the decoder of a BBS art format holds between the reads of its
// input: a code cut off by the end of a read, the attribute stacks and saved
// attributes some formats keep, and where a binary picture's cells stand.
// It lives in the conversion beside the interpreter's state and is reset with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/options.h"

/// Room for a code cut off by the end of a read: every code a decoder reads
/// decides within kFormatCodeMax bytes.
inline constexpr std::size_t kFormatCodeMax = 512;
inline constexpr std::size_t kFormatHoldRoom = 2 * kFormatCodeMax;

/// Attributes Synchronet's ^A+ pushes at most.
inline constexpr std::size_t kFormatStackDepth = 64;

/// The room for the first macro drawn as written, for the note.
inline constexpr std::size_t kFormatMacroShown = 32;

struct FormatRules;

/// A binary picture's cells on their way to the console.
struct FormatCells {
  std::uint32_t width = 0;    ///< cells per row of the picture
  std::uint64_t total = 0;    ///< cells the picture has; UINT64_MAX: until the input ends
  std::uint64_t done = 0;     ///< cells taken so far
  std::uint32_t col = 0;      ///< cells of the current row taken so far, 0 to width - 1
  int lastAttr = -1;          ///< the attribute of the last cell drawn; -1: none yet
  std::uint8_t attrMask = 0xFF;  ///< bits of a cell's attribute kept (XBin's 512 characters drop bit 3)
  std::uint64_t skip = 0;     ///< bytes of the input still to pass over (XBin's header)
  bool compressed = false;    ///< XBin's run-length compression
  std::uint8_t runPhase = 0;  ///< where in a compressed run the input stands
  std::uint8_t runLeft = 0;   ///< cells of the run still to come
  std::uint8_t runChar = 0;   ///< the character a run repeats
  std::uint8_t runAttr = 0;   ///< the attribute a run repeats
  bool oddByte = false;       ///< BinaryText: the input ended with a byte and no pair for it
};

/// What one input's decoder holds.
struct FormatState {
  const FormatRules* rules = nullptr;  ///< the decoder of the input's format
  InputFormat format = InputFormat::kAnsi;  ///< the input's format
  bool stopped = false;       ///< a code of the format ended the input; the rest is not read
  std::uint64_t fed = 0;      ///< bytes of the input fed to the decoder so far
  std::uint64_t base = 0;     ///< where in the input the bytes being decoded begin
  std::size_t codeAt = 0;     ///< where among them the code being carried out begins
  std::size_t held = 0;       ///< bytes in `hold`
  char hold[kFormatHoldRoom];  ///< the start of a code the end of a read cut off
  bool skipLineEnds = false;  ///< Synchronet's @CLEAR@: CR and LF bytes right after it are dropped
  bool afterSgr = false;      ///< the last thing decoded was a whole SGR sequence (ESC [ ... m)
  /// Pipe codes that set the colour the SGR sequence right before them set
  /// are text (a legend of the codes); not when --format names the format.
  bool legendIsText = true;
  bool bgBright = false;      ///< Synchronet's ^AE flag: cells carry bit 7 while it is set
  bool blinkUnder = false;    ///< with bgBright: whether blinking was on besides the flag
  std::size_t depth = 0;      ///< attributes on the stack
  std::uint16_t stack[kFormatStackDepth];  ///< Synchronet's ^A+: attribute, flag in bit 8, blink in bit 9
  std::uint8_t savedAttr = 7;  ///< PCBoard's @X00 saves here, @XFF restores
  std::uint64_t macros = 0;    ///< BBS macros drawn as written
  std::size_t macroShownSize = 0;          ///< bytes of macroShown
  char macroShown[kFormatMacroShown];      ///< the first of them
  FormatCells cells;           ///< BinaryText and XBin
  bool widthGuessed = false;   ///< BinaryText's width was guessed from its cells: nothing gave one
  bool ended = false;          ///< the input has ended, every byte of it decoded
  bool font = false;           ///< XBin: the file brings a font of its own
};
