// What a person watching a batch run sees on standard error: one progress
// line redrawn in place on a terminal, each failure on its own line as it
// happens, and the summary at the end, all through the printer
// (common/printer.h), which keeps one writer at a time. Names are outside
// data: every one is shown through ShownName (common/shown.h), once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The counts a batch run keeps for its progress line and summary.
struct ProgressState {
  bool line = false;             ///< a progress line is kept (standard error a terminal, not quiet)
  int fd = 2;                    ///< the terminal whose width the progress line keeps within
  std::size_t found = 0;         ///< items to convert, set before the workers start
  std::uint64_t bytesFound = 0;  ///< their listed bytes
  std::atomic<std::size_t> done{0};             ///< items finished, converted or failed
  std::atomic<std::size_t> converted{0};        ///< items converted
  std::atomic<std::size_t> failed{0};           ///< items and inputs that failed
  std::atomic<std::uint64_t> bytesDone{0};      ///< listed bytes of the finished items
  std::atomic<std::size_t> current{0};          ///< index of the item last started
  std::atomic<std::size_t> chained{0};          ///< programs converted in parts
  std::atomic<std::size_t> chainedParts{0};     ///< their parts, the first ones included
  std::atomic<std::size_t> staleParts{0};       ///< parts of earlier programs removed
  std::chrono::steady_clock::time_point start;  ///< when the run began
};

/// Sets up `p` for a run from now: a line only when `terminal` (`fd` is a
/// terminal that takes escape codes) and `quiet` is false.
void ProgressBegin(ProgressState& p, int fd, bool terminal, bool quiet);

/// Writes "muralix: NAME: reason" on a line of its own (FileMessage: the name
/// escaped; a name inside the reason escaped by the caller), the progress
/// line cleared first; counts a failure.
void ProgressFailure(ProgressState& p, std::string_view name, std::string_view reason);

/// Writes "muralix: NAME: text" on a line of its own, the progress line
/// cleared first; counts nothing.
void ProgressNamedNote(ProgressState& p, std::string_view name, std::string_view text);

/// Writes `text` and a line end on a line of its own, the progress line cleared first.
void ProgressNote(ProgressState& p, std::string_view text);

/// Redraws the progress line, `name` the current item's name; nothing when
/// no line is kept.
void ProgressDraw(ProgressState& p, std::string_view name);

/// Clears the progress line, if one is drawn.
void ProgressClear(ProgressState& p);

/// What a run passed over, by kind.
struct ProgressSkipped {
  std::size_t notArt = 0;   ///< files and members that are not art
  std::size_t links = 0;    ///< symbolic links in packs, links to folders in folders walked
  std::size_t fifos = 0;    ///< FIFOs in folders walked
  std::size_t devices = 0;  ///< devices in folders walked, or links to them
  std::size_t sockets = 0;  ///< sockets in folders walked
};

/// Counts one more failure of a run that reported it already (the folder of
/// many programs that could not be made), with no line of its own.
void ProgressCountFailure(ProgressState& p);

/// The summary line's text: converted (and how many of them in how many
/// parts), skipped as not art, links skipped, FIFOs, devices and
/// sockets of folders skipped (each when there are any), failed, time and
/// the threads that converted; with `interrupted`, how far the run got.
std::string ProgressSummary(const ProgressState& p, const ProgressSkipped& skipped,
                            std::size_t threads, bool interrupted);
