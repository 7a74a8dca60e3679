#include "format_stream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "art_stream.h"

namespace {

// The IBM colour number of an ANSI colour digit.
constexpr int kIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What a page says, read back from its ANSI bytes: the generator writes
// only SGR with 0, 1, 3x and 4x, ESC[nC, ESC[2J, CR LF and glyphs.
struct PageReader {
  int fg = 7, bg = 0;
  bool bold = false;
  std::string_view fields;  ///< the fields of the SGR sequence read last
  int row = 1, col = 1;     ///< where the cursor stands, as the page moves it
};

// One event of a page.
enum class Event { kColour, kSkip, kClear, kRowEnd, kGlyph };

// Calls `on(event, value)` for each event of `page`; value is the count of
// a skip or the glyph.
template <typename On>
void ReadPage(std::string_view page, PageReader& r, On on) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    if (c == '\x1b') {
      const std::size_t end = page.find_first_of("mCJ", i);
      const std::string_view params = page.substr(i + 2, end - i - 2);
      if (page[end] == 'C') {
        const int n = std::atoi(std::string(params).c_str());
        r.col += n;
        on(Event::kSkip, n);
      } else if (page[end] == 'J') {
        r.row = r.col = 1;
        on(Event::kClear, 0);
      } else {
        r.fields = params;
        std::size_t at = 0;
        while (at <= params.size()) {
          std::size_t semi = params.find(';', at);
          if (semi == std::string_view::npos) semi = params.size();
          const std::string_view field = params.substr(at, semi - at);
          if (field == "0") {
            r.fg = 7, r.bg = 0, r.bold = false;
          } else if (field == "1") {
            r.bold = true;
          } else if (field.size() == 2 && field[0] == '3') {
            r.fg = kIbm[field[1] - '0'];
          } else if (field.size() == 2 && field[0] == '4') {
            r.bg = kIbm[field[1] - '0'];
          }
          at = semi + 1;
        }
        on(Event::kColour, 0);
      }
      i = end;
    } else if (c == '\r') {
      ++r.row, r.col = 1;
      on(Event::kRowEnd, 0);
      ++i;  // the LF
    } else {
      ++r.col;
      on(Event::kGlyph, static_cast<unsigned char>(c));
    }
  }
}

int Attribute(const PageReader& r) { return r.fg | (r.bold ? 8 : 0) | r.bg << 4; }

constexpr char kHex[] = "0123456789ABCDEF";

// The page's text with each format's codes for its colours, skips and clears.
void TextPage(std::string_view format, std::string_view page, PageReader& r, std::string& out) {
  static const char kLetters[] = "KBGCRMYW";  // Ctrl-A's foregrounds in IBM order
  ReadPage(page, r, [&](Event e, int v) {
    const int attr = Attribute(r);
    switch (e) {
      case Event::kGlyph: out += static_cast<char>(v); break;
      case Event::kRowEnd: out += "\r\n"; break;
      case Event::kSkip:
        if (format == "ctrl-a") {
          out += '\x01';
          out += static_cast<char>(127 + v);
        } else if (format == "avatar") {  // cursor to the row and column
          out += "\x16\x08";
          out += static_cast<char>(r.row);
          out += static_cast<char>(r.col);
        } else {
          out += "\x1b[" + std::to_string(v) + "C";
        }
        break;
      case Event::kClear:
        out += format == "ctrl-a" ? "\x01L" : format == "avatar" ? "\x0c" : format == "pipe" ? "\x1b[2J" : "@CLS@";
        break;
      case Event::kColour:
        if (format == "ctrl-a") {  // a code for each of the fields
          std::size_t at = 0;
          while (at <= r.fields.size()) {
            std::size_t semi = r.fields.find(';', at);
            if (semi == std::string_view::npos) semi = r.fields.size();
            const std::string_view field = r.fields.substr(at, semi - at);
            out += '\x01';
            out += field == "0" ? 'N' : field == "1" ? 'H' : field[0] == '3' ? kLetters[kIbm[field[1] - '0']]
                                                                            : field[1];
            at = semi + 1;
          }
        } else if (format == "pcboard") {
          out += "@X";
          out += kHex[attr >> 4];
          out += kHex[attr & 15];
        } else if (format == "wildcat") {
          out += '@';
          out += kHex[attr >> 4];
          out += kHex[attr & 15];
          out += '@';
        } else if (format == "pipe") {
          const int fg = attr & 15;
          out += '|';
          out += static_cast<char>('0' + fg / 10);
          out += static_cast<char>('0' + fg % 10);
          out += '|';
          out += static_cast<char>('0' + (16 + r.bg) / 10);
          out += static_cast<char>('0' + (16 + r.bg) % 10);
        } else {  // avatar
          out += "\x16\x01";
          out += static_cast<char>(attr);
        }
        break;
    }
  });
}

