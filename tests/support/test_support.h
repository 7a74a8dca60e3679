// Shared helpers for the unit tests: a fresh conversion state per test, the
// output captured in memory, and the console turned into strings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "conversion/conversion.h"

/// A fresh conversion per test, the console cleared in 7 on 0 and the output
/// captured in `output`; the header is not written.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest();
  void SetUp() override;
  void TearDown() override;

  /// Everything written so far (statements and line ends), flushed.
  std::string Output();

  /// Moves the console cursor directly, writing nothing.
  void PlaceCursor(int row, int col);

  /// Feeds `input` to the interpreter byte by byte.
  void Feed(std::string_view input);

  /// Runs `action` and returns the failure message it raised ("" for none).
  template <typename F>
  std::string FailureOf(F action) {
    try {
      action();
    } catch (const RunFailure& failure) {
      return FailureMessage(failure.code);
    }
    return "";
  }

  std::string output;
  std::unique_ptr<Conversion> owned;  ///< the test's conversion
  Conversion& conv;                   ///< *owned
  ScreenState& screen;                ///< conv.screen
  WriterState& writer;                ///< conv.writer
  InterpreterState& interp;           ///< conv.interp
};

/// Row `row` (1-25) of the console's characters, trailing blanks removed.
std::string ScreenRowText(const ScreenState& screen, int row);

/// The PRINT statement of an already escaped literal.
std::string Print(std::string_view literal);
