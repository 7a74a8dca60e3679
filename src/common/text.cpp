#include "common/text.h"

#include "common/failure.h"

void TextReset(TextStore& store) { store = TextStore{}; }

void TextFailTooLong() {
  Fail(FailureCode::kIllegalFunctionCall, FailureSite::kCommon);
}

void TextFailStoreFull() {
  Fail(FailureCode::kOutOfStringSpace, FailureSite::kCommon);
}
