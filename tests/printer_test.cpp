#include "common/printer.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "view/codes.h"

namespace {

// Everything written to `file` so far.
std::string FileText(std::FILE* file) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(::fileno(file), buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// Standard error caught in a file for the length of a test.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stderr);
    saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_GE(::dup2(::fileno(file), STDERR_FILENO), 0);
  }
  void TearDown() override {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
  }
  // What standard error received so far.
  std::string Caught() const {
    return FileText(file);
  }
  int saved = -1;
  std::FILE* file = nullptr;
};

TEST_F(PrinterTest, AMessageClearsTheTransientLineFirst) {
  PrintTransient("3/10 files");
  PrintTransient("4/10 files");
  PrintMessage("muralix: a.ans: reason\n");
  PrintMessage("muralix: b.ans: reason\n");
  PrintTransient("5/10 files");
  PrintClearTransient();
  PrintClearTransient();
  EXPECT_EQ(Caught(),
            "\r\033[K3/10 files\r\033[K4/10 files\r\033[Kmuralix: a.ans: reason\n"
            "muralix: b.ans: reason\n\r\033[K5/10 files\r\033[K");
}

TEST_F(PrinterTest, MessagesWaitWhileTheViewHoldsTheTerminal) {
  PrintViewUp(true);
  PrintMessage("muralix: a.ans: a note\n");
  PrintTransient("no progress line over the picture");
  PrintMessage("muralix: b.ans: another\n");
  EXPECT_EQ(Caught(), "");
  PrintViewUp(false);
  EXPECT_EQ(Caught(), "muralix: a.ans: a note\nmuralix: b.ans: another\n");
  PrintMessage("muralix: c.ans: at once\n");
  EXPECT_EQ(Caught(), "muralix: a.ans: a note\nmuralix: b.ans: another\nmuralix: c.ans: at once\n");
}

// Threads that give messages and redraw the transient line at once: every
// message arrives whole, on a line of its own.
TEST_F(PrinterTest, ThreadsNeverCutIntoEachOther) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string line = "muralix: thread " + std::to_string(t) + ": " +
                               std::string(200, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < 100; ++i) {
        PrintMessage(line);
        PrintTransient("progress " + std::to_string(i));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  PrintClearTransient();
  std::string text = Caught();
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("muralix: thread ", at)) != std::string::npos; ++at) {
    const int t = text[at + 16] - '0';
    ASSERT_EQ(text.substr(at + 17, 203), ": " + std::string(200, static_cast<char>('a' + t)) + "\n");
    ASSERT_TRUE(at < 3 || text.compare(at - 3, 3, "\033[K") == 0 || text[at - 1] == '\n');
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

// What `write` sends to standard output.
template <typename Write>
std::string CaughtOut(Write write) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* file = std::tmpfile();
  if (saved < 0 || file == nullptr || ::dup2(::fileno(file), STDOUT_FILENO) < 0) {
    ADD_FAILURE() << "standard output could not be caught";
    return "";
  }
  write();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string text = FileText(file);
  std::fclose(file);
  return text;
}

// A message in the console's yellow on black shows on the terminal in the
// codes the live view sends for that attribute, and leaves its colours off.
TEST(PrinterColoursTest, AnAlertIsInTheViewsOwnCodes) {
  for (const bool truecolor : {false, true}) {
    std::string codes;
    int fg = -1, bg = -1;
    bool blink = false;
    TermAppendColor(codes, fg, bg, blink, kPrintAlertColor, false, truecolor);
    EXPECT_EQ(CaughtOut([&] { PrintOutAlert("\r\n ERROR \r\n", truecolor); }),
              codes + "\r\n ERROR \r\n\033[0m")
        << "truecolor " << truecolor;
  }
  EXPECT_EQ(CaughtOut([] {
              PrintOutTinted("\033[33mbanner");
              PrintUntint();
            }),
            "\033[33mbanner\033[0m");
}

}  // namespace
