// The outputs written from the whole picture beside its program (an image,
// a page): one row each in one table, which the single-file command and the
// batch both read for what to write and under which names. A new output is
// a room of its own and one row here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"
#include "files/files.h"
#include "picture/picture.h"

/// One output written from the picture.
struct PictureOutput {
  std::string_view name;       ///< what it is, for messages, such as "PNG"
  std::string_view extension;  ///< its file's extension beside the program's stem: ".png"
  /// Whether the options ask for it.
  bool (*wanted)(const Options& options);
  /// The file the options name for it in the single-file command, or "" for
  /// the program's name with the extension; null: never named.
  std::string_view (*named)(const Options& options) = nullptr;
  /// Writes the output of `picture` into `fd` in whole blocks; raises the
  /// RunFailure of a failed write.
  void (*write)(const Picture& picture, const Options& options, int fd) = nullptr;
  /// True when the open file `fd` is an output of this kind that this
  /// converter wrote, which a new one may replace; null: none is known so.
  bool (*ours)(int fd) = nullptr;
};

/// Every output, in the order they are written.
std::span<const PictureOutput> PictureOutputs();

/// True when the options ask for any output of the picture: the conversion
/// then keeps every row it draws.
bool PictureOutputsWanted(const Options& options);

/// The file names that the wanted outputs take beside the program `program`
/// (a path): its last extension replaced by each output's. For the batch's
/// clash check, which knows every name before anything is written.
std::vector<std::string> PictureOutputNames(const Options& options, std::string_view program);

/// Where the outputs of one picture go.
struct PictureOutputPlace {
  int folderFd = -1;         ///< the folder of the program (not taken); -1: the folder of `program`
  std::string_view program;  ///< the program's path as messages name it
  bool force = false;        ///< replace an existing file whatever it holds
  /// True for a file that is one of the run's inputs, never written over;
  /// null: none is.
  bool (*isInput)(const void* inputs, FileId id) = nullptr;
  const void* inputs = nullptr;  ///< what isInput is given
  bool named = true;         ///< the options' own names count (the single-file command)
};

/// A failure of one output: its file as messages name it, and why.
struct PictureOutputFailure {
  std::string name;
  std::string reason;
};

/// Writes every output in `table` that the options want, each through a
/// temporary file renamed into place once whole, so that a failed output
/// leaves what its name held before. An existing file is replaced when it
/// is empty, one of this converter's (the row's `ours`), or with `force`;
/// never an input or anything but a regular file. Returns the failures.
std::vector<PictureOutputFailure> PictureOutputsWriteWith(std::span<const PictureOutput> table,
                                                          const Picture& picture,
                                                          const Options& options,
                                                          const PictureOutputPlace& place);

/// PictureOutputsWriteWith the table of every output.
std::vector<PictureOutputFailure> PictureOutputsWrite(const Picture& picture,
                                                      const Options& options,
                                                      const PictureOutputPlace& place);
