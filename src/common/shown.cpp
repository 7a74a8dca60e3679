#include "common/shown.h"

#include <cstdint>

std::size_t ShownUtf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(at);
  std::size_t n = 0;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07;
  } else {
    return 0;
  }
  if (at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F) {
    return 0;
  }
  return n;
}

std::size_t ShownDirectionLength(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  if (at + 1 < text.size() && byte(at) == 0xD8 && byte(at + 1) == 0x9C) return 2;  // U+061C
  if (at + 2 >= text.size() || byte(at) != 0xE2) return 0;
  const unsigned char b1 = byte(at + 1);
  const unsigned char b2 = byte(at + 2);
  const bool marks = b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE));
  const bool isolates = b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9;
  return marks || isolates ? 3 : 0;
}

bool ShownIsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // U+0080-U+009F are well-formed, if not shown as themselves.
    if (b == 0xC2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      i += 2;
      continue;
    }
    const std::size_t n = ShownUtf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

void ShownAppendAs(std::string& text, std::string_view name, bool ascii) {
  if (name.empty()) {
    text += "''";
    return;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x20 && b < 0x7F) {
      if (b == '\\') text += '\\';
      text += static_cast<char>(b);
      ++i;
      continue;
    }
    if (const std::size_t n = b >= 0x80 && !ascii && ShownDirectionLength(name, i) == 0
                                  ? ShownUtf8Length(name, i)
                                  : 0;
        n > 0) {
      text.append(name.substr(i, n));
      i += n;
      continue;
    }
    text += "\\x";
    text += kHex[b >> 4];
    text += kHex[b & 15];
    ++i;
  }
}

}  // namespace

void ShownAppend(std::string& text, std::string_view name) { ShownAppendAs(text, name, false); }

std::string ShownAsciiName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size() + 2);
  ShownAppendAs(shown, name, true);
  return shown;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size() + 2);
  ShownAppend(shown, name);
  return shown;
}
