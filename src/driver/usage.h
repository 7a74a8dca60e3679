// The usage screen, shown for --help and when the program is started without arguments.
#pragma once

#include <string>

/// Prints the usage screen from where the cursor stands; on a terminal pauses
/// for a second or until a key arrives; returns the exit status (0).
int ShowUsage();

/// Draws the usage screen on the console. With `text`, the same rows are also
/// appended to it: with their colours for a terminal when `colored`, else as
/// plain lines.
void DrawUsage(std::string* text, bool colored);

/// Waits `seconds` (in 18.2 Hz clock ticks, 18 a second) or until a key is
/// pressed, whichever comes first. The key is left unread for the shell.
void ScreenPause(int seconds);
