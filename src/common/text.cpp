#include "common/text.h"

#include "common/failure.h"

TextStore textStore;

void TextReset() { textStore = TextStore{}; }

std::string_view TakeField(std::string_view& text, char delim) {
  const std::size_t at = text.find(delim);
  if (at == std::string_view::npos) {
    std::string_view field = text;
    text = {};
    return field;
  }
  std::string_view field = text.substr(0, at);
  text.remove_prefix(at + 1);
  return field;
}

void TextFailTooLong() {
  Fail(FailureCode::kIllegalFunctionCall, FailureSite::kCommon);
}

void TextFailStoreFull() {
  Fail(FailureCode::kOutOfStringSpace, FailureSite::kCommon);
}
