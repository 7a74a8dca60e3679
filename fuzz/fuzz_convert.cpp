// libFuzzer target: the whole conversion in one process, state reset for
// every input, and the round-trip property asserted on every run that ends
// without a run-time failure; then the conversion over threads, cut in a way
// the input's size chooses, must write and fail exactly as the plain loop.
//
// The first byte chooses the switches: bit 0 set gives /L (one statement
// per line), bit 1 set gives /B (no COLOR statements), and bit 2 set checks
// the round trip of the --classic program as well; the rest is the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "support/round_trip.h"

namespace {

// Output, then the failure report ("" for none).
std::string Convert(Conversion& conv, std::string_view input, const ParallelPlan* plan) {
  std::string output;
  std::string failure;
  try {
    if (plan != nullptr) {
      ConvertMemoryParallel(conv, input, "01-01-2000", output, *plan);
    } else {
      ConvertMemory(conv, input, "01-01-2000", output);
    }
  } catch (const RunFailure& f) {
    failure = FailureReport(f);
  }
  return output + '\0' + failure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int allowMultiple = (data[0] & 1) != 0 ? 0 : 1;
  const int allowColor = (data[0] & 2) != 0 ? 0 : 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const RoundTrip trip = CheckRoundTrip(input, allowMultiple, allowColor);
  if (!trip.mismatch.empty()) {
    std::fprintf(stderr, "round trip failed (%s%s): %s\n", allowMultiple ? "" : "/L ",
                 allowColor ? "" : "/B", trip.mismatch.c_str());
    std::abort();
  }
  if ((data[0] & 4) != 0) {
    const RoundTrip classic = CheckRoundTrip(input, allowMultiple, allowColor, ProgramForm::kClassic);
    if (!classic.mismatch.empty()) {
      std::fprintf(stderr, "round trip failed (--classic %s%s): %s\n", allowMultiple ? "" : "/L ",
                   allowColor ? "" : "/B", classic.mismatch.c_str());
      std::abort();
    }
  }
  ParallelPlan plan;
  plan.workers = 2;
  plan.slots = 3;
  // Small chunks for small inputs; at most a few dozen for large ones, which
  // keeps runs fast.
  plan.chunk = std::max<std::size_t>(1 + size % 997, size / 32);
  plan.lookback = size / 7 % 64;
  plan.step = 1 + size % 13;
  plan.outputLimit = 64 + size % 4096;
  // One conversion object for every input, as a batch would reuse it.
  static const auto conv = std::make_unique<Conversion>();
  conv->allowMultiple = allowMultiple != 0;
  conv->allowColor = allowColor != 0;
  if (Convert(*conv, input, nullptr) != Convert(*conv, input, &plan)) {
    std::fprintf(stderr, "the conversion over threads differs (%s%s, chunk %zu)\n",
                 allowMultiple ? "" : "/L ", allowColor ? "" : "/B", plan.chunk);
    std::abort();
  }
  return 0;
}
