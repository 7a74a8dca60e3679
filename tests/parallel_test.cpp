// The conversion over threads must write exactly what the plain loop writes
// and fail the same way after the same output, however the input is cut:
// tiny chunks, bytes before a chunk or none, points further apart than the
// chunk, workers that stop early, one worker or several.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "console/console.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "input/input.h"
#include "interpreter/interpreter.h"
#include "support/ansi_generator.h"
#include "support/corpus.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  std::string output;
  std::string failure;  // the whole report, location included; "" for none
};

Result Convert(const std::string& input, int allowMultiple, int allowColor,
               const ParallelPlan* plan) {
  Result result;
  const auto conv = std::make_unique<Conversion>();
  conv->options.allowMultiple = allowMultiple != 0;
  conv->options.allowColor = allowColor != 0;
  try {
    if (plan != nullptr) {
      conv->options.date = "01-01-2000";
      ConvertMemoryParallel(*conv, input, result.output, *plan);
    } else {
      conv->options.date = "01-01-2000";
      ConvertMemory(*conv, input, result.output);
    }
  } catch (const RunFailure& failure) {
    result.failure = FailureReport(failure);
  }
  return result;
}

ParallelPlan MakePlan(std::size_t workers, std::size_t chunk, std::size_t lookback,
                      std::size_t step, std::size_t outputLimit) {
  ParallelPlan plan;
  plan.workers = workers;
  plan.slots = workers + 2;
  plan.chunk = chunk;
  plan.lookback = lookback;
  plan.step = step;
  plan.outputLimit = outputLimit;
  return plan;
}

struct PlanCase {
  const char* name;
  ParallelPlan plan;
};

const std::vector<PlanCase>& Plans() {
  static const std::vector<PlanCase> plans = {
      {"chunks of 7 bytes, nothing before them", MakePlan(2, 7, 0, 3, 1 << 20)},
      {"chunks of 64, 32 bytes before", MakePlan(3, 64, 32, 16, 1 << 20)},
      {"points further apart than the chunk", MakePlan(2, 100, 50, 1000, 1 << 20)},
      {"workers stopping early", MakePlan(1, 256, 64, 32, 100)},
      {"more bytes before than in the chunk", MakePlan(4, 50, 400, 10, 1 << 20)},
      {"the run's own plan", ParallelPlan{}},
  };
  return plans;
}

// Every plan and switch mode against the plain loop.
void ExpectSameAsPlain(const std::string& input) {
  for (int allowMultiple : {1, 0}) {
    for (int allowColor : {1, 0}) {
      const Result plain = Convert(input, allowMultiple, allowColor, nullptr);
      for (const PlanCase& c : Plans()) {
        SCOPED_TRACE(std::string(c.name) + (allowMultiple ? "" : " /L") + (allowColor ? "" : " /B"));
        const Result parallel = Convert(input, allowMultiple, allowColor, &c.plan);
        EXPECT_EQ(parallel.failure, plain.failure);
        EXPECT_TRUE(parallel.output == plain.output)
            << "outputs differ first at byte "
            << std::distance(plain.output.begin(),
                             std::mismatch(plain.output.begin(), plain.output.end(),
                                           parallel.output.begin(), parallel.output.end())
                                 .first)
            << " of " << plain.output.size();
      }
    }
  }
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(ParallelTest, FixturesAndTheExample) {
  std::vector<fs::path> files = {fs::path(MURALIX_SOURCE_DIR) / "examples" / "example.ans"};
  for (const auto& entry : fs::directory_iterator(fs::path(MURALIX_SOURCE_DIR) / "tests" / "fixtures")) {
    if (entry.path().extension() == ".ans") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    ExpectSameAsPlain(ReadWhole(file));
  }
}

TEST(ParallelTest, GeneratedStreams) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSameAsPlain(GenerateAnsi(seed));
  }
}

