// libFuzzer target: the whole conversion in one process, state reset for
// every input, and the round-trip property asserted on every run that ends
// without a run-time failure.
//
// The first byte chooses the switches: bit 0 set gives /L (one statement
// per line), bit 1 set gives /B (no COLOR statements); the rest is the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/round_trip.h"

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
  return 0;
}
