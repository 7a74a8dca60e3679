// The usage screen, shown for --help and when the program is started without arguments.
#pragma once

#include <string>

#include "console/console.h"

/// Prints the usage screen on `screen` from where its cursor stands, and on
/// standard output (in colour when `live`, 24-bit with `truecolor`); on a
/// terminal pauses for a second or until a key arrives; returns the exit
/// status (0).
int ShowUsage(ScreenState& screen, bool live, bool truecolor);

/// Draws the usage screen on the console. With `text`, the same rows are also
/// appended to it: with their colours for a terminal when `colored` (24-bit
/// with `truecolor`), else as plain lines.
void DrawUsage(ScreenState& screen, std::string* text, bool colored, bool truecolor);

/// The text of --help: every option on a line of its own, the examples and
/// the exit statuses.
std::string HelpText();

/// Prints HelpText on standard output at once; returns the exit status (0).
int ShowHelp();

/// Waits `seconds` (in 18.2 Hz clock ticks, 18 a second) or until a key is
/// pressed (looked for only when `live`), whichever comes first. The key is
/// left unread for the shell.
void ScreenPause(int seconds, bool live);