// The page drawn on 24 rows of 80 cells, character and attribute.
void CellPage(std::string_view page, PageReader& r, std::string& cells) {
  std::array<std::uint8_t, 80 * 24 * 2> grid{};
  int row = 0, col = 0;
  ReadPage(page, r, [&](Event e, int v) {
    switch (e) {
      case Event::kClear:
        for (std::size_t i = 0; i < grid.size(); i += 2) grid[i] = ' ', grid[i + 1] = 0x07;
        row = col = 0;
        break;
      case Event::kSkip: col = std::min(col + v, 79); break;
      case Event::kRowEnd: ++row, col = 0; break;
      case Event::kGlyph:
        if (row < 24 && col < 80) {
          grid[2 * (row * 80 + col)] = static_cast<std::uint8_t>(v);
          grid[2 * (row * 80 + col) + 1] = static_cast<std::uint8_t>(Attribute(r));
        }
        ++col;
        break;
      case Event::kColour: break;
    }
  });
  cells.append(reinterpret_cast<const char*>(grid.data()), grid.size());
}

// XBin's compression: a run of one pair, of one attribute, or raw pairs.
void Compress(std::string_view cells, std::string& out) {
  const std::size_t n = cells.size() / 2;
  auto same = [&](std::size_t a, std::size_t b) { return cells.compare(2 * a, 2, cells, 2 * b, 2) == 0; };
  for (std::size_t i = 0; i < n;) {
    std::size_t run = 1;
    while (i + run < n && run < 64 && same(i + run, i)) ++run;
    if (run > 1) {
      out += static_cast<char>(0xC0 | (run - 1));
      out += cells.substr(2 * i, 2);
      i += run;
      continue;
    }
    while (i + run < n && run < 64 && cells[2 * (i + run) + 1] == cells[2 * i + 1] &&
           !(i + run + 1 < n && same(i + run, i + run + 1))) {
      ++run;
    }
    out += static_cast<char>(0x80 | (run - 1));
    out += cells[2 * i + 1];
    for (std::size_t k = 0; k < run; ++k) out += cells[2 * (i + k)];
    i += run;
  }
}

}  // namespace

bool FormatStreamKnows(std::string_view format) {
  for (std::string_view known : {"ctrl-a", "pcboard", "wildcat", "pipe", "avatar", "bin", "xbin"}) {
    if (format == known) return true;
  }
  return false;
}

std::uint64_t ArtPagesIn(std::uint64_t size) {
  const ArtState saved = art;
  std::uint64_t pages = 0;
  for (std::uint64_t bytes = 0; bytes < size; ++pages) {
    ArtPage();
    bytes += art.page.size();
  }
  art = saved;
  return pages;
}

std::string FormatStream(std::string_view format, std::uint64_t pages) {
  std::string out;
  std::string cells;
  PageReader reader;
  const bool binary = format == "bin" || format == "xbin";
  std::uint64_t rows = 0;
  std::string packed;
  // XBin's header counts 65535 rows at most: a longer stream stops there.
  for (std::uint64_t page = 0; page < pages && (format != "xbin" || rows + 24 <= 65535); ++page) {
    ArtPage();
    if (binary) {
      const std::size_t from = cells.size();
      CellPage(art.page, reader, cells);
      if (format == "xbin") Compress(std::string_view(cells).substr(from), packed);
      rows += 24;
    } else {
      TextPage(format, art.page, reader, out);
    }
  }
  if (format == "bin") {
    // A record of BinaryText, 40 x 2 columns.
    std::string record(128, '\0');
    std::memcpy(record.data(), "SAUCE00", 7);
    record[94] = 5;
    record[95] = 40;
    return cells + '\x1a' + record;
  }
  if (format == "xbin") {
    std::string header = "XBIN\x1a";
    header += static_cast<char>(80);
    header += '\0';
    header += static_cast<char>(rows & 0xFF);
    header += static_cast<char>((rows >> 8) & 0xFF);
    header += '\x10';
    header += '\x04';  // compressed
    return header + packed;
  }
  return out;
}
