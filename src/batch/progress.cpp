#include "batch/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/printer.h"
#include "common/shown.h"
#include "files/files.h"

namespace {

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

// A line of its own: the printer clears the progress line first.
void ProgressWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  PrintMessage(line);
}

}  // namespace

void ProgressBegin(ProgressState& p, int fd, bool terminal, bool quiet) {
  p.fd = fd;
  p.line = !quiet && terminal;
  p.start = std::chrono::steady_clock::now();
}

void ProgressFailure(ProgressState& p, std::string_view name, std::string_view reason) {
  ++p.failed;
  ProgressNamedNote(p, name, reason);
}

void ProgressNamedNote(ProgressState&, std::string_view name, std::string_view text) {
  PrintMessage(FileMessage(name, text));
}

void ProgressNote(ProgressState&, std::string_view text) { ProgressWriteLine(text); }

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
  PrintTransient(ProgressFit(text, ProgressColumns(p.fd) - 1));
}

void ProgressClear(ProgressState&) { PrintClearTransient(); }

void ProgressCountFailure(ProgressState& p) { ++p.failed; }

std::string ProgressSummary(const ProgressState& p, const ProgressSkipped& skipped,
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
  text += ", " + std::to_string(skipped.notArt) + " skipped as not art, ";
  // The other kinds, each only when there is one: "1 link, 2 FIFOs and 1 device skipped".
  std::vector<std::string> kinds;
  const auto kind = [&kinds](std::size_t n, const char* one, const char* many) {
    if (n > 0) kinds.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
  };
  kind(skipped.links, "link", "links");
  kind(skipped.fifos, "FIFO", "FIFOs");
  kind(skipped.devices, "device", "devices");
  kind(skipped.sockets, "socket", "sockets");
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    text += kinds[i];
    text += i + 1 == kinds.size() ? " skipped, " : i + 2 == kinds.size() ? " and " : ", ";
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "%zu failed, %.2f s, %zu %s", p.failed.load(), elapsed, threads,
                threads == 1 ? "thread" : "threads");
  return text + tail;
}
