// ZIP packs read with libarchive: the list of members, and one member's bytes
// streamed from a reader that each thread holds for itself. Nothing is
// extracted to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct archive;

/// What a member of a pack is.
enum class PackKind {
  kFile,   ///< a regular file
  kLink,   ///< a symbolic link: never followed, never converted
  kOther,  ///< a device, a pipe or the like
};

/// One member of a pack that is no folder.
struct PackMember {
  PackKind kind = PackKind::kFile;
  /// The member's path in UTF-8 (outside data): as stored when it is UTF-8,
  /// flagged as such or not, else read as code page 437.
  std::string path;
  bool unreadable = false;  ///< its stored name could not be read; `path` empty
  std::uint64_t size = 0;   ///< its size as listed; 0 when the pack does not say
  std::size_t entry = 0;    ///< its entry number, counting every entry from 0
};

/// A pack open for reading, positioned on one entry.
struct PackReader {
  struct archive* archive = nullptr;  ///< open pack, or null
  int fd = -1;                        ///< the pack's file, while open
  std::string source;                 ///< the pack's file name, while open
  std::size_t next = 0;               ///< entry number the next header read gives
  std::string error;                  ///< the last failure's text, empty when none
};

/// Lists the members of the pack `path` that are no folder, in stored order; false,
/// with `error` set, when the pack cannot be opened or read (the members
/// listed before the damage stay in `members`).
bool PackList(const std::string& path, std::vector<PackMember>& members, std::string& error);

/// Puts `reader` on entry `entry` of pack `path`, reopening it when it is
/// another pack or already past that entry; false with reader.error set.
bool PackSeek(PackReader& reader, const std::string& path, std::size_t entry);

/// Reads up to `size` bytes of the current member; 0 at its end, -1 on a
/// damaged member (reader.error set, the pack closed).
long long PackRead(PackReader& reader, char* buffer, std::size_t size);

/// Closes the pack, if one is open.
void PackClose(PackReader& reader);
