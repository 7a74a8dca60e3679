// The scratch folder of a fuzz target that writes files: made once per
// process in /dev/shm where it can be (else the temporary folder), removed
// at exit, with the environment of a reproducible run set beside it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

/// The folder `muralix-fuzz-NAME-PID`, made on the first call; the first call
/// also sets SOURCE_DATE_EPOCH to 0 and, unless `threads` is null,
/// MURALIX_THREADS to `threads`.
inline const std::filesystem::path& FuzzScratch(std::string_view name, const char* threads) {
  namespace fs = std::filesystem;
  // Never destroyed: the removal at exit reads it.
  static const fs::path* const folder = [&] {
    std::error_code ignored;
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm, ignored) && ::access("/dev/shm", W_OK) == 0
                              ? shm
                              : fs::temp_directory_path();
    const fs::path made =
        base / ("muralix-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(made, ignored);
    fs::create_directories(made);
    ::setenv("SOURCE_DATE_EPOCH", "0", 1);
    if (threads != nullptr) ::setenv("MURALIX_THREADS", threads, 1);
    std::atexit([] {
      std::error_code left;
      fs::remove_all(*folder, left);
    });
    return new fs::path(made);
  }();
  return *folder;
}
