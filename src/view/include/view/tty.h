// The terminal's keyboard and signals: the modes for a key wait, restored on
// every path, signals included, and the key prompt after a failure.
#pragma once

#include <termios.h>

#include <csignal>

/// What the signal handlers read and write: one per process, since a
/// process has one terminal and one set of handlers.
struct TermTty {
  volatile std::sig_atomic_t viewFd = -1;   ///< the live view's terminal, or -1: reset on a signal
  volatile std::sig_atomic_t reshape = 0;   ///< size changed or resumed: the view repaints all
  volatile std::sig_atomic_t keysRaw = 0;   ///< `saved` holds the modes to restore
  struct termios saved {};  ///< keyboard modes before a key wait
  struct termios raw {};    ///< keyboard modes during a key wait
};

/// The process's one terminal and signal state.
extern TermTty termTty;

/// Installs handlers for interrupt, termination, stop and resize signals that
/// restore the keyboard modes and the terminal (the view's, or the colours
/// the printer set: common/printer.h) before the default action.
void TermGuard();

/// Keyboard on standard input without line editing or echo, for a key wait.
/// False when standard input is not a terminal.
bool TermKeysRaw();

/// Puts the keyboard modes back as TermKeysRaw found them.
void TermKeysRestore();

/// Waits up to `millis` for a key on standard input, leaving it unread.
/// True when one arrived. Needs TermKeysRaw.
bool TermWaitKey(long millis);

/// After a run-time failure, with both standard streams on a terminal:
/// "Hit any key to return to system", typeahead discarded, one key read.
void TermKeyPrompt();
