// Where the shared corpus of real pictures lies: MURALIX_CORPUS, or
// ../shared/corpus beside the repository. It is no part of the repository;
// tests that use it skip when it is missing and say where they looked.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

/// The corpus folder; it may not exist.
inline std::filesystem::path CorpusFolder() {
  if (const char* set = std::getenv("MURALIX_CORPUS"); set != nullptr && *set != '\0') return set;
  return std::filesystem::path(MURALIX_SOURCE_DIR) / ".." / "shared" / "corpus";
}

/// The reason to skip when the corpus is missing.
inline std::string CorpusMissing() {
  return "no corpus at " + CorpusFolder().string() +
         " (set MURALIX_CORPUS to a folder of ANSI art files)";
}
