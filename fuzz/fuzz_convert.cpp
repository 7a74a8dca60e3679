// libFuzzer target: the whole conversion in one process, state reset for
// every input, and the round-trip property asserted on every run that ends
// without a run-time failure; then the conversion over threads, cut in a way
// the input's size chooses, must write and fail exactly as the plain loop.
//
// The first byte chooses the switches: bit 0 set gives /L (one statement
// per line), bit 1 set gives /B (no COLOR statements); the rest is the input.
// The input is also read as a file that may end with a SAUCE record: no text
// taken from it may hold a control byte, and with bit 2 set (bit 3: --qb64)
// its conversion, iCE where the record says, must round-trip as well. Bit 4
// set checks the round trip of the --classic program too, written in parts
// of a few hundred bytes to a few KB (the input's size picks the budget, an
// eighth of its size more), so that its parts end at every kind of place. Bits 5-7 choose the input's
// format: 0 as its first bytes and its record say (an XBin mark, a SAUCE
// record of BinaryText, XBin, PCBoard or Avatar), 1-7 one of the BBS art
// formats' decoders.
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
#include "formats/formats.h"
#include "sauce/sauce.h"
#include "support/round_trip.h"

namespace {

// Output, then the failure report ("" for none).
std::string Convert(Conversion& conv, std::string_view input, const ParallelPlan* plan) {
  std::string output;
  std::string failure;
  try {
    if (plan != nullptr) {
      conv.options.date = "01-01-2000";
      ConvertMemoryParallel(conv, input, output, *plan);
    } else {
      conv.options.date = "01-01-2000";
      ConvertMemory(conv, input, output);
    }
  } catch (const RunFailure& f) {
    failure = FailureReport(f);
  }
  return output + '\0' + failure;
}

}  // namespace

// The decoders bits 5-7 choose, after kAuto.
constexpr InputFormat kFormats[8] = {InputFormat::kAuto,    InputFormat::kCtrlA,
                                     InputFormat::kPcboard, InputFormat::kWildcat,
                                     InputFormat::kPipe,    InputFormat::kAvatar,
                                     InputFormat::kBin,     InputFormat::kXbin};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int allowMultiple = (data[0] & 1) != 0 ? 0 : 1;
  const int allowColor = (data[0] & 2) != 0 ? 0 : 1;
  const InputFormat format = kFormats[data[0] >> 5];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  Options options;
  options.allowMultiple = allowMultiple != 0;
  options.allowColor = allowColor != 0;
  options.format = format;
  const RoundTrip trip = CheckOptionsRoundTrip(input, options);
  if (!trip.mismatch.empty()) {
    std::fprintf(stderr, "round trip failed (%s%s): %s\n", allowMultiple ? "" : "/L ",
                 allowColor ? "" : "/B", trip.mismatch.c_str());
    std::abort();
  }
  // Every other input also on one of the other consoles, picked by its size.
  constexpr int kConsoles[4][2] = {{40, 25}, {80, 43}, {80, 50}, {40, 50}};
  const bool otherConsole = size % 2 == 1;
  Options sized = options;
  sized.columns = kConsoles[size / 2 % 4][0];
  sized.lines = kConsoles[size / 2 % 4][1];
  const RoundTrip other = otherConsole ? CheckOptionsRoundTrip(input, sized) : RoundTrip{};
  if (!other.mismatch.empty()) {
    std::fprintf(stderr, "round trip failed (%dx%d%s%s): %s\n", sized.columns, sized.lines,
                 allowMultiple ? "" : " /L", allowColor ? "" : " /B", other.mismatch.c_str());
    std::abort();
  }
  if ((data[0] & 16) != 0) {
    options.form = ProgramForm::kClassic;
    // A budget that grows with the input: a few hundred bytes to a few KB for
    // small ones, and no more than some dozens of parts for the largest,
    // whose parts of a few hundred bytes would each hold one statement, tens
    // of thousands of them.
    const RoundTrip classic = CheckChainedRoundTrip(input, options, 400 + size % 2000 + size / 8);
    if (!classic.mismatch.empty()) {
      std::fprintf(stderr, "round trip failed (--classic %s%s): %s\n", allowMultiple ? "" : "/L ",
                   allowColor ? "" : "/B", classic.mismatch.c_str());
      std::abort();
    }
  }
  const SauceRecord record = SauceRead(input);
  for (const std::string& text :
       {record.title, record.author, record.group, record.date, record.font, SauceCredit(record)}) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) {
        std::fprintf(stderr, "a control byte in a text from the SAUCE record\n");
        std::abort();
      }
    }
  }
  if (record.size > input.size()) {
    std::fprintf(stderr, "a SAUCE record larger than the input\n");
    std::abort();
  }
  if ((data[0] & 4) != 0) {
    const RoundTrip art =
        CheckSauceRoundTrip(input, allowMultiple, allowColor, 0, (data[0] & 8) != 0);
    if (!art.mismatch.empty()) {
      std::fprintf(stderr, "round trip with the SAUCE record failed: %s\n", art.mismatch.c_str());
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
  conv->options.allowMultiple = allowMultiple != 0;
  conv->options.allowColor = allowColor != 0;
  conv->options.format = format;
  // Those inputs over threads on that console too, whose size every
  // worker's guess carries.
  conv->options.columns = otherConsole ? sized.columns : 0;
  conv->options.lines = otherConsole ? sized.lines : 0;
  if (Convert(*conv, input, nullptr) != Convert(*conv, input, &plan)) {
    std::fprintf(stderr, "the conversion over threads differs (%s%s, chunk %zu)\n",
                 allowMultiple ? "" : "/L ", allowColor ? "" : "/B", plan.chunk);
    std::abort();
  }
  return 0;
}