// States that agree only by chance, or never, across a cut: long pending
// texts, sequences open across chunks, a position saved long before, output
// far larger than the input, failures and a Ctrl-Z at every distance from a
// cut, and the edges of the input.
TEST(ParallelTest, HardCuts) {
  const std::string picture = ReadWhole(fs::path(MURALIX_SOURCE_DIR) / "examples" / "example.ans");
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"quotes: pending texts too long to note", Repeat(std::string(70, '"') + "\r\n", 40)},
      {"line feeds inside one PRINT", Repeat("ab\ncd\n", 300)},
      {"a sequence open across every cut", Repeat("\x1b[1;3" + std::string(90, ';') + "1mX", 30)},
      {"a position saved once, restored late", "\x1b[5;9H\x1b[s" + Repeat("row\r\n", 200) + "\x1b[u*"},
      {"a position saved once, never restored", "\x1b[5;9H\x1b[s" + Repeat("row\r\n", 200)},
      {"saved again and again, restored now and then",
       Repeat("\x1b[2;3H\x1b[sab\r\ncd\x1b[7;1H\x1b[s" + Repeat("ef\r\n", 9) + "\x1b[u\x1b[4;4H\x1b[s", 40)},
      {"much output from little input", Repeat("\x1b[40E\x1b[2J", 60)},
      {"Overflow after a while", Repeat("\x1b[1;31mred \x1b[0m", 100) + "\x1b[40000C" + "tail"},
      {"Illegal function call in the middle", picture.substr(0, picture.size() / 2) + "\x1b[-1E" + picture},
      {"Ctrl-Z part way", picture + "\x1a" + picture},
      {"Ctrl-Z first", "\x1a" + picture},
      {"the picture four times", Repeat(picture, 4)},
  };
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    ExpectSameAsPlain(input);
  }
}

