#include "batch/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "common/fd_write.h"
#include "files/files.h"

namespace {

// Clears the line the cursor stands on and returns to its start.
constexpr std::string_view kClearLine = "\r\033[K";

// The length of the UTF-8 sequence starting at `s[i]` that is a printable
// character, or 0 when the bytes there are not one.
std::size_t ProgressUtf8Length(std::string_view s, std::size_t i) {
  const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  std::size_t n = 0;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    code = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates, past U+10FFFF, and the C1 controls.
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF) || (code >= 0x80 && code <= 0x9F)) {
    return 0;
  }
  return n;
}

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

std::string ProgressShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      shown += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == '\\') {
      shown += "\\\\";
      ++i;
      continue;
    }
    if (const std::size_t n = b >= 0x80 ? ProgressUtf8Length(name, i) : 0; n > 0) {
      shown.append(name.substr(i, n));
      i += n;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    shown += hex;
    ++i;
  }
  return shown;
}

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
  std::string line = FileMessage(ProgressShownName(name), ProgressShownName(text));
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
    text += ProgressShownName(name);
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

std::string ProgressSummary(const ProgressState& p, std::size_t skipped, std::size_t threads,
                            bool interrupted) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - p.start).count();
  char parts[96] = "";
  if (const std::size_t chained = p.chained.load(); chained > 0) {
    std::snprintf(parts, sizeof parts, " (%zu %s in %zu parts)", chained,
                  chained == 1 ? "program" : "programs", p.chainedParts.load());
  }
  char text[352];
  if (interrupted) {
    std::snprintf(text, sizeof text,
                  "muralix: interrupted after %zu of %zu files: %zu converted%s, %zu skipped as "
                  "not art, %zu failed, %.2f s, %zu %s",
                  p.done.load(), p.found, p.converted.load(), parts, skipped, p.failed.load(),
                  elapsed, threads, threads == 1 ? "thread" : "threads");
  } else {
    std::snprintf(text, sizeof text,
                  "muralix: %zu converted%s, %zu skipped as not art, %zu failed, %.2f s, %zu %s",
                  p.converted.load(), parts, skipped, p.failed.load(), elapsed, threads,
                  threads == 1 ? "thread" : "threads");
  }
  return text;
}
