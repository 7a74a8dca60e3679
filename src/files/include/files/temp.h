// A file written beside its final name, with no name at all where the system
// allows (O_TMPFILE) or else under a hidden temporary one, and given the
// final name once complete, so that the final name never holds half a file
// and what it held stays until then. Any number of temporaries may be open
// at once, on any threads; with FileTempGuardSignals an interrupt or
// termination removes every named one not yet committed or discarded (an
// unnamed one leaves nothing behind whatever ends the process).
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
  std::string name;   ///< the temporary's name in that folder; empty when none or unnamed
  /// An unnamed temporary: this library's own descriptor of it, by which the
  /// commit names it (the caller closes its own before); -1 when none.
  int fd = -1;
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
/// taken) for the final name `leaf` of that folder: unnamed, where the file
/// system and /proc allow, otherwise under a hidden name. Returns the file's
/// descriptor, open for writing, which the caller closes when it likes; -1
/// with errno set.
int FileTempCreateAt(int folderFd, std::string_view leaf, FileTemp& temp);

/// FileTempCreateAt with the folder shared instead of duplicated: it must
/// stay open until the temporary is committed or discarded. Always under a
/// hidden name, so that it holds no descriptor of its own: for the parts of
/// a program in parts, thousands of them in one folder at once.
int FileTempCreateIn(int folderFd, std::string_view leaf, FileTemp& temp);

/// FileTempCreateAt in the folder of the path `finalName` ("." for a bare
/// name); the final name is its last component.
int FileTempCreate(std::string_view finalName, FileTemp& temp);

/// True while `temp` holds a temporary not yet committed or discarded.
bool FileTempPending(const FileTemp& temp);

/// Gives the complete temporary its final name at once where no file has that
/// name (the rename never replaces one), so that the commit has nothing left
/// to do; until then a discard or a signal removes it under that name, as it
/// would the temporary. False, nothing changed, when the name is taken, when
/// a signal could not remove it, when the system cannot rename without
/// replacing, or when the temporary is unnamed: the commit names it then.
bool FileTempNameEarly(FileTemp& temp);

/// Gives the temporary the final name (a temporary named early only stays)
/// and forgets it; false with errno set when that fails (the temporary is
/// then removed). An unnamed one is linked to that name where no file has
/// it; over a file, it takes a hidden name first and is renamed as a named
/// one is. Before it replaces a file, the temporary's bytes are written to
/// the disk (fdatasync, unless `synced`), so that a crash after the rename
/// never leaves an empty file in its place; a new name does not wait for
/// that.
bool FileTempCommit(FileTemp& temp);

/// FileTempCommit where no file has the final name, and nothing else:
/// true once the temporary has the name (and is forgotten). False, the
/// temporary kept for FileTempCommit or FileTempDiscard, with errno EEXIST
/// when a file has the name, or another errno when the system could not
/// give it without replacing one (a named temporary where renames cannot
/// refuse to replace). So that a new output's guard, needed only over a
/// file, costs nothing where there is none.
bool FileTempCommitNew(FileTemp& temp);

/// Puts the complete temporary under its final name in place of the file
/// there, which takes the temporary's name (RENAME_EXCHANGE), its bytes
/// flushed first: until the commit, a discard or a signal puts that file
/// back. False, nothing changed, when the name holds no file, when the
/// system cannot exchange two names, or when the temporary has no entry
/// among those a signal removes (as an unnamed one has not: EINVAL); errno
/// set.
bool FileTempExchange(FileTemp& temp);

/// Removes the temporary, if any, and forgets it; an unnamed one vanishes as
/// its descriptor is closed, one named early is removed while its name still
/// holds that file, and one exchanged is exchanged back first, so that the
/// file it replaced is in place again.
void FileTempDiscard(FileTemp& temp);

/// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) first remove
/// every named temporary not yet committed or discarded, then act as they did
/// before this call (a handler installed before runs; the default ends the
/// process). Install other handlers first. Safe to call more than once.
void FileTempGuardSignals();