// Cursor moves within a few cells of each other, so that a state that
// differs only in the cursor often writes the same statements for a while;
// now and then a save or a restore of the position.
std::string NearbyMoves() {
  std::string moves;
  std::uint32_t x = 12345;
  const auto next = [&x](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  for (int i = 0; i < 400; ++i) {
    if (next(25) == 0) moves += next(3) == 0 ? "\x1b[u" : "\x1b[s";
    switch (next(4)) {
      case 0: moves += "\x1b[" + std::to_string(1 + next(3)) + "C"; break;
      case 1: moves += "\x1b[" + std::to_string(1 + next(2)) + ";" + std::to_string(1 + next(6)) + "H"; break;
      case 2: moves += "\x1b[" + std::to_string(1 + next(2)) + (next(2) ? "A" : "B"); break;
      default: moves += std::string(1 + next(3), static_cast<char>('a' + next(26))); break;
    }
  }
  return moves;
}

TEST(ParallelTest, StatesThatDifferInTheCursorOnly) { ExpectSameAsPlain(NearbyMoves()); }

TEST(ParallelTest, SharedCorpus) {
  const fs::path corpus = CorpusFolder();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << CorpusMissing();
  // Two plans are enough here: the pictures are long and the cuts many.
  const ParallelPlan plans[] = {MakePlan(3, 512, 256, 128, 1 << 20), MakePlan(2, 4096, 0, 1024, 2048)};
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string input = ReadWhole(entry.path());
    const Result plain = Convert(input, 1, 1, nullptr);
    for (const ParallelPlan& plan : plans) {
      const Result parallel = Convert(input, 1, 1, &plan);
      EXPECT_EQ(parallel.failure, plain.failure);
      EXPECT_TRUE(parallel.output == plain.output);
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

// A read that fails part way: everything before it is converted, as the
// plain loop converts every block read before a failing one, and the pending
// text is not written.
struct FailingSource {
  std::string_view bytes;
  std::size_t failAt = 0;
};

std::size_t FailingRead(const void* source, char* buffer, std::size_t size, std::uint64_t offset) {
  const auto& s = *static_cast<const FailingSource*>(source);
  if (offset >= s.failAt) Fail(FailureCode::kDeviceIoError, FailureSite::kDriver);
  const std::size_t n = std::min<std::size_t>(size, s.failAt - static_cast<std::size_t>(offset));
  std::memcpy(buffer, s.bytes.data() + offset, n);
  return n;
}

void Start(Conversion& conv, std::string& output, std::string_view input) {
  ConversionReset(conv);
  ScreenColor(conv.screen, 7, 0);
  ScreenClear(conv.screen);
  InAttachMemory(conv.in, input);
  OutAttachMemory(conv.out, &output);
  conv.options.date = "01-01-2000";
  WriteHeader(conv, conv.header);
}

TEST(ParallelTest, ReadFailurePartWay) {
  const std::string input = Repeat(GenerateAnsi(7), 3);
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{1}, input.size() / 3, input.size() - 1}) {
    SCOPED_TRACE("read fails at " + std::to_string(failAt));
    Result expected;
    const auto conv = std::make_unique<Conversion>();
    Start(*conv, expected.output, input);
    ProcessChars(*conv, std::string_view(input).substr(0, failAt));
    OutFlush(conv->out);
    expected.failure = FailureReport(RunFailure(FailureCode::kDeviceIoError, FailureSite::kDriver));

    for (const PlanCase& c : Plans()) {
      SCOPED_TRACE(c.name);
      Result got;
      Start(*conv, got.output, input);
      const FailingSource source{input, failAt};
      ParallelInput from;
      from.readAt = FailingRead;
      from.source = &source;
      try {
        ASSERT_TRUE(ConvertParallel(*conv, c.plan, from).started);
        PrintText(*conv, "", 1);
      } catch (const RunFailure& failure) {
        OutFlush(conv->out);
        got.failure = FailureReport(failure);
      }
      OutReset(conv->out);
      EXPECT_EQ(got.failure, expected.failure);
      EXPECT_TRUE(got.output == expected.output);
    }
  }
}

// Art whose state settles within a few rows: colour runs on rows that end
// with CR LF and scroll. A worker that starts a chunk from the state before
// it and runs through the bytes before the chunk stands where the main
// thread stands, so every chunk's output must come from its worker: a
// comparison that never agreed would still give the right bytes, but
// slowly, and only this count shows it.
TEST(ParallelTest, WorkersOutputIsUsedWhereTheGuessIsRight) {
  std::string art = "\x1b[0m\x1b[2J";
  const char* colours[] = {"\x1b[1;33;44m", "\x1b[0;36m", "\x1b[45m", "\x1b[0;1;31m"};
  for (int row = 0; row < 3000; ++row) {
    for (int k = 0; k < 4; ++k) {
      art += colours[(row + k) % 4];
      art += std::string(6 + (row * 7 + k * 3) % 11, static_cast<char>('a' + (row + k) % 26));
    }
    art += "\r\n";
  }
  const ParallelPlan plans[] = {MakePlan(3, 4096, 1024, 512, 1 << 20), ParallelPlan{}};
  for (const ParallelPlan& plan : plans) {
    SCOPED_TRACE("chunks of " + std::to_string(plan.chunk));
    const auto conv = std::make_unique<Conversion>();
    std::string output;
    conv->options.date = "01-01-2000";
    const ParallelRun run = ConvertMemoryParallel(*conv, art, output, plan);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.chunks, art.size() / plan.chunk + 1);
    EXPECT_EQ(run.taken, run.chunks);
    EXPECT_TRUE(output == Convert(art, 1, 1, nullptr).output);
  }
}

TEST(ParallelTest, PlanForAFile) {
  const std::size_t many = 16;
  EXPECT_EQ(PlanParallel(0, many).workers, 0u);
  EXPECT_EQ(PlanParallel(100000, many).workers, 0u);  // small files keep to one thread
  const ParallelPlan big = PlanParallel(100u << 20, many);
  EXPECT_GT(big.slots, big.workers);
  EXPECT_EQ(big.workers, 10u);
  EXPECT_EQ(PlanParallel(100u << 20, 1).workers, 0u);
  EXPECT_EQ(PlanParallel(100u << 20, 3).workers, 2u);
  // A count asked for is taken as it is, however busy the machine, up to the processors.
  cpu_set_t set;
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  const auto cpus = static_cast<std::size_t>(CPU_COUNT(&set));
  EXPECT_EQ(ParallelThreads(2), std::min<std::size_t>(cpus, 2));
  EXPECT_EQ(ParallelThreads(100000), cpus);
  EXPECT_GE(ParallelThreads(0), 1u);
  EXPECT_LE(ParallelThreads(0), cpus);
}

}  // namespace
