// Where a batch run's programs go: the output folder and the folders under
// it, made as needed and entered without following a symbolic link, so that
// no program lands outside it; each program written to a temporary file
// beside its final name and renamed over it once complete.
#pragma once

#include <string>
#include <string_view>

/// Makes the folder `dir` and its parents as needed and opens it; -1 with
/// errno set on failure.
int PlaceOpenRoot(const std::string& dir);

/// Opens the folder that holds the program `output` (a relative,
/// '/'-separated path with no "." or ".." component) under `rootFd`, making
/// each folder as needed and following no symbolic link; `leaf` gets the
/// program's file name. -1 with errno set on failure.
int PlaceOpenFolder(int rootFd, std::string_view output, std::string& leaf);

/// Creates a new temporary file in `folderFd`; its name goes to `temp`. -1
/// with errno set on failure.
int PlaceCreateTemp(int folderFd, std::string& temp);

/// Renames `temp` over `leaf`; false with errno set on failure (the
/// temporary file then removed).
bool PlaceCommit(int folderFd, const std::string& temp, const std::string& leaf);

/// Removes the temporary file `temp`, if any.
void PlaceDiscard(int folderFd, const std::string& temp);
