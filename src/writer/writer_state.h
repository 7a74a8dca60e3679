// The statement writer's state, apart from its routines (writer/writer.h) so
// that the conversion object can hold it.
#pragma once

#include <cstddef>

#include "common/text.h"
#include "writer/classic_state.h"

/// What the writer holds between statements. Every field is bound by name in
/// ConversionKeyOf (conversion/conversion.h): a new one does not compile
/// until it is placed in the key or left out there with its reason.
struct WriterState {
  std::size_t outLineLength = 0;  ///< statements on the current line, no separators; 0 = none yet
  TextBuffer pendingText;  ///< drawn but not yet written, escaped for a literal
  std::size_t pendingRaw = 0;  ///< bytes of pendingText before escaping
  int pendingStartCol = 1;  ///< console column (1-81) where pendingText began
  /// Foreground of the last COLOR that carried one; -1 = none yet. The header
  /// leaves the program at COLOR 7, 0: starting below every colour, the first
  /// request always writes its foreground, also a 0.
  int lastFg = -1;
  int lastBg = 0;  ///< background of the last COLOR that carried one
  ClassicState classic;  ///< the classic forms' lines and GW-BASIC's state; the limits broken
};

/// Room for the pending text: the longest text and a whole last copy block.
inline constexpr std::size_t kWriterPendingRoom = kTextMax + 32;
