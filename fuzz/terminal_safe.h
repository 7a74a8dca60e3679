// What the fuzz targets hold every text the program shows to.
#pragma once

#include <string_view>

#include "common/shown.h"

/// Whether `text` could steer a terminal: a control byte but the line end,
/// DEL, a C1 control, a bidirectional control that could show it reversed,
/// or bytes that are not UTF-8.
inline bool TerminalUnsafe(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      return true;
    }
    if (ShownDirectionLength(text, i) > 0) return true;
  }
  return !ShownIsUtf8(text);
}
