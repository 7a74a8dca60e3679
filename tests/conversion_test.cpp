// The conversion object: a reset gives a fresh conversion whatever came
// before, the state key sees every field it lists, a snapshot brings the
// state back, and many conversions run at once on many threads, each
// writing exactly the bytes it writes alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>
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
#include "support/fields.h"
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
      conv.options.date = "12-24-2026";
      ConvertMemoryParallel(conv, input, output, *plan);
    } else {
      conv.options.date = "12-24-2026";
      ConvertMemory(conv, input, output);
    }
  } catch (const RunFailure& f) {
    failure = FailureReport(f);
  }
  return output + '\0' + failure;
}

std::string Fresh(const std::string& input, bool allowMultiple, bool allowColor) {
  const auto conv = std::make_unique<Conversion>();
  conv->options.allowMultiple = allowMultiple;
  conv->options.allowColor = allowColor;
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
  EXPECT_TRUE(conv->options.allowMultiple);
  EXPECT_TRUE(conv->options.allowColor);
  conv->options.allowMultiple = false;
  conv->options.allowColor = false;
  const std::string input = "\x1b[1;33mHi\x1b[2;2Hyo";
  const std::string once = Converted(*conv, input, nullptr);
  EXPECT_EQ(once, kHeader + "PRINT \"Hi\";\r\nLOCATE 2, 2\r\nPRINT \"yo\";\r\n" + '\0');
  ConversionReset(*conv);
  EXPECT_FALSE(conv->options.allowMultiple);
  EXPECT_FALSE(conv->options.allowColor);
  EXPECT_EQ(Converted(*conv, input, nullptr), once);
}

// Changes one field, whatever its type: a flag flipped, a number moved on, a
// text grown, a cell changed, a pointer pointed elsewhere; a struct in every field.
template <class T>
void ChangeField(T& field) {
  if constexpr (std::is_same_v<T, bool>) {
    field = !field;
  } else if constexpr (std::is_integral_v<T>) {
    field = static_cast<T>(field + 1);
  } else if constexpr (std::is_same_v<T, TextBuffer>) {
    field += 'x';
  } else if constexpr (std::is_same_v<T, ScreenCells>) {
    field[3][4] = static_cast<std::uint8_t>(field[3][4] + 1);
  } else if constexpr (std::is_pointer_v<T>) {
    static std::remove_pointer_t<T> other;
    field = field == &other ? nullptr : &other;
  } else {
    ForEachField(field, [](std::size_t, auto& inner) { ChangeField(inner); });
  }
}

bool KeyLeavesOut(std::string_view part, std::size_t offset) {
  for (const ConversionLeftOut& out : kKeyLeftOut) {
    if (part == out.part && offset == out.offset) return true;
  }
  return false;
}

// Every field of `part` (one of the state parts of `conv`) changes the key
// unless the key names it as left out; returns how many fields it left out.
template <class Part>
std::size_t ExpectKeySeesEveryField(Conversion& conv, Part& part, std::string_view name,
                                    const ConversionSnapshot& base) {
  const ConversionKey before = ConversionKeyOf(conv);
  std::size_t leftOut = 0;
  for (std::size_t i = 0; i < FieldCount<Part>(); ++i) {
    ConversionRestore(conv, base);
    std::size_t offset = 0;
    ForEachField(part, [&](std::size_t index, auto& field) {
      if (index != i) return;
      offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&field) -
                                        reinterpret_cast<const char*>(&part));
      ChangeField(field);
    });
    SCOPED_TRACE(testing::Message() << name << " field " << i << " at offset " << offset);
    const bool out = KeyLeavesOut(name, offset);
    leftOut += out ? 1 : 0;
    EXPECT_NE(ConversionKeyOf(conv) != before, out) << (out ? "left out, yet in the key"
                                                            : "neither in the key nor left out");
  }
  ConversionRestore(conv, base);
  return leftOut;
}

// Found by visiting the fields, not by a list of them: a field added to a
// state part fails here until the key takes it or names it as left out.
TEST(ConversionObjectTest, KeySeesEveryStateField) {
  const auto conv = std::make_unique<Conversion>();
  ConversionReset(*conv);
  std::string output;
  OutAttachMemory(conv->out, &output);
  // A pending text, so that the column where it began counts.
  ProcessChars(*conv, "\x1b[1;33mHi \x1b[s\x1b[5;7Hab");
  ASSERT_FALSE(conv->writer.pendingText.empty());
  ConversionSnapshot base;
  ConversionSave(*conv, base);
  std::size_t leftOut = 0;
  leftOut += ExpectKeySeesEveryField(*conv, conv->text, "text", base);
  leftOut += ExpectKeySeesEveryField(*conv, conv->screen, "screen", base);
  leftOut += ExpectKeySeesEveryField(*conv, conv->writer, "writer", base);
  leftOut += ExpectKeySeesEveryField(*conv, conv->interp, "interp", base);
  // Every field the key names as left out is one of them.
  EXPECT_EQ(leftOut, std::size(kKeyLeftOut));
  // The column where the pending text began counts only while there is one.
  conv->writer.pendingText.clear();
  const ConversionKey empty = ConversionKeyOf(*conv);
  conv->writer.pendingStartCol += 1;
  EXPECT_EQ(ConversionKeyOf(*conv), empty);
  OutReset(conv->out);
}

// A snapshot taken part way through brings back every part, texts included,
// so that the rest of the input converts as if nothing had happened between.
TEST(ConversionObjectTest, SnapshotRestoresTheState) {
  const std::string first = "\x1b[1;33mHello \x1b[s\x1b[5;7Hworld \x1b[3";
  const std::string second = "1mred\x1b[u*\r\nend";
  const auto conv = std::make_unique<Conversion>();
  std::string whole;
  conv->options.date = "12-24-2026";
  ConvertMemory(*conv, first + second, whole);

  std::string output;
  ConversionReset(*conv);
  OutAttachMemory(conv->out, &output);
  conv->options.date = "12-24-2026";
  WriteHeader(*conv, conv->header);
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
          conv->options.allowMultiple = job.allowMultiple;
          conv->options.allowColor = job.allowColor;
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
