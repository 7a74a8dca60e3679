// The usage screen, shown when the program is started without names.
#pragma once

/// Prints the usage screen from where the cursor stands, pauses for a second
/// or until a key arrives, and returns the exit status (0).
int ShowUsage();

/// Waits `seconds` (in 18.2 Hz clock ticks, 18 a second) or until a key is
/// pressed, whichever comes first. The key is left unread where possible.
void ScreenPause(int seconds);
