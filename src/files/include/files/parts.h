// The files of a program in parts (a chained program): each part after the
// first written to a temporary file beside the program (files/temp.h, in
// the program's folder, which they share), under the output guard, and all
// of them given their names only once the whole program is written, so that
// no half-written part ever stands under its name. The single-file command
// and the batch both write their parts through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "files/temp.h"

/// The parts of one program being written.
struct PartFiles {
  int folderFd = -1;   ///< the folder of the program and its parts; owned
  std::string folder;  ///< that folder as messages name it: "" or ending in "/"
  bool force = false;  ///< -f/--force: replace any regular file
  /// True when the file `id` is an input of the run, which no part replaces.
  bool (*isInput)(const void* context, FileId id) = nullptr;
  const void* inputs = nullptr;    ///< what isInput is given
  std::vector<FileTemp> temps;  ///< the parts opened, in order: each its temporary and name
  std::string failedName;          ///< after a refusal or failure: the part, as messages name it
  std::string failedReason;        ///< and why
};

/// Takes `folderFd` (an open folder, owned from now on) for the parts,
/// named `folder` in messages ("" or ending in "/"); any parts left from
/// before are forgotten, not removed.
void PartsBegin(PartFiles& files, int folderFd, std::string folder);

/// The folder part of the path `program` as typed: "" or up to its last "/".
std::string PartsFolderOf(std::string_view program);

/// Opens the part `name` (a file name) for writing: the output guard on the
/// name (never an input, a folder or anything but a regular file, and unless
/// `force` only an empty file or a program of this converter), then a new
/// temporary file beside it. Its descriptor (owned by the caller), or -1
/// with failedName and failedReason set.
int PartsOpen(PartFiles& files, const std::string& name);

/// Renames every part over its name, in order. False, with failedName and
/// failedReason set, at the first that fails; the temporary files of it and
/// of those after it are removed.
bool PartsCommit(PartFiles& files);

/// Removes the temporary files not committed and closes the folder.
void PartsEnd(PartFiles& files);
