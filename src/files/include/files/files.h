// The files of a conversion: opening the input ("-" for standard input),
// guarding the output so that nothing a user owns is overwritten by mistake
// ("-" for standard output), writing a regular output under a temporary name
// until it is complete, telling two names of one file apart, and the one
// form of every message about a file: "muralix: NAME: reason".
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "files/temp.h"

/// The first text of every program this converter writes: the output guard
/// replaces a file that begins with it.
inline constexpr std::string_view kFileProgramMark = "' This BASIC program was created on ";

/// The number of the first line of a --gw program, before the mark.
inline constexpr std::string_view kFileFirstLineNumber = "10 ";

/// The line a SUB of this converter begins with, before the mark: "SUB ",
/// a name of at most 40 letters and digits, CR LF.
inline constexpr std::string_view kFileSubLine = "SUB ";

/// The first bytes of a file that tell whether it is a program of this
/// converter: the mark after a SUB's first line of the longest name.
inline constexpr std::size_t kFileHeadBytes = 4 + 40 + 2 + kFileProgramMark.size();

/// Fixed reasons of the messages, besides the system's error texts.
inline constexpr std::string_view kFileIsInput = "is the input file";
inline constexpr std::string_view kFileIsFolder = "is a folder";
inline constexpr std::string_view kFileNotRegular = "not a regular file";
inline constexpr std::string_view kFileOtherProgram =
    "a program this converter wrote, but not a part of this one (use -f/--force to replace it)";
inline constexpr std::string_view kFileNotOurs =
    "not a program this converter wrote (use -f/--force to replace it)";
/// The reason for an output that looks like a picture: most likely a second
/// input, as a glob of two pictures gives; -f is not what the user wants.
inline constexpr std::string_view kFileIsArt =
    "looks like a picture, not a program; to convert several files: muralix -o DIR FILE...";

/// What makes two names one file: equal for a hard link, a symbolic link,
/// "./" or "dir/../" to the same file.
struct FileId {
  dev_t dev = 0;  ///< the device holding it
  ino_t ino = 0;  ///< its number on that device
};

/// A file opened by this library, or why it was not.
struct FileOpened {
  int fd = -1;  ///< open descriptor, owned by the caller; -1 when refused
  std::string
      reason;  ///< why it was refused: a system error text or a fixed reason; empty when open
  struct stat st {};  ///< the open file's status; zero when refused
  /// An output written to a temporary file beside its final name, to be
  /// put in place by FileCommitOutput (or removed by FileTempDiscard); none
  /// (FileTempPending false) when the output is written directly.
  FileTemp temp;
  /// The temporary is to replace a file that stood under the name.
  bool replaces = false;
};

/// True when `name`'s last extension is `ext` (".zip"), in any case.
bool FileHasExtension(std::string_view name, std::string_view ext);

/// True when the regular file `name` in the folder `at` begins with the mark
/// of this converter's programs; a file that cannot be read cannot be shown
/// to be one.
bool FileHasProgramMark(int at, const std::string& name);

/// True when the regular file `name` in the folder `at` is a part after
/// the first of the program in parts `program` (its file name): a program
/// of this converter whose second line says it is a part of that program.
bool FileIsPartOf(int at, const std::string& name, std::string_view program);

/// True when `name`'s last extension is one of art, any case: every one the
/// formats' table names (formats/format_table.h) but plain text's .txt and
/// those only a record tells (.bin).
bool FileHasArtExtension(std::string_view name);

/// The identity of a file from its status.
FileId FileIdOf(const struct stat& st);

/// True when `head`, the first bytes of a file, shows a program of this
/// converter: the mark, after a --gw program's first line number or a
/// SUB's first line.
bool FileIsProgram(std::string_view head);

/// A name as messages show it: ShownName (common/shown.h), the one rule for
/// every name the program shows: control bytes, C1 controls and bytes that
/// are not UTF-8 as \xHH, an empty name as ''.
std::string FileShownName(std::string_view name);

/// "muralix: NAME: reason" and a line end, NAME as FileShownName shows it.
/// The reason is the program's own text: a name inside it is escaped by the
/// caller.
std::string FileMessage(std::string_view name, std::string_view reason);

/// Writes FileMessage to standard error.
void FileReport(std::string_view name, std::string_view reason);

/// Opens input `name` for reading ("-": standard input, duplicated); a folder
/// is refused with kFileIsFolder.
FileOpened FileOpenInput(const std::string& name);

/// What the output guard takes for ours and for an input, as its callers
/// differ: the single-file command's output, a program in a batch, a part.
struct FileGuardRules {
  bool force = false;  ///< -f/--force: any regular file may be replaced
  /// Only a regular file may stand under the name (a rename would put the
  /// program in the place of a device or a pipe); a name that cannot be
  /// looked up is refused too. Otherwise devices and pipes are written as
  /// they are, and a failed look-up is left to the open.
  bool regularOnly = false;
  std::span<const FileId> inputs;  ///< files never replaced
  /// Also never replaced: the files this says are inputs. Null: none.
  bool (*isInput)(const void* context, FileId id) = nullptr;
  const void* inputsContext = nullptr;  ///< what isInput is given
  /// "": any program of this converter is ours. Else only a part of the
  /// program of this file name (FileIsPartOf); another program of this
  /// converter is refused with kFileOtherProgram.
  std::string_view partOf;
};

/// The output guard on the file `name` in the folder `at`, by `rules`: ""
/// when it may be written, else why not. Refused: an input, a folder, with
/// regularOnly anything but a regular file, and unless `force` a non-empty
/// regular file that is not ours (kFileIsArt when it has an art extension
/// or ends with a SAUCE record and no part is asked for, else kFileNotOurs).
/// `found` says whether a file has the name, `st` its status then.
std::string FileGuardAt(int at, const std::string& name, const FileGuardRules& rules,
                        struct stat& st, bool& found);

/// The output guard on a name, opening nothing: empty when `name` may be
/// written, else the reason it may not. Refused: a name of one of `inputs`,
/// a folder, and, unless `force`, an existing regular file that is neither
/// empty nor a program of this converter (kFileIsArt when it has an art
/// extension or ends with a SAUCE record, else kFileNotOurs). A missing file may be written;
/// devices and pipes are written as they are.
std::string FileCheckOutput(const std::string& name, bool force, std::span<const FileId> inputs);

/// Opens output `name` for writing after FileCheckOutput, without ever
/// truncating one of `inputs` ("-": standard output, duplicated, refused only
/// when it is a regular file that is one of `inputs`). A regular file, or a
/// new one, is written to a temporary file beside it (beside the target of a
/// symbolic link), which takes the permissions of the file it replaces; the
/// file itself is untouched until FileCommitOutput. Devices and pipes are
/// written directly, and so is a file in a folder where no temporary file can
/// be made: emptied once the checks have passed.
FileOpened FileOpenOutput(const std::string& name, bool force, std::span<const FileId> inputs);

/// Puts an output that FileOpenOutput wrote under a temporary name in place,
/// after the guard has looked at the final name again (it may have changed
/// meanwhile): "" when done or when there was no temporary, else the reason,
/// the temporary then removed.
std::string FileCommitOutput(FileOpened& output, bool force, std::span<const FileId> inputs);
