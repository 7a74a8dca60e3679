#include "common/text.h"

#include "common/failure.h"

thread_local constinit TextStore textStore;

void TextReset() { textStore = TextStore{}; }

void TextFailTooLong() {
  Fail(FailureCode::kIllegalFunctionCall, FailureSite::kCommon);
}

void TextFailStoreFull() {
  Fail(FailureCode::kOutOfStringSpace, FailureSite::kCommon);
}
