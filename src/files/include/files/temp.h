// A file written under a hidden temporary name beside its final one and
// renamed over it once complete, so that the final name never holds half a
// file and what it held stays until then. Any number of temporaries may be
// open at once, on any threads; with FileTempGuardSignals an interrupt or
// termination removes every one not yet committed or discarded.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

/// An entry among those a signal removes (files/temp.cpp).
struct FileTempSlot;

/// One temporary file and the final name it is renamed to.
struct FileTemp {
  int folderFd = -1;  ///< the folder of both names, owned unless shared; -1 when none
  bool shared = false;  ///< the folder is the caller's (FileTempCreateIn), not closed here
  std::string name;   ///< the temporary's name in that folder; empty when none
  std::string leaf;   ///< the final name in that folder
  FileTempSlot* slot = nullptr;  ///< its entry among those a signal removes; null when none
  /// Its bytes are on the disk already (fdatasync): the commit need not wait.
  bool synced = false;
  /// Exchanged with the file under the final name (FileTempExchange): `name`
  /// holds that file now, put back by a discard or a signal, removed by the
  /// commit.
  bool exchanged = false;
  /// Named early (FileTempNameEarly): `name` is the final name, and the file
  /// there, while it is still this one (`dev`, `ino`), is still ours to remove.
  bool named = false;
  dev_t dev = 0;
  ino_t ino = 0;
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

/// Gives the complete temporary its final name at once where no file has that
/// name (the rename never replaces one), so that the commit has nothing left
/// to do; until then a discard or a signal removes it under that name, as it
/// would the temporary. False, nothing changed, when the name is taken, when
/// a signal could not remove it, or when the system cannot rename without
/// replacing: the commit renames it then.
bool FileTempNameEarly(FileTemp& temp);

/// Renames the temporary over the final name (a temporary named early only
/// stays) and forgets it; false with errno set when that fails (the
/// temporary is then removed). Before it replaces a file, the temporary's
/// bytes are written to the disk (fdatasync, unless `synced`), so that a
/// crash after the rename never leaves an empty file in its place; a new
/// name does not wait for that.
bool FileTempCommit(FileTemp& temp);

/// Puts the complete temporary under its final name in place of the file
/// there, which takes the temporary's name (RENAME_EXCHANGE), its bytes
/// flushed first: until the commit, a discard or a signal puts that file
/// back. False, nothing changed, when the name holds no file, when the
/// system cannot exchange two names, or when the temporary has no entry
/// among those a signal removes; errno set.
bool FileTempExchange(FileTemp& temp);

/// Removes the temporary, if any, and forgets it; one named early is
/// removed while its name still holds that file, and one exchanged is
/// exchanged back first, so that the file it replaced is in place again.
void FileTempDiscard(FileTemp& temp);

/// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) first remove
/// every temporary not yet committed or discarded, then act as they did
/// before this call (a handler installed before runs; the default ends the
/// process). Install other handlers first. Safe to call more than once.
void FileTempGuardSignals();
