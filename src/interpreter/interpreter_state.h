// The ANSI interpreter's state, apart from its routines
// (interpreter/interpreter.h) so that the conversion object can hold it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

/// What the interpreter holds between bytes. Every field is bound by name in
/// ConversionKeyOf (conversion/conversion.h), like the writer's.
struct InterpreterState {
  /// Empty = no sequence open. Inside one: a marker blank, then every byte
  /// since the ESC that opened it.
  TextBuffer escBuffer;
  int sgrFg = 0;     ///< foreground, 0-7 in the program's colour numbers
  int sgrBg = 0;     ///< background, 0-7
  bool sgrBold = false;   ///< bright foreground (+8)
  bool sgrBlink = false;  ///< blinking (+16)
  /// False until an "m" field takes effect: text before the picture's first
  /// colour is drawn in 7 on 0, the colours the program's header sets, so
  /// plain text art stays visible and the console shows what the program does.
  bool sgrSet = false;
  int savedRow = 0;  ///< saved cursor row; 0 until the first save or restore
  int savedCol = 0;  ///< saved cursor column; 0 likewise
  /// Saves and restores so far: whether a stretch of input used the saved
  /// position, for the conversion over threads.
  std::uint32_t saves = 0;
  std::uint32_t restores = 0;
};

/// Room for the escape buffer: the longest text and the marker blank.
inline constexpr std::size_t kInterpreterEscRoom = kTextMax + 1;
