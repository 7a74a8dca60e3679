// The conversion object: a reset gives a fresh conversion whatever came
// before, the state key sees every field it lists, a snapshot brings the
// state back, and many conversions run at once on many threads, each
// writing exactly the bytes it writes alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "conversion/conversion.h"
#include "conversion/convert.h"
#include "conversion/parallel.h"
#include "interpreter/interpreter.h"
#include "support/ansi_generator.h"
#include "writer/output.h"
#include "writer/writer.h"

namespace {

namespace fs = std::filesystem;

// Output and failure report ("" for none) of one whole conversion.
std::string Converted(Conversion& conv, const std::string& input, const ParallelPlan* plan) {
  std::string output;
  std::string failure;
  try {
    if (plan != nullptr) {
      ConvertMemoryParallel(conv, input, "12-24-2026", output, *plan);
    } else {
      ConvertMemory(conv, input, "12-24-2026", output);
    }
  } catch (const RunFailure& f) {
    failure = FailureReport(f);
  }
  return output + '\0' + failure;
}

std::string Fresh(const std::string& input, bool allowMultiple, bool allowColor) {
  const auto conv = std::make_unique<Conversion>();
  conv->allowMultiple = allowMultiple;
  conv->allowColor = allowColor;
  return Converted(*conv, input, nullptr);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::string kHeader =
    "' This BASIC program was created on 12-24-2026 by MURALIX v1.0\r\n"
    "' It redraws an ANSI art picture on an 80x25 colour text screen.\r\n"
    "' Run it with a QBasic-compatible BASIC.\r\n"
    "\r\n"
    "COLOR 7, 0: CLS\r\n";

// Each conversion leaves state behind that the next must not see: colours,
// a saved position, an open sequence, pending text, a failure half way.
TEST(ConversionObjectTest, ReuseAfterAnyInputGivesTheFreshBytes) {
  const std::string green = "\x1b[1;32mgreen\x1b[s\x1b[10;10H";
  const std::string expected =
      kHeader + "COLOR  10: PRINT \"green\";: LOCATE 10, 10" + '\0';
  ASSERT_EQ(Fresh(green, true, true), expected);
  const std::string before[] = {
      "\x1b[5;5Hother\x1b[s\x1b[0;44m",          // colours and a saved position
      "\x1b[1;31mopen \x1b[12;3",                // a sequence left open
      std::string(500, 'x'),                     // text pending at the end
      "\x1b[1;33mred\x1b[-1E",                   // Illegal function call
      std::string(40000, 'A'),                   // a text past its bound
  };
  const auto conv = std::make_unique<Conversion>();
  for (const std::string& other : before) {
    SCOPED_TRACE(other.substr(0, 20));
    Converted(*conv, other, nullptr);
    EXPECT_EQ(Converted(*conv, green, nullptr), expected);
  }
}

TEST(ConversionObjectTest, ResetKeepsTheOptions) {
  const auto conv = std::make_unique<Conversion>();
  EXPECT_TRUE(conv->allowMultiple);
  EXPECT_TRUE(conv->allowColor);
  conv->allowMultiple = false;
  conv->allowColor = false;
  const std::string input = "\x1b[1;33mHi\x1b[2;2Hyo";
  const std::string once = Converted(*conv, input, nullptr);
  EXPECT_EQ(once, kHeader + "PRINT \"Hi\";\r\nLOCATE 2, 2\r\nPRINT \"yo\";\r\n" + '\0');
  ConversionReset(*conv);
  EXPECT_FALSE(conv->allowMultiple);
  EXPECT_FALSE(conv->allowColor);
  EXPECT_EQ(Converted(*conv, input, nullptr), once);
}

// Every field the key lists changes it; the fields it leaves out do not.
TEST(ConversionObjectTest, KeySeesEachStateField) {
  const auto conv = std::make_unique<Conversion>();
  ConversionReset(*conv);
  const ConversionKey base = ConversionKeyOf(*conv);
  struct Change {
    const char* field;
    std::function<void(Conversion&)> apply;
    bool changesKey;
  };
  const Change changes[] = {
      {"allowMultiple", [](Conversion& c) { c.allowMultiple = false; }, true},
      {"allowColor", [](Conversion& c) { c.allowColor = false; }, true},
      {"screen.row", [](Conversion& c) { c.screen.row = 3; }, true},
      {"screen.col", [](Conversion& c) { c.screen.col = 81; }, true},
      {"screen.attr", [](Conversion& c) { c.screen.attr = 0x1E; }, true},
      {"writer.outLineLength", [](Conversion& c) { c.writer.outLineLength = 12; }, true},
      {"writer.pendingText", [](Conversion& c) { c.writer.pendingText += "ab"; }, true},
      {"writer.pendingRaw", [](Conversion& c) { c.writer.pendingRaw = 2; }, true},
      {"writer.pendingStartCol with text",
       [](Conversion& c) {
         c.writer.pendingText += "a";
         c.writer.pendingStartCol = 9;
       },
       true},
      {"writer.lastFg", [](Conversion& c) { c.writer.lastFg = 14; }, true},
      {"writer.lastBg", [](Conversion& c) { c.writer.lastBg = 1; }, true},
      {"interp.escBuffer", [](Conversion& c) { c.interp.escBuffer += " [1"; }, true},
      {"interp.sgrFg", [](Conversion& c) { c.interp.sgrFg = 3; }, true},
      {"interp.sgrBg", [](Conversion& c) { c.interp.sgrBg = 4; }, true},
      {"interp.sgrBold", [](Conversion& c) { c.interp.sgrBold = true; }, true},
      {"interp.sgrBlink", [](Conversion& c) { c.interp.sgrBlink = true; }, true},
      {"text.used", [](Conversion& c) { c.text.used = 5; }, true},
      // Left out, each for its reason (see ConversionKeyOf).
      {"a cell", [](Conversion& c) { c.screen.chars[3][4] = 'x'; }, false},
      {"screen.scrolls", [](Conversion& c) { c.screen.scrolls = 9; }, false},
      {"writer.pendingStartCol without text", [](Conversion& c) { c.writer.pendingStartCol = 9; },
       false},
      {"interp.savedRow", [](Conversion& c) { c.interp.savedRow = 7; }, false},
      {"interp.saves", [](Conversion& c) { c.interp.saves = 2; }, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.field);
    change.apply(*conv);
    EXPECT_EQ(ConversionKeyOf(*conv) != base, change.changesKey);
    ConversionReset(*conv);
    conv->allowMultiple = true;
    conv->allowColor = true;
    ASSERT_EQ(ConversionKeyOf(*conv), base);
  }
}

// A snapshot taken part way through brings back every part, texts included,
// so that the rest of the input converts as if nothing had happened between.
TEST(ConversionObjectTest, SnapshotRestoresTheState) {
  const std::string first = "\x1b[1;33mHello \x1b[s\x1b[5;7Hworld \x1b[3";
  const std::string second = "1mred\x1b[u*\r\nend";
  const auto conv = std::make_unique<Conversion>();
  std::string whole;
  ConvertMemory(*conv, first + second, "12-24-2026", whole);

  std::string output;
  ConversionReset(*conv);
  OutAttachMemory(conv->out, &output);
  WriteHeader(*conv, "12-24-2026");
  ProcessChars(*conv, first);
  OutFlush(conv->out);
  ConversionSnapshot snapshot;
  ConversionSave(*conv, snapshot);
  const ConversionKey key = ConversionKeyOf(*conv);
  const std::size_t outputAt = output.size();
  ASSERT_FALSE(conv->writer.pendingText.empty());
  ASSERT_FALSE(conv->interp.escBuffer.empty());
  // Something else entirely, then back.
  ProcessChars(*conv, "\x1b[2J\x1b[0;44mother\x1b[sx" + std::string(300, 'q') + "\x1b[12");
  OutFlush(conv->out);
  ASSERT_GT(output.size(), outputAt);
  output.resize(outputAt);
  ConversionRestore(*conv, snapshot);
  EXPECT_EQ(ConversionKeyOf(*conv), key);
  EXPECT_EQ(std::string_view(conv->writer.pendingText), snapshot.pending);
  EXPECT_EQ(std::string_view(conv->interp.escBuffer), snapshot.esc);
  ProcessChars(*conv, second);
  PrintText(*conv, "", 1);
  OutClose(conv->out);
  EXPECT_EQ(output, whole);
}

// Several different conversions at once on several threads, each on its own
// object reused for input after input, some of them over threads of their
// own: each must write the bytes it writes alone. Runs under ThreadSanitizer.
TEST(ConversionThreadsTest, ManyConversionsAtOnce) {
  struct Job {
    std::string input;
    bool allowMultiple;
    bool allowColor;
    std::string expected;
  };
  std::vector<Job> jobs;
  const fs::path fixtures = fs::path(MURALIX_SOURCE_DIR) / "tests" / "fixtures";
  for (const char* name : {"worked.ans", "save_restore.ans", "tall.ans", "cursor_runs.ans"}) {
    jobs.push_back({ReadWhole(fixtures / name), true, true, ""});
  }
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    jobs.push_back({GenerateAnsi(seed), seed % 2 == 0, seed % 3 != 0, ""});
  }
  jobs.push_back({"\x1b[1;31mred \x1b[40000C tail", true, true, ""});  // Overflow
  for (Job& job : jobs) {
    ASSERT_FALSE(job.input.empty());
    job.expected = Fresh(job.input, job.allowMultiple, job.allowColor);
  }

  ParallelPlan plan;
  plan.workers = 2;
  plan.slots = 4;
  plan.chunk = 512;
  plan.lookback = 128;
  plan.step = 64;
  constexpr int kThreads = 6;
  constexpr int kRounds = 3;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto conv = std::make_unique<Conversion>();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread takes the jobs in its own order.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
          const Job& job = jobs[(i * 5 + static_cast<std::size_t>(t)) % jobs.size()];
          conv->allowMultiple = job.allowMultiple;
          conv->allowColor = job.allowColor;
          got[t].push_back(Converted(*conv, job.input, t % 3 == 2 ? &plan : nullptr));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[t].size(), jobs.size() * kRounds);
    for (std::size_t k = 0; k < got[t].size(); ++k) {
      const std::size_t i = k % jobs.size();
      const Job& job = jobs[(i * 5 + static_cast<std::size_t>(t)) % jobs.size()];
      EXPECT_TRUE(got[t][k] == job.expected) << "thread " << t << ", conversion " << k;
    }
  }
}

}  // namespace
