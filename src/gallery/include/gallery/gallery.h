// The gallery page of a batch (--gallery): DIR/index.html, one entry per
// picture in the order of the items, with its PNG as a thumbnail, its name,
// its SAUCE texts, its format and size, links to its files and its notes.
// The page is static HTML5 (no script, nothing from the network) that
// reflows on a narrow screen and opens from the folder with file://.
//
// Every outside text (names, SAUCE texts, notes) goes through ShownName, so
// it reads as on the terminal, and is then HTML-escaped; every link is a
// path under DIR, percent-encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One picture of the page.
struct GalleryEntry {
  std::string name;       ///< the item as messages name it (bytes as they are)
  bool converted = false;  ///< false: it failed, and `failure` says why
  std::string failure;    ///< the failure's file and reason, as one text
  std::string program;    ///< the program's path under DIR, '/'-separated
  std::vector<std::string> parts;  ///< the parts after the first, paths as `program`
  std::string png;        ///< the PNG's path as `program`; "" when none
  int pngWidth = 0;       ///< the PNG's size in dots, for the page's layout
  std::uint64_t pngHeight = 0;
  std::string title, author, group, date;  ///< SAUCE texts, code page 437; "" not named
  std::string format;     ///< the format's name
  std::uint64_t rows = 0;  ///< the picture's used rows
  int columns = 0;         ///< its columns
  std::vector<std::string> notes;  ///< the notes of this picture
};

/// `bytes` as the page shows a name: ShownName (controls and bytes that are
/// not UTF-8 as \xHH), then & < > " ' as character references.
std::string GalleryText(std::string_view bytes);

/// A code page 437 text (a SAUCE field) as the page shows it.
std::string GalleryCp437Text(std::string_view bytes);

/// A path under DIR as a relative link: every byte but letters, digits,
/// - . _ ~ and / as %HH, so no name can end the attribute or be a scheme.
std::string GalleryLink(std::string_view path);

/// The whole page: `summary` (the run's counts) first, then every entry.
std::string GalleryPage(std::string_view summary, const std::vector<GalleryEntry>& entries);

/// Writes `page` as index.html in the folder `folderFd` through a temporary
/// file renamed into place once whole. An existing index.html is replaced
/// when it is empty, a page of this converter's, or with `force`; never when
/// it is anything but a regular file. Returns "" or the reason it was not.
std::string GalleryWrite(int folderFd, std::string_view page, bool force);

/// The file name of the page in DIR.
inline constexpr std::string_view kGalleryFile = "index.html";
