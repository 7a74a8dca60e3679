#include "view/tty.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/fd_write.h"
#include "common/printer.h"

// The process has one terminal and one set of signal handlers.
TermTty termTty;

namespace {

// Leaves the terminal usable whatever state a drawing was cut off in: CAN
// ends any sequence in flight.
constexpr char kTermSignalReset[] = "\x18\033[0m\033[r\033[25;1H\r\n\033[?25h";

void TermOnSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH || sig == SIGCONT) {
    termTty.reshape = 1;
    errno = savedErrno;
    return;
  }
  if (termTty.keysRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &termTty.saved);
  if (termTty.viewFd >= 0) {
    FdWriteAll(termTty.viewFd, kTermSignalReset, sizeof kTermSignalReset - 1);
  } else {
    PrintSignalUntint();
  }
  if (sig == SIGTSTP) {
    // Stop now with the terminal clean; once continued, take it back.
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    struct sigaction action {};
    action.sa_handler = TermOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    if (termTty.keysRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &termTty.raw);
    termTty.reshape = 1;
    errno = savedErrno;
    return;
  }
  // The default action follows once this handler returns.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = savedErrno;
}

long TermMillisSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

}  // namespace

void TermGuard() {
  static bool installed = false;  // the handlers are the process's, set once
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. a background job's interrupt
    struct sigaction action {};
    action.sa_handler = TermOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

bool TermKeysRaw() {
  // A background job leaves the keyboard alone: changing its modes would stop it.
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
  if (::tcgetattr(STDIN_FILENO, &termTty.saved) != 0) return false;
  termTty.raw = termTty.saved;
  termTty.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  termTty.raw.c_cc[VMIN] = 1;
  termTty.raw.c_cc[VTIME] = 0;
  TermGuard();
  termTty.keysRaw = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &termTty.raw) != 0) {
    termTty.keysRaw = 0;
    return false;
  }
  return true;
}

void TermKeysRestore() {
  if (!termTty.keysRaw) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &termTty.saved);
  termTty.keysRaw = 0;
}

bool TermWaitKey(long millis) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const long left = millis - TermMillisSince(start);
    if (left <= 0) return false;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void TermKeyPrompt() {
  // Keys are neither echoed nor kept from before the prompt shows: the modes
  // change first, and whatever arrives during the short pause is discarded.
  const bool raw = TermKeysRaw();
  constexpr char kPrompt[] = "\r\nHit any key to return to system";
  PrintOut(std::string_view(kPrompt, sizeof kPrompt - 1));
  struct timespec pause {0, 200000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
  if (raw) {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    char key[32];
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, key, 1);
    } while (n < 0 && errno == EINTR);
    // The rest of a key that sends several bytes (an arrow key) goes too.
    for (int i = 0; n > 0 && i < 8 && TermWaitKey(30); ++i) {
      n = ::read(STDIN_FILENO, key, sizeof key);
    }
    TermKeysRestore();
  }
  PrintOut("\r\n");
}
