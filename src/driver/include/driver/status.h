// The program's exit statuses, shared by the driver's files.
#pragma once

/// Exit statuses.
inline constexpr int kExitConverted = 0;    ///< converted, usage or version shown
inline constexpr int kExitOpenFailed = 1;   ///< input or output could not be opened
inline constexpr int kExitRunFailed = 2;    ///< a run-time failure ended the run
inline constexpr int kExitUsage = 2;        ///< the command line is wrong; nothing was touched
