#include "support/pcbasic.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "support/command.h"

namespace {

namespace fs = std::filesystem;

// The first line of the epilogue; the program's own lines must stay below.
constexpr int kEpilogueFirst = 65000;

// Reads the cursor before anything else can move it, then every cell of a
// screen `columns` wide.
std::string Epilogue(int columns) {
  return "65000 R% = CSRLIN: C% = POS(0)\r\n"
         "65010 OPEN \"O\", #1, \"DUMP.TXT\"\r\n"
         "65020 PRINT #1, R%; C%\r\n"
         "65030 FOR Y% = 1 TO 25: FOR X% = 1 TO " + std::to_string(columns) +
         ": PRINT #1, SCREEN(Y%, X%); SCREEN(Y%, X%, 1);: NEXT X%: PRINT #1, \"\": NEXT Y%\r\n"
         "65040 CLOSE #1\r\n";
}

// A run longer than this has hung (a program of 60 KB takes about 3 seconds,
// a chain of its parts as many times that).
constexpr auto kTimeout = std::chrono::seconds(600);

std::string PcBasicCommand() {
  const char* name = std::getenv("MURALIX_PCBASIC");
  return name != nullptr && *name != '\0' ? name : "pcbasic";
}


std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The number of the program's last line, 0 when it has none.
int LastLineNumber(std::string_view program) {
  int last = 0;
  std::size_t pos = 0;
  while (pos < program.size()) {
    int number = 0;
    std::size_t digits = 0;
    while (pos + digits < program.size() && program[pos + digits] >= '0' &&
           program[pos + digits] <= '9' && digits < 6) {
      number = number * 10 + (program[pos + digits] - '0');
      ++digits;
    }
    if (digits > 0) last = number;
    const std::size_t lf = program.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return last;
}

// The runtime's message: the plain text before the last 0xFF that ends one.
// The picture's own bytes come first on standard output, the message often
// on the same line.
std::string RuntimeMessage(const std::string& stdoutText) {
  const std::size_t mark = stdoutText.rfind("\xff\r");
  if (mark == std::string::npos) return "";
  std::size_t start = mark;
  while (start > 0 && stdoutText[start - 1] >= ' ' && stdoutText[start - 1] <= '~') --start;
  return stdoutText.substr(start, mark - start);
}

// Starts PC-BASIC in `dir` and waits for it. "" or why it failed.
std::string PcBasicStart(const fs::path& dir, const std::string& keys) {
  int input[2];
  if (::pipe(input) != 0) return "no pipe for standard input";
  const std::string command = PcBasicCommand();
  const std::string home = dir.string();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(input[0]);
    ::close(input[1]);
    return "fork failed";
  }
  if (pid == 0) {
    // The settings and session files of PC-BASIC go to the scratch folder.
    ::setenv("HOME", home.c_str(), 1);
    for (const char* var :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
      ::setenv(var, home.c_str(), 1);
    }
    if (::chdir(home.c_str()) != 0) ::_exit(126);
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const std::string keyOption = "--keys=" + keys;
    if (keys.empty()) {
      ::execlp(command.c_str(), command.c_str(), "PROG.BAS", "--interface=none", "--quit",
               "--text-width=80", "--sound=false", static_cast<char*>(nullptr));
    } else {
      ::execlp(command.c_str(), command.c_str(), "PROG.BAS", "--interface=none", "--quit",
               "--text-width=80", "--sound=false", keyOption.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  // The write end stays open: the runtime sees a keyboard with no keys yet.
  ::close(input[0]);
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  std::string failure;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      failure = "lost the PC-BASIC process";
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      failure = "PC-BASIC timed out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(input[1]);
  if (failure.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    failure = "could not start " + command;
  }
  return failure;
}

bool ParseDump(const std::string& dump, PcBasicScreen& screen) {
  std::istringstream numbers(dump);
  if (!(numbers >> screen.row >> screen.col)) return false;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < screen.columns; ++c) {
      int ch = -1;
      int attr = -1;
      if (!(numbers >> ch >> attr) || ch < 0 || ch > 255 || attr < 0 || attr > 255) return false;
      screen.chars[r][c] = static_cast<std::uint8_t>(ch);
      screen.attrs[r][c] = static_cast<std::uint8_t>(attr);
    }
  }
  return true;
}

std::string Cell(int r, int c) {
  return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
}

}  // namespace

std::string PcBasicMissing() {
  const std::string command = PcBasicCommand();
  if (CommandOnPath(command)) return "";
  return command + " not found (Debian package python3-pcbasic)";
}

std::string PcBasicRun(std::string_view program, PcBasicScreen& screen) {
  return PcBasicRunParts({{"PROG.BAS", std::string(program)}}, screen);
}

std::string PcBasicRunParts(const std::vector<PcBasicFile>& parts, PcBasicScreen& screen) {
  return PcBasicRunKeys(parts, "", screen);
}

std::string PcBasicRunKeys(const std::vector<PcBasicFile>& parts, const std::string& keys,
                           PcBasicScreen& screen) {
  if (parts.empty()) return "no program";
  for (const auto& [name, text] : parts) {
    if (LastLineNumber(text) >= kEpilogueFirst) return name + ": line numbers reach the epilogue's";
    if (!text.empty() && text.back() != '\n') return name + ": the last line has no line end";
  }
  std::string pattern = (fs::temp_directory_path() / "muralix-pcbasic-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return "no scratch folder";
  const fs::path dir = pattern;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::ofstream file(dir / (i == 0 ? std::string("PROG.BAS") : parts[i].first), std::ios::binary);
    file.write(parts[i].second.data(), static_cast<std::streamsize>(parts[i].second.size()));
    if (i + 1 == parts.size()) {
      const std::string epilogue = Epilogue(screen.columns);
      file.write(epilogue.data(), static_cast<std::streamsize>(epilogue.size()));
    }
  }
  std::string result = PcBasicStart(dir, keys);
  if (result.empty()) {
    const fs::path dump = dir / "DUMP.TXT";
    if (!fs::exists(dump)) {
      const std::string message = RuntimeMessage(ReadAll(dir / "stdout.txt"));
      result = message.empty() ? "PC-BASIC ended without reaching the epilogue" : message;
    } else if (!ParseDump(ReadAll(dump), screen)) {
      result = "the screen dump is incomplete";
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

std::string PcBasicCompare(const PcBasicScreen& screen, const ScreenState& console,
                           const bool (*ignoreForeground)[kScreenColumns]) {
  if (console.rows != kScreenRows || console.columns != screen.columns) {
    return "the converter's console is " + std::to_string(console.columns) + "x" +
           std::to_string(console.rows) + ", PC-BASIC's screen was read " +
           std::to_string(screen.columns) + "x25";
  }
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < console.columns; ++c) {
      const int want = console.chars[r][c];
      const int got = screen.chars[r][c];
      if (got != want) {
        return Cell(r, c) + ": character " + std::to_string(got) + " where the converter has " +
               std::to_string(want);
      }
      // Blank glyphs show their background only.
      const bool blank = want == 0 || want == 32 || want == 255;
      int mask = blank ? 0x70 : 0xFF;
      if (ignoreForeground != nullptr && ignoreForeground[r][c]) mask &= 0x70;
      if ((screen.attrs[r][c] & mask) != (console.attrs[r][c] & mask)) {
        return Cell(r, c) + ": attribute " + std::to_string(screen.attrs[r][c]) +
               " where the converter has " + std::to_string(console.attrs[r][c]);
      }
    }
  }
  // CSRLIN and POS(0) in the overflow position: the next row (on rows 1-23)
  // and column 1.
  const bool pending = console.col == console.columns + 1;
  const int row = pending && console.row <= 23 ? console.row + 1 : console.row;
  const int col = pending ? 1 : console.col;
  if (screen.row != row || screen.col != col) {
    return "cursor at row " + std::to_string(screen.row) + ", column " +
           std::to_string(screen.col) + " where the converter has " + std::to_string(row) + ", " +
           std::to_string(col);
  }
  return "";
}
