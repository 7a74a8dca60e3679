// The one way out for messages: every line the user reads on standard error
// leaves through here, one writer at a time, so that a batch's threads, its
// progress line and the single-file command never cut into each other. It
// knows whether the live view holds the terminal: lines given meanwhile
// wait, and are written below the picture once the view lets it go. What
// the user reads on standard output besides the picture (the help, the
// usage screen, --info, a run-time failure's report) leaves through it too,
// and so do the colours a message sets on the terminal, which it resets
// again, also on a signal.
#pragma once

#include <string_view>

/// Writes `text`, whole lines each with its line end, to standard error; a
/// transient line shown is cleared first. While the view is up it is held.
void PrintMessage(std::string_view text);

/// Shows `text` (one line, no line end) as the transient line, such as a
/// batch's progress line, in place of the one shown; not while the view is up.
void PrintTransient(std::string_view text);

/// Clears the transient line, if one is shown.
void PrintClearTransient();

/// Writes `text` to standard output as it is, after the live view has let
/// the terminal go (the caller ends the view first).
void PrintOut(std::string_view text);

/// The live view takes the terminal (`up`) or lets it go, which writes the
/// lines held meanwhile.
void PrintViewUp(bool up);

/// The colour of an alert on black, as the console numbers it: bright yellow.
inline constexpr int kPrintAlertColor = 14;

/// Writes `text` to standard output drawn in kPrintAlertColor on black, as
/// the console shows a message of its own (a failed open), and the
/// terminal's own colours back after it: in 24-bit colour with `truecolor`,
/// else in the terminal's 16, the codes the live view sends for them.
void PrintOutAlert(std::string_view text, bool truecolor);

/// Writes `text`, which leaves colours set on the terminal (the usage
/// screen), to standard output; until PrintUntint, a signal resets them.
void PrintOutTinted(std::string_view text);

/// The terminal's own colours back after PrintOutTinted.
void PrintUntint();

/// For a signal handler, when the live view is not up: resets colours that
/// PrintOutTinted left on the terminal. Safe in a signal handler.
void PrintSignalUntint();
