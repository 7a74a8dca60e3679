// Where a batch run's programs go: the output folder and the folders under
// it, made as needed and entered without following a symbolic link, so that
// no program lands outside it. Each program is written to a temporary file
// beside its final name (files/temp.h).
#pragma once

#include <string>
#include <string_view>

/// Makes the folder `dir` and its parents as needed and opens it; -1 with
/// errno set on failure.
int PlaceOpenRoot(const std::string& dir);

/// Opens the folder that holds the program `output` (a relative,
/// '/'-separated path with no "." or ".." component) under `rootFd`, making
/// each folder as needed and following no symbolic link; `leaf` gets the
/// program's file name. -1 with errno set on failure, and `failed` the
/// folder that could not be made or entered (a leading part of `output`).
int PlaceOpenFolder(int rootFd, std::string_view output, std::string& leaf, std::string& failed);
