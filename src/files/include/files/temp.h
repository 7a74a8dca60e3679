// A file written under a hidden temporary name beside its final one and
// renamed over it once complete, so that the final name never holds half a
// file and what it held stays until then. Any number of temporaries may be
// open at once, on any threads; with FileTempGuardSignals an interrupt or
// termination removes every one not yet committed or discarded.
#pragma once

#include <string>
#include <string_view>

/// One temporary file and the final name it is renamed to.
struct FileTemp {
  int folderFd = -1;  ///< the folder of both names, owned unless shared; -1 when none
  bool shared = false;  ///< the folder is the caller's (FileTempCreateIn), not closed here
  std::string name;   ///< the temporary's name in that folder; empty when none
  std::string leaf;   ///< the final name in that folder
  int slot = -1;      ///< its entry among those a signal removes; -1 when it has none
};

/// Creates a new temporary file in the folder `folderFd` (duplicated, not
/// taken) for the final name `leaf` of that folder. Returns the file's
/// descriptor, open for writing; -1 with errno set.
int FileTempCreateAt(int folderFd, std::string_view leaf, FileTemp& temp);

/// FileTempCreateAt with the folder shared instead of duplicated: it must
/// stay open until the temporary is committed or discarded. For the parts
/// of a program in parts, thousands of them in one folder at once.
int FileTempCreateIn(int folderFd, std::string_view leaf, FileTemp& temp);

/// FileTempCreateAt in the folder of the path `finalName` ("." for a bare
/// name); the final name is its last component.
int FileTempCreate(std::string_view finalName, FileTemp& temp);

/// Renames the temporary over the final name and forgets it; false with
/// errno set when that fails (the temporary is then removed).
bool FileTempCommit(FileTemp& temp);

/// Removes the temporary, if any, and forgets it.
void FileTempDiscard(FileTemp& temp);

/// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) first remove
/// every temporary not yet committed or discarded, then act as they did
/// before this call (a handler installed before runs; the default ends the
/// process). Install other handlers first. Safe to call more than once.
void FileTempGuardSignals();
