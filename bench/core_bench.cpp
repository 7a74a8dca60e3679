// The conversion core in memory: bytes per second from the interpreter's
// entry to the output buffer, on generated art. No files, no terminal.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "art_stream.h"
#include "format_stream.h"
#include "formats/formats.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "interpreter/interpreter.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

const std::string& BenchInput() {
  static const std::string input = [] {
    ArtSeed(kArtDefaultSeed);
    return ArtStream(1000 * 1000);
  }();
  return input;
}

// A whole conversion as the driver does it, header and final flush included.
void BM_ConvertMemory(benchmark::State& state) {
  const std::string& input = BenchInput();
  const auto conv = std::make_unique<Conversion>();
  std::string output;
  output.reserve(4 * input.size());
  for (auto _ : state) {
    conv->options.date = "01-01-2000";
    ConvertMemory(*conv, input, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["out_per_in"] =
      static_cast<double>(output.size()) / static_cast<double>(input.size());
}
BENCHMARK(BM_ConvertMemory)->Unit(benchmark::kMillisecond);

// The classic forms (--classic, --gw), their programs whole or in parts of
// the form's own budget, the parts in memory: what writing in parts costs.
void BM_ConvertClassic(benchmark::State& state) {
  const std::string& input = BenchInput();
  const auto conv = std::make_unique<Conversion>();
  const bool chained = state.range(1) != 0;
  std::string output;
  output.reserve(4 * input.size());
  std::vector<std::string> parts;
  for (auto _ : state) {
    conv->options.date = "01-01-2000";
    conv->options.form = state.range(0) != 0 ? ProgramForm::kGw : ProgramForm::kClassic;
    if (chained) {
      ConvertMemoryChained(*conv, input, "ART.BAS", parts);
      benchmark::DoNotOptimize(parts.data());
    } else {
      ConvertMemory(*conv, input, output);
      benchmark::DoNotOptimize(output.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["parts"] = static_cast<double>(chained ? parts.size() : 1);
}
BENCHMARK(BM_ConvertClassic)
    ->ArgNames({"gw", "parts"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
// The same pages as BM_ConvertMemory's in a BBS art format, through its
// decoder: bytes of the format's file per second, and the time of the same
// pictures, to set beside BM_ConvertMemory's.
void BM_ConvertFormat(benchmark::State& state, const char* format) {
  ArtSeed(kArtDefaultSeed);
  const std::string input = FormatStream(format, ArtPagesIn(1000 * 1000));
  const auto conv = std::make_unique<Conversion>();
  InputFormat named = InputFormat::kAuto;
  FormatByName(format, named);
  std::string output;
  output.reserve(4 * input.size());
  for (auto _ : state) {
    conv->options.date = "01-01-2000";
    conv->options.format = named;
    ConvertMemory(*conv, input, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["out_per_in"] =
      static_cast<double>(output.size()) / static_cast<double>(input.size());
}
BENCHMARK_CAPTURE(BM_ConvertFormat, ctrl_a, "ctrl-a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, pcboard, "pcboard")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, wildcat, "wildcat")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, pipe, "pipe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, avatar, "avatar")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, bin, "bin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFormat, xbin, "xbin")->Unit(benchmark::kMillisecond);

// ProcessChars fed `chunk` bytes per call (1 = the byte loop's old way).
void BM_ProcessChars(benchmark::State& state) {
  const std::string& input = BenchInput();
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const auto conv = std::make_unique<Conversion>();
  std::string output;
  output.reserve(4 * input.size());
  for (auto _ : state) {
    ConversionReset(*conv);
    ScreenColor(conv->screen, 7, 0);
    ScreenClear(conv->screen);
    output.clear();
    OutAttachMemory(conv->out, &output);
    std::string_view rest = input;
    while (!rest.empty()) {
      const std::size_t n = rest.size() < chunk ? rest.size() : chunk;
      ProcessChars(*conv, rest.substr(0, n));
      rest.remove_prefix(n);
    }
    PrintText(*conv, "", 1);
    OutClose(conv->out);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ProcessChars)->Arg(1)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
