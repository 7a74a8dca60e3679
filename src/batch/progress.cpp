#include "batch/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "common/fd_write.h"
#include "common/shown.h"
#include "files/files.h"

namespace {

// Clears the line the cursor stands on and returns to its start.
constexpr std::string_view kClearLine = "\r\033[K";

// The characters of `text` (UTF-8), cut to at most `columns`.
std::string ProgressFit(std::string_view text, std::size_t columns) {
  std::size_t shown = 0;
  std::size_t i = 0;
  while (i < text.size() && shown < columns) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++shown;
  }
  return std::string(text.substr(0, i));
}

std::size_t ProgressColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Bytes as "12.3 MB" (10^6).
std::string ProgressBytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

void ProgressWriteLine(ProgressState& p, std::string_view text) {
  std::string line;
  if (p.drawn) line += kClearLine;
  line += text;
  line += '\n';
  FdWriteAll(p.fd, line);
  p.drawn = false;
}

}  // namespace

void ProgressBegin(ProgressState& p, int fd, bool terminal, bool quiet) {
  p.fd = fd;
  p.line = !quiet && terminal;
  p.drawn = false;
  p.start = std::chrono::steady_clock::now();
}

void ProgressFailure(ProgressState& p, std::string_view name, std::string_view reason) {
  ++p.failed;
  ProgressNamedNote(p, name, reason);
}

void ProgressNamedNote(ProgressState& p, std::string_view name, std::string_view text) {
  std::string line = FileMessage(name, text);
  line.pop_back();
  const std::lock_guard lock(p.mutex);
  ProgressWriteLine(p, line);
}

void ProgressNote(ProgressState& p, std::string_view text) {
  const std::lock_guard lock(p.mutex);
  ProgressWriteLine(p, text);
}

void ProgressDraw(ProgressState& p, std::string_view name) {
  if (!p.line) return;
  const std::size_t done = p.done.load();
  const std::uint64_t bytesDone = p.bytesDone.load();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
  std::string text = std::to_string(done) + "/" + std::to_string(p.found) + " files, " +
                     ProgressBytes(bytesDone) + " of " + ProgressBytes(p.bytesFound);
  // The time left, from the bytes done so far (the files when no size is known).
  const double part = p.bytesFound > 0
                          ? static_cast<double>(bytesDone) / static_cast<double>(p.bytesFound)
                      : p.found > 0 ? static_cast<double>(done) / static_cast<double>(p.found)
                                    : 0.0;
  if (part > 0.0 && part < 1.0 && elapsed > 0.5) {
    const auto left = static_cast<long long>(elapsed * (1.0 - part) / part + 0.5);
    char eta[48];
    std::snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    text += eta;
  }
  if (!name.empty()) {
    text += ": ";
    ShownAppend(text, name);
  }
  // One column short of the width, so that the terminal never wraps it.
  std::string line(kClearLine);
  line += ProgressFit(text, ProgressColumns(p.fd) - 1);
  const std::lock_guard lock(p.mutex);
  FdWriteAll(p.fd, line);
  p.drawn = true;
}

void ProgressClear(ProgressState& p) {
  const std::lock_guard lock(p.mutex);
  if (p.drawn) FdWriteAll(p.fd, kClearLine);
  p.drawn = false;
}

std::string ProgressSummary(const ProgressState& p, std::size_t skipped, std::size_t links,
                            std::size_t threads, bool interrupted) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
  std::string text = "muralix: ";
  if (interrupted) {
    text += "interrupted after " + std::to_string(p.done.load()) + " of " +
            std::to_string(p.found) + " files: ";
  }
  text += std::to_string(p.converted.load()) + " converted";
  if (const std::size_t chained = p.chained.load(); chained > 0) {
    text += " (" + std::to_string(chained) + (chained == 1 ? " program" : " programs") + " in " +
            std::to_string(p.chainedParts.load()) + " parts)";
  }
  if (const std::size_t stale = p.staleParts.load(); stale > 0) {
    text += ", " + std::to_string(stale) + (stale == 1 ? " old part" : " old parts") +
            " of earlier programs removed";
  }
  text += ", " + std::to_string(skipped) + " skipped as not art, ";
  if (links > 0) text += std::to_string(links) + (links == 1 ? " link" : " links") + " skipped, ";
  char tail[64];
  std::snprintf(tail, sizeof tail, "%zu failed, %.2f s, %zu %s", p.failed.load(), elapsed, threads,
                threads == 1 ? "thread" : "threads");
  return text + tail;
}
