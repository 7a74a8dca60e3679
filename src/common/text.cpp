#include "common/text.h"

#include "common/failure.h"

void TextReset(TextStore& store) { store = TextStore{}; }

std::string TextPrintable(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TextFailTooLong() {
  Fail(FailureCode::kIllegalFunctionCall, FailureSite::kCommon);
}

void TextFailStoreFull() {
  Fail(FailureCode::kOutOfStringSpace, FailureSite::kCommon);
}
