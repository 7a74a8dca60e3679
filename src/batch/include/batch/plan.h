// What a batch run converts: every input named on the command line turned
// into a list of items (a file, or a member of a pack), each with the path of
// its program under the output folder, before anything is converted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// One picture to convert.
struct BatchItem {
  std::string shown;       ///< name in messages: the input as typed, then the path inside it
  std::string source;      ///< file to open: the picture, or the pack holding it
  std::size_t entry = 0;   ///< the member's entry number in its pack (pack items only)
  bool inPack = false;     ///< a member of the pack `source`, not a file of its own
  /// A .bin member: converted only when its SAUCE record says BinaryText,
  /// which is known only once it is read; else passed over as not art.
  bool binIfRecord = false;
  std::string output;      ///< the program's path under the output folder, '/'-separated
  std::uint64_t size = 0;  ///< input bytes, as listed (for the progress line)
  /// The most parts its program can take (ChainPartsBound of its size): the
  /// program and the parts after it, each a file beside it.
  std::size_t parts = 1;
  std::string sub;  ///< with --sub, the name of its SUB
  /// The files written from its picture beside the program, paths as
  /// `output` (outputs/outputs.h names them).
  std::vector<std::string> besides;
};

/// A failure found while listing the inputs: reported, counted, not converted.
struct BatchListFailure {
  std::string shown;   ///< the input, folder, pack or member, as in messages
  std::string reason;  ///< the system's error text or a fixed text
};

/// The identity of an input file (or pack), for the output identity check.
struct BatchIdentity {
  dev_t dev = 0;  ///< st_dev
  ino_t ino = 0;  ///< st_ino
  bool operator==(const BatchIdentity&) const = default;
};

/// Everything the listing found.
struct BatchPlan {
  std::vector<BatchItem> items;            ///< in the order of the inputs, then of names
  std::vector<BatchListFailure> failures;  ///< inputs or members that cannot be converted
  std::vector<BatchIdentity> inputs;       ///< every file and pack read, sorted
  std::size_t skipped = 0;                 ///< files and members passed over as not art
  std::size_t links = 0;                   ///< members of packs passed over as symbolic links
  std::uint64_t bytes = 0;                 ///< sum of the items' sizes
};

/// True when `name`'s last extension is one of art, any case: .ans .ice .asc
/// .diz .nfo, and the BBS formats' .msg .pcb .avt .xb.
bool PlanIsArtName(std::string_view name);

/// True when `name`'s last extension is .bin, any case: BinaryText, or any
/// other binary file.
bool PlanIsBinName(std::string_view name);

/// The path of a pack member from its stored bytes, in UTF-8: as stored when
/// it is UTF-8 (the flag of the name is not trusted either way), else read
/// as code page 437, the character set of DOS packs.
std::string PlanMemberName(std::string_view stored);

/// True when `name`'s last extension is .zip, any case.
bool PlanIsPackName(std::string_view name);

/// The program's file name for a picture's file name: its last extension
/// (not a leading dot) replaced by ".bas".
std::string PlanProgramName(std::string_view fileName);

/// The name a folder or pack input takes under the output folder, as
/// `cp -r` places a folder: the last component of `input` (trailing slashes
/// ignored; a pack without its .zip). Empty when its contents go straight
/// into the output folder (the root folder).
std::string PlanInputFolderName(std::string_view input, bool pack);

/// The member path `member` of a pack made safe to write under the output
/// folder: components split at '/' or '\', empty and "." components dropped.
/// False, with `rel` undefined, for an absolute path, a drive letter, a ".."
/// component or no name left.
bool PlanSafeMemberPath(std::string_view member, std::string& rel);

/// Lists every input: files as they are, folders walked for art files
/// (every file with `all`), packs read for members likewise. A .bin is art
/// where its SAUCE record says BinaryText, or with `bin` (--format bin).
void PlanInputs(const std::vector<std::string>& inputs, bool all, bool bin, BatchPlan& plan);

/// Two items that would write the same file: the first, the second, and the
/// file (a path under the output folder).
struct PlanClash {
  std::size_t first = 0;
  std::size_t second = 0;
  std::string file;
  bool operator==(const PlanClash&) const = default;
};

/// Calls `each` with every file the item may write and whether it is a
/// part: its program, then the further parts of a program in parts, as
/// many as `item.parts` allows, then the files beside it.
void PlanItemFiles(const BatchItem& item, const std::function<void(std::string, bool)>& each);

/// Two items that would write the same file, program or part: every clash,
/// in the order of the first item, each pair once (the first file they
/// share). A part's name clashes with a name in any case (DOS finds it so),
/// programs' names only as they are. With `owners`, every file's name in
/// upper case is given there with the first item that writes it.
std::vector<PlanClash> PlanClashes(const BatchPlan& plan,
                                   std::unordered_map<std::string, std::size_t>* owners = nullptr);

/// Names each item's SUB from its program's file name (SubNameFrom), the
/// names unique in any case: a name taken already gets 2, 3, ... after it.
void PlanSubNames(BatchPlan& plan);

/// True when `id` is one of the plan's inputs.
bool PlanIsInput(const BatchPlan& plan, BatchIdentity id);
