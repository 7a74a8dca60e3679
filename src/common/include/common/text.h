// Text values: byte strings bounded one by one and together.
//
// Every text value holds at most kTextMax bytes, and the texts a conversion
// holds at once (the open escape sequence, the pending PRINT text and the
// statement being placed) share one store of kTextStoreCapacity bytes. Owners
// reserve room before they grow a text and give it back when they shrink it;
// the store only counts, it never allocates.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

/// The longest a single text value may be.
inline constexpr std::size_t kTextMax = 32767;

/// The capacity of the store shared by all text values of a conversion.
inline constexpr std::size_t kTextStoreCapacity = 49152;

/// The text accounting of one conversion.
struct TextStore {
  std::size_t used = 0;  ///< bytes held by all live text values, 0..capacity
};

/// The bytes of one text value, in storage its conversion allocates once and
/// never grows: no allocation while converting.
struct TextBuffer {
  char* bytes = nullptr;
  std::size_t length = 0;
  std::size_t room = 0;  ///< bytes the storage holds

  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  std::size_t capacity() const { return room; }
  const char* data() const { return bytes; }
  void clear() { length = 0; }
  operator std::string_view() const { return std::string_view(bytes, length); }
  TextBuffer& operator+=(std::string_view s) {
    // The text bounds are checked before every append; past the storage is a
    // fault of this program, never of the input.
    if (s.size() > room - length) std::abort();
    std::memcpy(bytes + length, s.data(), s.size());
    length += s.size();
    return *this;
  }
  TextBuffer& operator+=(char c) {
    if (length == room) std::abort();
    bytes[length++] = c;
    return *this;
  }
};

/// Empties the store; every owner resets its texts together with it.
void TextReset(TextStore& store);

/// Makes room for a text of `oldLength` bytes to grow by `added` bytes:
/// "Illegal function call" past kTextMax, "Out of string space" past the store.
inline void TextGrow(TextStore& store, std::size_t oldLength, std::size_t added);

/// Gives back `removed` bytes of a text that shrank or was dropped.
inline void TextShrink(TextStore& store, std::size_t removed) { store.used -= removed; }

/// Cuts the field before the first `delim` off `text`; the delimiter goes with
/// it. Without a delimiter the whole text is the field and `text` is emptied.
inline std::string_view TakeField(std::string_view& text, char delim) {
  // Fields are short: a plain scan beats a library search here.
  std::size_t at = 0;
  while (at < text.size() && text[at] != delim) ++at;
  const std::string_view field = text.substr(0, at);
  text.remove_prefix(at < text.size() ? at + 1 : at);
  return field;
}

/// `bytes` with every byte outside 32-126 and 128-255 made a blank, trailing
/// blanks dropped: outside text that must not end a line or steer a terminal.
std::string TextPrintable(std::string_view bytes);

/// `c` with a-z made A-Z, and nothing else changed (as DOS and BASIC fold
/// names).
constexpr char TextUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

/// TextUpper of every byte of `text`.
inline std::string TextUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = TextUpper(c);
  return upper;
}

[[noreturn]] void TextFailTooLong();
[[noreturn]] void TextFailStoreFull();

inline void TextGrow(TextStore& store, std::size_t oldLength, std::size_t added) {
  if (oldLength + added > kTextMax) TextFailTooLong();
  if (store.used + added > kTextStoreCapacity) TextFailStoreFull();
  store.used += added;
}
