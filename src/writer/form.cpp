#include "writer/form.h"

#include <cstdint>

#include "common/text.h"
#include "console/console.h"

namespace {

// The bytes PRINT, its quotes and its ";" add to the pending text.
constexpr std::size_t kPrintFrame = 9;

// " 0" to " 99", two characters each, the second blank for one digit: the
// colours, rows and columns that nearly every statement carries.
struct FormSmallNumbers {
  char text[100][2];
  constexpr FormSmallNumbers() : text() {
    for (int n = 0; n < 100; ++n) {
      text[n][0] = static_cast<char>(n < 10 ? '0' + n : '0' + n / 10);
      text[n][1] = static_cast<char>(n < 10 ? ' ' : '0' + n % 10);
    }
  }
};
constexpr FormSmallNumbers kSmallNumbers;

}  // namespace

void WriterShortNumber(WriterShort& s, int n) {
  if (n >= 0 && n < 100) {
    // The scratch has room past `size`: the blank after one digit is cut off.
    s.text[s.size] = ' ';
    std::memcpy(s.text + s.size + 1, kSmallNumbers.text[n], 2);
    s.size += n < 10 ? 2 : 3;
    return;
  }
  const unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  std::size_t digits = 1;
  for (unsigned rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  s.text[s.size] = n < 0 ? '-' : ' ';
  char* p = s.text + s.size + 1 + digits;
  unsigned rest = magnitude;
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  s.size += 1 + digits;
}

std::string NumberText(int n) {
  WriterShort s;
  WriterShortNumber(s, n);
  return std::string(s.text, s.size);
}

void WriterFlushPending(Writer& w) {
  if (w.writer.pendingText.empty()) return;
  const std::size_t size = kPrintFrame + w.writer.pendingText.size();
  // The statement is a text of its own while the pending text still exists.
  TextGrow(w.text, 0, size);
  w.rules->placePrint(w);
  TextShrink(w.text, size + w.writer.pendingText.size());
  w.writer.pendingText.clear();
  w.writer.pendingRaw = 0;
}

std::size_t WriterPendingRoom(const Writer& w) {
  // A PRINT that starts in column 2 or later applies the fit rule to its whole string.
  const int start = w.writer.pendingStartCol;
  if (start < 2 || start > w.screen.columns) return SIZE_MAX;
  const auto room = static_cast<std::size_t>(w.screen.columns + 1 - start);
  return w.writer.pendingRaw >= room ? 0 : room - w.writer.pendingRaw;
}

bool WriterJoinWouldDiffer(const Writer& w, std::string_view text) {
  const std::size_t room = static_cast<std::size_t>(w.screen.columns + 1 - w.screen.col);
  const bool fits = text.size() <= room || w.screen.col == 1;
  if (!fits && !(text.size() == 1 && ScreenPending(w.screen) &&
                 WriterIsCharacterByte(static_cast<unsigned char>(text[0])))) {
    return true;
  }
  return text.size() > WriterPendingRoom(w);
}
