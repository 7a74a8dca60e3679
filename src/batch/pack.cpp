#include "pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/plan.h"
#include "common/shown.h"

namespace {

// Bytes libarchive reads from the pack at a time.
constexpr std::size_t kPackBlock = 16 << 10;

// The text of libarchive's last failure, or of its errno when it gives none;
// it may quote the pack's bytes.
std::string PackErrorText(struct archive* a) {
  const char* text = archive_error_string(a);
  if (text != nullptr && *text != '\0') return ShownName(text);
  const int err = archive_errno(a);
  return err > 0 ? std::strerror(err) : "damaged pack";
}

// Opens `path` as a ZIP pack into `reader`. The file is opened here, so that
// a refusal carries the system's reason; libarchive never closes it.
bool PackOpen(PackReader& reader, const std::string& path) {
  PackClose(reader);
  reader.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reader.fd < 0) {
    reader.error = std::strerror(errno);
    return false;
  }
  reader.archive = archive_read_new();
  if (reader.archive == nullptr) {
    reader.error = std::strerror(ENOMEM);
    PackClose(reader);
    return false;
  }
  archive_read_support_format_zip(reader.archive);
  if (archive_read_open_fd(reader.archive, reader.fd, kPackBlock) != ARCHIVE_OK) {
    reader.error = PackErrorText(reader.archive);
    PackClose(reader);
    return false;
  }
  reader.source = path;
  reader.next = 0;
  reader.error.clear();
  return true;
}

// A locale whose character set is UTF-8, or none. libarchive turns a name
// flagged as UTF-8 into the character set of the thread's locale and gives
// nothing when it cannot; the C locale this program runs in takes ASCII
// only. Names not flagged come through as stored, whatever the locale.
locale_t PackUtf8Locale() {
  static const locale_t utf8 = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (const locale_t found = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
        return found;
      }
    }
    return static_cast<locale_t>(0);
  }();
  return utf8;
}

// Reads the next entry's header, in the UTF-8 locale on this thread alone;
// false at the end (error empty) or on damage.
bool PackNextHeader(PackReader& reader, struct archive_entry*& entry) {
  const locale_t utf8 = PackUtf8Locale();
  const locale_t before = utf8 != static_cast<locale_t>(0) ? ::uselocale(utf8) : nullptr;
  const int status = archive_read_next_header(reader.archive, &entry);
  if (before != nullptr) ::uselocale(before);
  if (status == ARCHIVE_EOF) return false;
  // A warning (a name in another character set, say) still gives the entry.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    reader.error = PackErrorText(reader.archive);
    return false;
  }
  ++reader.next;
  return true;
}

}  // namespace

bool PackList(const std::string& path, std::vector<PackMember>& members, std::string& error) {
  PackReader reader;
  if (!PackOpen(reader, path)) {
    error = reader.error;
    return false;
  }
  struct archive_entry* entry = nullptr;
  while (PackNextHeader(reader, entry)) {
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;
    PackMember member;
    member.kind = type == AE_IFREG   ? PackKind::kFile
                  : type == AE_IFLNK ? PackKind::kLink
                                     : PackKind::kOther;
    // A name flagged as UTF-8 that is not comes as none.
    const char* name = archive_entry_pathname(entry);
    member.unreadable = name == nullptr;
    if (name != nullptr) member.path = PlanMemberName(name);
    member.size = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                      ? static_cast<std::uint64_t>(archive_entry_size(entry))
                      : 0;
    member.entry = reader.next - 1;
    members.push_back(std::move(member));
  }
  error = reader.error;
  PackClose(reader);
  return error.empty();
}

bool PackSeek(PackReader& reader, const std::string& path, std::size_t entry) {
  if (reader.archive == nullptr || reader.source != path || reader.next > entry) {
    if (!PackOpen(reader, path)) return false;
  }
  struct archive_entry* header = nullptr;
  while (reader.next <= entry) {
    if (!PackNextHeader(reader, header)) {
      if (reader.error.empty()) reader.error = "member missing from the pack";
      PackClose(reader);
      return false;
    }
  }
  return true;
}

long long PackRead(PackReader& reader, char* buffer, std::size_t size) {
  const la_ssize_t n = archive_read_data(reader.archive, buffer, size);
  if (n < 0) {
    // A damaged member may leave the pack unreadable past it: the next
    // member reopens it.
    reader.error = PackErrorText(reader.archive);
    PackClose(reader);
    return -1;
  }
  return n;
}

void PackClose(PackReader& reader) {
  if (reader.archive != nullptr) archive_read_free(reader.archive);
  if (reader.fd >= 0) ::close(reader.fd);
  reader.archive = nullptr;
  reader.fd = -1;
  reader.source.clear();
  reader.next = 0;
}
