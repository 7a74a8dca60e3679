// Whether a program the tests depend on can be started here.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

/// True when `command` names an executable file, or one found on the PATH.
inline bool CommandOnPath(const std::string& command) {
  if (command.find('/') != std::string::npos) return ::access(command.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + command).c_str(), X_OK) == 0) return true;
  }
  return false;
}
