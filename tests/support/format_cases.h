// Small hand-made pictures in each BBS art format, each with its ANSI
// equivalent (the bytes that leave the same console and write the same
// program, as the formats' definition gives them) and the exact program it
// converts to, for the tests of the decoders, the round trips and the runs
// on PC-BASIC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"
#include "conversion/convert.h"

/// One picture.
struct FormatCase {
  const char* name;    ///< what it shows
  InputFormat format;  ///< its format, forced
  std::string input;   ///< its bytes
  std::string ansi;    ///< the ANSI equivalent
  std::string body;    ///< the default program's lines after the header, exactly
  int width = 0;       ///< --width, for BinaryText
  /// The ANSI equivalent leaves the same console, but its program takes a
  /// longer way there (a restore, then a move), or writes out its text in
  /// other pieces (full rows of cells, each its own PRINT).
  bool consoleOnly = false;
};

/// Every case, grouped by format.
const std::vector<FormatCase>& FormatCases();

/// Converts `input` as a file named `name` ("" none) with `options` into
/// `program`; the failure thrown.
ConversionResult ConvertNamed(Conversion& conv, std::string_view name, std::string_view input,
                              std::string& program);

/// The lines of `program` after its five header lines.
std::string_view ProgramBody(std::string_view program);

/// An XBin file: its header (width, height, flags), then `rest` (palette,
/// font, cells).
std::string XbinFile(int width, int height, int flags, std::string_view rest);

/// Cells of (character, attribute) pairs as bytes.
std::string Cells(std::initializer_list<std::pair<char, int>> cells);
