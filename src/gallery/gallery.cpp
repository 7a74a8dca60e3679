/*
 * Builds a static HTML page out of a list of picture entries and puts it in a folder as one file.
 * GalleryPage lays out the head, the summary and a numbered list, growing a single string that the
 * helpers append to. Text and paths are made fit for HTML on their way in, by GalleryText,
 * GalleryCp437Text and GalleryLink, so the helpers that add markup take finished pieces.
 * GalleryWrite asks GalleryGuard first and creates its temporary file only when the guard returns
 * an empty string.
 */
#include "gallery/gallery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/cp437.h"
#include "common/fd_write.h"
#include "common/shown.h"
#include "common/version.h"
#include "files/files.h"
#include "files/temp.h"

namespace {

// The mark a page of this converter carries in its head, for the guard.
constexpr std::string_view kGalleryMark = "<meta name=\"generator\" content=\"MURALIX";

// Folded into the page as it is: a dark page of tiles that wrap to the
// width, one column on a phone, the thumbnails cut to their top rows.
constexpr std::string_view kGalleryStyle = R"(body{margin:0 auto;padding:1em;max-width:90em;background:#111;color:#ddd;font-family:sans-serif;line-height:1.4}
h1{font-size:1.4em;margin:0 0 .5em}
.summary{background:#222;padding:.5em;white-space:pre-wrap;overflow-wrap:anywhere}
ol.gallery{list-style:none;padding:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,18em),1fr));gap:1em}
li.entry{background:#1c1c1c;border:1px solid #333;padding:.5em;overflow-wrap:anywhere;min-width:0}
li.entry img{display:block;width:100%;height:auto;max-height:16em;object-fit:cover;object-position:top;image-rendering:pixelated;background:#000}
h2{font-size:1em;margin:.5em 0 .25em}
dl{display:grid;grid-template-columns:auto 1fr;gap:0 .75em;margin:.25em 0;font-size:.9em}
dt{color:#999}dd{margin:0}
a{color:#8cf}
.failed{color:#f88}
ul.notes{margin:.25em 0;padding-left:1.2em;font-size:.85em;color:#fc8}
)";

// Works byte by byte: the five characters replaced are ASCII, which never occurs inside a
// multi-byte UTF-8 sequence, so other text passes through whole.
void GalleryEscapeInto(std::string& page, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': page += "&amp;"; break;
      case '<': page += "&lt;"; break;
      case '>': page += "&gt;"; break;
      case '"': page += "&quot;"; break;
      case '\'': page += "&#39;"; break;
      default: page += c;
    }
  }
}

// `shown` goes in as it is, so the caller escapes it first; an empty one leaves out the whole row,
// term included.
void GalleryField(std::string& page, std::string_view term, const std::string& shown) {
  if (shown.empty()) return;
  page += "<dt>";
  page += term;
  page += "</dt><dd>";
  page += shown;
  page += "</dd>";
}

// Encodes `path` itself but not `label`, which must already be fit for HTML; the callers here pass
// fixed words and numbers.
void GalleryAnchor(std::string& page, std::string_view path, std::string_view label) {
  page += "<a href=\"";
  page += GalleryLink(path);
  page += "\">";
  page += label;
  page += "</a>";
}

void GalleryAppendEntry(std::string& page, const GalleryEntry& e, std::size_t number) {
  page += "<li class=\"entry\" id=\"picture-" + std::to_string(number) + "\">\n";
  const std::string name = GalleryText(e.name);
  if (!e.png.empty()) {
    page += "<a href=\"" + GalleryLink(e.png) + "\"><img src=\"" + GalleryLink(e.png) +
            "\" alt=\"" + name + "\" loading=\"lazy\" width=\"" + std::to_string(e.pngWidth) +
            "\" height=\"" + std::to_string(e.pngHeight) + "\"></a>\n";
  }
  page += "<h2 class=\"name\">" + name + "</h2>\n";
  // A failed entry closes its list item here and returns, so its format, size, links and notes are
  // not shown.
  if (!e.converted) {
    page += "<p class=\"failed\">failed: " + GalleryText(e.failure) + "</p>\n</li>\n";
    return;
  }
  page += "<dl>";
  GalleryField(page, "title", GalleryCp437Text(e.title));
  GalleryField(page, "author", GalleryCp437Text(e.author));
  GalleryField(page, "group", GalleryCp437Text(e.group));
  GalleryField(page, "date", e.date.empty() ? std::string() : GalleryText(e.date));
  GalleryField(page, "format", GalleryText(e.format));
  // Not passed through GalleryText: it is made of numbers and fixed words, and escaping would turn
  // &times; into visible text.
  GalleryField(page, "size", std::to_string(e.rows) + (e.rows == 1 ? " row" : " rows") +
                                 " &times; " + std::to_string(e.columns) + " columns");
  page += "</dl>\n<p class=\"links\">";
  GalleryAnchor(page, e.program, "program");
  for (std::size_t i = 0; i < e.parts.size(); ++i) {
    page += " &middot; ";
    // The program counts as part 1, so parts[0] is labelled "part 2".
    GalleryAnchor(page, e.parts[i], "part " + std::to_string(i + 2));
  }
  if (!e.png.empty()) {
    page += " &middot; ";
    GalleryAnchor(page, e.png, "PNG");
  }
  page += "</p>\n";
  if (!e.notes.empty()) {
    page += "<ul class=\"notes\">";
    for (const std::string& note : e.notes) page += "<li>" + GalleryText(note) + "</li>";
    page += "</ul>\n";
  }
  page += "</li>\n";
}

// Why the page may not go over what `folderFd` holds under its name, or "".
std::string GalleryGuard(int folderFd, bool force) {
  const std::string leaf(kGalleryFile);
  struct stat st {};
  if (::fstatat(folderFd, leaf.c_str(), &st, 0) != 0) {
    // No file of that name means nothing to overwrite; any other error is itself the reason to
    // refuse.
    return errno == ENOENT ? std::string() : std::strerror(errno);
  }
  // Comes before the test of `force`, so forcing cannot replace a folder or a device.
  if (!S_ISREG(st.st_mode)) return std::string(kFileNotRegular);
  if (force || st.st_size == 0) return {};
  // Enough to find the mark: GalleryPage writes it after 63 bytes of fixed text. Anything longer
  // put before it must still leave the whole mark within these bytes.
  char head[512];
  // Stays -1 when the file cannot be opened, so one that cannot be read is refused like a foreign
  // one.
  ssize_t got = -1;
  const int fd = ::openat(folderFd, leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
  }
  if (got > 0 && std::string_view(head, static_cast<std::size_t>(got)).find(kGalleryMark) !=
                     std::string_view::npos) {
    return {};
  }
  return "exists and is no gallery page of this converter (-f replaces it)";
}

}  // namespace

std::string GalleryText(std::string_view bytes) {
  std::string page;
  GalleryEscapeInto(page, ShownName(bytes));
  return page;
}

std::string GalleryCp437Text(std::string_view bytes) {
  return bytes.empty() ? std::string() : GalleryText(Cp437ToUtf8(bytes));
}

std::string GalleryLink(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string link;
  for (const char c : path) {
    // Where char is signed, a byte above 127 would be negative and its shift would index outside
    // kHex. As unsigned, 0xE9 gives 14 and 9, hence %E9.
    const unsigned char b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      link += c;
    } else {
      link += '%';
      link += kHex[b >> 4];
      link += kHex[b & 15];
    }
  }
  return link;
}

std::string GalleryPage(std::string_view summary, const std::vector<GalleryEntry>& entries) {
  std::string page;
  page.reserve(4096 + entries.size() * 1024);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The mark leaves its content attribute open; the version and the closing quote follow.
  page += kGalleryMark;
  page += " v";
  page += kVersion;
  page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>Gallery of " + std::to_string(entries.size()) +
          (entries.size() == 1 ? " picture" : " pictures") + "</title>\n<style>\n";
  page += kGalleryStyle;
  page += "</style>\n</head>\n<body>\n<h1>Gallery</h1>\n<p class=\"summary\">";
  GalleryEscapeInto(page, summary);
  page += "</p>\n<ol class=\"gallery\">\n";
  for (std::size_t i = 0; i < entries.size(); ++i) GalleryAppendEntry(page, entries[i], i + 1);
  page += "</ol>\n</body>\n</html>\n";
  return page;
}

std::string GalleryWrite(int folderFd, std::string_view page, bool force) {
  if (std::string refused = GalleryGuard(folderFd, force); !refused.empty()) return refused;
  FileTemp temp;
  const int fd = FileTempCreateAt(folderFd, kGalleryFile, temp);
  if (fd < 0) return std::strerror(errno);
  int err = FdWriteError(fd, page);
  // Closing can report a write error that came late, so its result counts too, but an earlier
  // error is kept as the reason.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    FileTempDiscard(temp);
    return std::strerror(err);
  }
  if (!FileTempCommit(temp)) return std::strerror(errno);
  return {};
}
