#include "common/printer.h"

#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>

#include "common/fd_write.h"

namespace {

// Clears the line the cursor stands on and returns to its start.
constexpr std::string_view kPrintClearLine = "\r\033[K";

// kPrintAlertColor on black from the terminal's own colours: in its 16
// colours, and in the VGA palette's 24-bit ones.
constexpr std::string_view kPrintAlert16 = "\033[93;40m";
constexpr std::string_view kPrintAlert24 = "\033[38;2;255;255;85;48;2;0;0;0m";

// The terminal's own colours back; CAN first ends any sequence a signal cut.
constexpr std::string_view kPrintColorsOff = "\033[0m";
constexpr char kPrintSignalUntint[] = "\x18\033[0m";

// Colours set on standard output outside the live view, for a signal
// handler to reset: a process has one terminal.
volatile std::sig_atomic_t printTinted = 0;

// What standard error shows and owes: the process has one.
struct PrinterState {
  std::mutex mutex;
  bool transient = false;  // a transient line is shown
  bool viewUp = false;     // the live view holds the terminal
  std::string held;        // lines given while it does
};

PrinterState& Printer() {
  static PrinterState printer;
  return printer;
}

// With the lock held: `text` out, the transient line cleared before it.
void PrintWrite(PrinterState& printer, std::string_view text) {
  if (printer.transient) {
    std::string line(kPrintClearLine);
    line += text;
    FdWriteAll(STDERR_FILENO, line);
    printer.transient = false;
    return;
  }
  FdWriteAll(STDERR_FILENO, text);
}

}  // namespace

void PrintMessage(std::string_view text) {
  if (text.empty()) return;
  PrinterState& printer = Printer();
  const std::lock_guard lock(printer.mutex);
  if (printer.viewUp) {
    printer.held += text;
    return;
  }
  PrintWrite(printer, text);
}

void PrintTransient(std::string_view text) {
  PrinterState& printer = Printer();
  const std::lock_guard lock(printer.mutex);
  if (printer.viewUp) return;
  std::string line(kPrintClearLine);
  line += text;
  FdWriteAll(STDERR_FILENO, line);
  printer.transient = true;
}

void PrintClearTransient() {
  PrinterState& printer = Printer();
  const std::lock_guard lock(printer.mutex);
  if (printer.transient) FdWriteAll(STDERR_FILENO, kPrintClearLine);
  printer.transient = false;
}

void PrintOut(std::string_view text) {
  PrinterState& printer = Printer();
  const std::lock_guard lock(printer.mutex);
  FdWriteAll(STDOUT_FILENO, text);
}

void PrintViewUp(bool up) {
  PrinterState& printer = Printer();
  const std::lock_guard lock(printer.mutex);
  printer.viewUp = up;
  if (up || printer.held.empty()) return;
  PrintWrite(printer, printer.held);
  printer.held.clear();
}

void PrintOutAlert(std::string_view text, bool truecolor) {
  std::string out(truecolor ? kPrintAlert24 : kPrintAlert16);
  out += text;
  out += kPrintColorsOff;
  PrintOut(out);
}

void PrintOutTinted(std::string_view text) {
  printTinted = 1;
  PrintOut(text);
}

void PrintUntint() {
  PrintOut(kPrintColorsOff);
  printTinted = 0;
}

void PrintSignalUntint() {
  if (printTinted) FdWriteAll(STDOUT_FILENO, kPrintSignalUntint, sizeof kPrintSignalUntint - 1);
}
