#include "png/png_write.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/fd_write.h"
#include "common/version.h"
#include "png/vga_font.h"

namespace {

// The VGA's default 16 colours as its DAC holds them, 6 bits a channel.
constexpr std::uint8_t kVgaDac[48] = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
};

constexpr const char* kPngSoftwareKey = "Software";

// The text after the key: "MURALIX v" and the version.
std::string PngSoftware() { return "MURALIX v" + std::string(kVersion); }

// Bytes gathered before they go to the file: a few system calls for a
// screen's image, one per block for a long picture.
constexpr std::size_t kPngBlock = 256 * 1024;

// Where libpng's bytes go: a buffer in front of the file. A write error is
// kept and every later byte dropped, so libpng never needs to unwind.
struct PngSink {
  int fd = -1;
  std::vector<png_byte> buffer;
  int err = 0;
};

void PngFlush(PngSink& sink) {
  if (sink.err == 0 && !sink.buffer.empty()) {
    sink.err = FdWriteError(
        sink.fd, std::string_view(reinterpret_cast<const char*>(sink.buffer.data()),
                                  sink.buffer.size()));
  }
  sink.buffer.clear();
}

extern "C" void PngWriteBytes(png_structp png, png_bytep data, png_size_t size) {
  PngSink& sink = *static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink.err != 0) return;
  try {  // nothing may be thrown through libpng
    sink.buffer.insert(sink.buffer.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    sink.err = ENOMEM;
    return;
  }
  if (sink.buffer.size() >= kPngBlock) PngFlush(sink);
}

extern "C" void PngFlushBytes(png_structp) {}

// libpng's errors (a bad parameter, no memory) end the image: back to
// PngEncode's setjmp.
extern "C" void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

extern "C" void PngWarning(png_structp, png_const_charp) {}

// A long image is compressed in segments of this many cell rows, several
// at once, each its own run of deflate primed with the 32 KiB before it, so
// that the pieces join into one zlib stream (as parallel gzip tools do).
// zlib's fastest level still takes some ten times a long picture's
// conversion: on threads, a batch's longest picture no longer ends it alone.
constexpr std::uint64_t kPngSegmentCellRows = 32;
constexpr std::size_t kPngThreads = 4;
constexpr std::size_t kPngWindow = 32 * 1024;

// One segment: its cells read (and those of the few rows before it whose
// image data primes its deflate), drawn and compressed on a thread of its own.
struct PngSegment {
  std::vector<PictureCell> cells;  // rows `before` rows ahead of its first, then its own
  std::uint64_t before = 0;        // rows drawn only for the dictionary
  std::vector<png_byte> raw;  // the image data: a filter byte, then dots, each row
  std::size_t own = 0;        // where its own rows begin in raw
  std::vector<png_byte> out;  // its own rows, deflated
  uLong adler = 1;            // their Adler-32
  bool last = false;          // ends the stream
  bool ok = false;
};

// One cell as a glyph row is drawn: its glyph and its two colours, each
// colour number repeated in every nibble of a word.
struct PngInk {
  const std::uint8_t* glyph = nullptr;
  std::uint32_t fg = 0, bg = 0;
  bool ninth = false;  // a line-drawing code: its ninth dot repeats its eighth
};

// What one image takes: the picture, the cell's size, a row of cells and a
// row of dots, all made before libpng starts so that nothing with a
// destructor lives in the frame it may jump out of.
struct PngJob {
  const Picture* picture = nullptr;
  int dots = 8;           // a cell's width
  int height = 16;        // a cell's height: the font's
  std::uint64_t rows = 0;  // cell rows drawn
  std::vector<PictureCell> cells;
  std::vector<PngInk> inks;    // the cells of the row being drawn
  std::vector<png_byte> line;  // one row of dots, two a byte
  std::exception_ptr failure;  // a read of the picture that failed
  std::string software;        // the text chunk's, naming the converter
  std::vector<PngSegment> segments;  // a long image's pieces, compressed side by side
};

// For each glyph row byte, the 4 bytes of 8 dots at 4 bits a dot with every
// dot that is on as 0xF, in the order they are written.
struct PngMasks {
  std::uint32_t of[256];
  PngMasks() {
    for (int g = 0; g < 256; ++g) {
      std::uint8_t bytes[4];
      for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(((g >> (7 - 2 * k)) & 1 ? 0xF0 : 0) |
                                             ((g >> (6 - 2 * k)) & 1 ? 0x0F : 0));
      }
      std::memcpy(&of[g], bytes, 4);
    }
  }
};
const PngMasks kPngMasks;

// The inks of one row of cells.
void PngInkCells(const PngJob& job, const PictureCell* cells, PngInk* inks) {
  const Picture& picture = *job.picture;
  for (std::size_t c = 0; c < static_cast<std::size_t>(picture.columns); ++c) {
    const PictureCell cell = cells[c];
    int height = 0;
    PngInk& ink = inks[c];
    ink.glyph = PngGlyph(picture, cell.ch, job.dots, height);
    ink.fg = static_cast<std::uint32_t>(PngForeground(cell.attr)) * 0x11111111u;
    ink.bg = static_cast<std::uint32_t>(PngBackground(cell.attr, picture.ice)) * 0x11111111u;
    ink.ninth = cell.ch >= 0xC0 && cell.ch <= 0xDF;
  }
}

// Glyph row `y` of a row of cells inked, into `out` (a row of dots). Cells
// of 8 dots are 4 whole bytes each, drawn a word at a time; cells of 9 dot
// by dot.
void PngDrawLine(const PngJob& job, const PngInk* inks, int y, png_byte* out) {
  const PngInk* const end = inks + job.picture->columns;
  if (job.dots == 8) {
    for (const PngInk* ink = inks; ink != end; ++ink) {
      const std::uint32_t mask = kPngMasks.of[ink->glyph[y]];
      const std::uint32_t dots = (mask & ink->fg) | (~mask & ink->bg);
      std::memcpy(out, &dots, 4);
      out += 4;
    }
    return;
  }
  std::fill(out, out + job.line.size(), png_byte{0});
  std::size_t x = 0;
  for (const PngInk* ink = inks; ink != end; ++ink) {
    const int bits = ink->glyph[y] << 1 | (ink->ninth ? ink->glyph[y] & 1 : 0);
    const int fg = static_cast<int>(ink->fg & 15), bg = static_cast<int>(ink->bg & 15);
    for (int d = 8; d >= 0; --d, ++x) {
      const int colour = (bits >> d) & 1 ? fg : bg;
      out[x / 2] = static_cast<png_byte>(out[x / 2] | (x % 2 == 0 ? colour << 4 : colour));
    }
  }
}

// Reads cell row `row` of the picture (blank past its rows) into `cells`;
// false when the read failed, with the failure kept.
bool PngReadCells(PngJob& job, std::uint64_t row, PictureCell* cells) noexcept {
  try {
    if (row < job.picture->rows) {
      PictureReadRow(*job.picture, row, cells);
    } else {
      std::fill(cells, cells + job.picture->columns, PictureCell{' ', 0});
    }
    return true;
  } catch (...) {
    job.failure = std::current_exception();
    return false;
  }
}

// Draws and deflates one segment (on a thread of its own: it touches only
// the segment and what the job holds read-only).
void PngDeflateSegment(const PngJob& job, PngSegment& segment) {
  segment.ok = false;
  const std::size_t columns = static_cast<std::size_t>(job.picture->columns);
  const std::size_t lineBytes = job.line.size();
  const std::size_t rows = segment.cells.size() / columns;
  std::vector<PngInk> inks(columns);
  segment.raw.resize(rows * static_cast<std::size_t>(job.height) * (lineBytes + 1));
  png_byte* at = segment.raw.data();
  for (std::size_t row = 0; row < rows; ++row) {
    PngInkCells(job, segment.cells.data() + row * columns, inks.data());
    for (int y = 0; y < job.height; ++y) {
      *at++ = 0;  // no filter
      PngDrawLine(job, inks.data(), y, at);
      at += lineBytes;
    }
  }
  segment.own = static_cast<std::size_t>(segment.before) * job.height * (lineBytes + 1);
  const std::size_t size = segment.raw.size() - segment.own;
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (segment.own > 0) {
    const std::size_t window = std::min(segment.own, kPngWindow);
    deflateSetDictionary(&z, segment.raw.data() + segment.own - window, static_cast<uInt>(window));
  }
  segment.out.resize(deflateBound(&z, size) + 64);
  z.next_in = segment.raw.data() + segment.own;
  z.avail_in = static_cast<uInt>(size);
  z.next_out = segment.out.data();
  z.avail_out = static_cast<uInt>(segment.out.size());
  // A flush to a byte boundary between segments; the last one ends the stream.
  const int result = deflate(&z, segment.last ? Z_FINISH : Z_SYNC_FLUSH);
  segment.ok = segment.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
  segment.out.resize(z.total_out);
  deflateEnd(&z);
  segment.adler = adler32(1, segment.raw.data() + segment.own, static_cast<uInt>(size));
}

void PngWriteIdat(png_structp png, const png_byte* data, std::size_t size) {
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data, size);
}

// Reads cell rows `first` on (at most kPngSegmentCellRows) into `segment`,
// with the rows before them whose image data fills the 32 KiB window;
// false when the picture could not be read.
bool PngReadSegment(PngJob& job, std::uint64_t first, PngSegment& segment) {
  const std::size_t columns = static_cast<std::size_t>(job.picture->columns);
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(job.height) * (job.line.size() + 1);
  segment.before = std::min<std::uint64_t>(first, (kPngWindow + rowBytes - 1) / rowBytes);
  const std::uint64_t end = std::min(job.rows, first + kPngSegmentCellRows);
  segment.cells.resize(static_cast<std::size_t>(end - first + segment.before) * columns);
  PictureCell* at = segment.cells.data();
  for (std::uint64_t row = first - segment.before; row < end; ++row, at += columns) {
    if (!PngReadCells(job, row, at)) return false;
  }
  segment.last = end == job.rows;
  return true;
}

// The helpers of one image: each draws and compresses the segment of its
// own slot whenever the round count moves on, until told to end.
struct PngCrew {
  std::mutex mutex;
  std::condition_variable start, done;
  std::uint64_t round = 0;  // moves on when every slot of a round is read
  std::size_t slots = 0;    // slots of the round
  std::size_t finished = 0; // helpers done with the round
  bool end = false;
};

void PngHelper(const PngJob& job, PngSegment* segments, PngCrew& crew, std::size_t slot) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(crew.mutex);
      crew.start.wait(lock, [&] { return crew.end || crew.round != seen; });
      if (crew.end) return;
      seen = crew.round;
      if (slot >= crew.slots) {
        ++crew.finished;
        crew.done.notify_one();
        continue;
      }
    }
    try {
      PngDeflateSegment(job, segments[slot]);
    } catch (...) {
      segments[slot].ok = false;  // no memory for it: the image fails
    }
    const std::lock_guard lock(crew.mutex);
    ++crew.finished;
    crew.done.notify_one();
  }
}

// Writes the image data once the rounds are done.
bool PngWriteRounds(PngJob& job, png_structp png, PngCrew& crew, std::size_t helpers) {
  uLong adler = 1;
  const png_byte header[2] = {0x78, 0x01};
  PngWriteIdat(png, header, 2);
  for (std::uint64_t row = 0; row < job.rows;) {
    std::size_t count = 0;
    for (; count < kPngThreads && row < job.rows; ++count, row += kPngSegmentCellRows) {
      if (!PngReadSegment(job, row, job.segments[count])) return false;
    }
    {
      const std::lock_guard lock(crew.mutex);
      crew.slots = count;
      crew.finished = 0;
      ++crew.round;
    }
    crew.start.notify_all();
    PngDeflateSegment(job, job.segments[0]);
    // Slots no helper took (none could be started) are done here.
    for (std::size_t i = helpers + 1; i < count; ++i) PngDeflateSegment(job, job.segments[i]);
    {
      std::unique_lock lock(crew.mutex);
      crew.done.wait(lock, [&] { return crew.finished == helpers; });
    }
    for (std::size_t i = 0; i < count; ++i) {
      const PngSegment& segment = job.segments[i];
      if (!segment.ok) return false;
      PngWriteIdat(png, segment.out.data(), segment.out.size());
      adler = adler32_combine(adler, segment.adler,
                              static_cast<z_off_t>(segment.raw.size() - segment.own));
    }
  }
  const png_byte trailer[4] = {static_cast<png_byte>(adler >> 24), static_cast<png_byte>(adler >> 16),
                               static_cast<png_byte>(adler >> 8), static_cast<png_byte>(adler)};
  PngWriteIdat(png, trailer, 4);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

// The image data of a long image: a few segments at a time read, then
// drawn and compressed side by side by this thread and its helpers, then
// written in order as IDAT chunks (after the zlib header, before the
// Adler-32 of all). The write function never raises a libpng error, so no
// frame here is jumped over. False when the picture could not be read or
// zlib failed.
bool PngWriteSegments(PngJob& job, png_structp png) noexcept {
  PngCrew crew;
  std::vector<std::thread> helpers;
  bool written = false;
  try {
    job.segments.resize(kPngThreads);
    for (std::size_t slot = 1; slot < kPngThreads; ++slot) {
      try {
        helpers.emplace_back(PngHelper, std::cref(job), job.segments.data(), std::ref(crew), slot);
      } catch (const std::system_error&) {
        break;  // fewer helpers will do
      }
    }
    written = PngWriteRounds(job, png, crew, helpers.size());
  } catch (...) {
    if (!job.failure) job.failure = std::current_exception();
  }
  {
    const std::lock_guard lock(crew.mutex);
    crew.end = true;
  }
  crew.start.notify_all();
  for (std::thread& t : helpers) t.join();
  return written;
}

// The libpng calls, in a frame holding nothing with a destructor (its error
// handler jumps back here). False when libpng gave up.
bool PngEncode(PngJob& job, PngSink& sink, const std::array<std::uint8_t, 48>& rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, PngWriteBytes, PngFlushBytes);
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Palette images compress best without filters, and it is the fastest.
  // zlib's fastest level: on a busy 80x25 screen it took half the time of
  // the default level for a file twice as large (27 KB); its run-length and
  // Huffman-only strategies were slower still for larger files.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  const png_uint_32 width = static_cast<png_uint_32>(job.picture->columns * job.dots);
  const png_uint_32 height = static_cast<png_uint_32>(job.rows * static_cast<std::uint64_t>(job.height));
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  png_set_PLTE(png, info, palette, 16);
  // Names the converter, so that a later run knows the file as its own.
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<png_charp>(kPngSoftwareKey);
  text.text = const_cast<png_charp>(job.software.c_str());
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  if (job.rows > kPngSegmentCellRows) {
    const bool written = PngWriteSegments(job, png);
    png_destroy_write_struct(&png, &info);
    return written;
  }
  bool read = true;
  for (std::uint64_t row = 0; row < job.rows && read; ++row) {
    read = PngReadCells(job, row, job.cells.data());
    if (read) PngInkCells(job, job.cells.data(), job.inks.data());
    for (int y = 0; y < job.height && read; ++y) {
      PngDrawLine(job, job.inks.data(), y, job.line.data());
      png_write_row(png, job.line.data());
    }
  }
  if (read) png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return read;
}

// The rows of cells drawn: the used ones, at least one. A PNG is at most
// 2^31 - 1 dots high: a picture past that (some 134 million rows of 16
// dots) shows its first rows.
std::uint64_t PngCellRows(const Picture& picture, int cellHeight) {
  const std::uint64_t rows = std::max<std::uint64_t>(PictureUsedRows(picture), 1);
  return std::min<std::uint64_t>(rows, PNG_UINT_31_MAX / static_cast<std::uint64_t>(cellHeight));
}

}  // namespace

std::array<std::uint8_t, 48> PngColours(const Picture& picture) {
  std::array<std::uint8_t, 48> rgb{};
  for (int i = 0; i < 48; ++i) {
    const int v = (picture.palette ? picture.paletteRgb[i] : kVgaDac[i]) & 63;
    rgb[i] = static_cast<std::uint8_t>(v << 2 | v >> 4);
  }
  return rgb;
}

const std::uint8_t* PngGlyph(const Picture& picture, std::uint8_t ch, int dots, int& height) {
  const PictureFont& font = picture.font;
  if (font.height > 0 && font.bits.size() >= static_cast<std::size_t>(font.height) * 256) {
    height = font.height;
    return font.bits.data() + static_cast<std::size_t>(ch) * font.height;
  }
  height = 16;
  return (dots == 9 ? kVgaFont9x16 : kVgaFont8x16) + static_cast<std::size_t>(ch) * 16;
}

void PngImageSize(const Picture& picture, const PngOptions& options, int& width,
                  std::uint64_t& height) {
  const int dots = options.columnDots == 9 ? 9 : 8;
  int cell = 16;
  PngGlyph(picture, 0, dots, cell);
  width = picture.columns * dots;
  height = PngCellRows(picture, cell) * static_cast<std::uint64_t>(cell);
}

bool PngIsOurs(int fd) {
  // The signature, IHDR (25 bytes), PLTE of 16 colours (60), then the text.
  constexpr std::size_t kAt = 8 + 25 + 60;
  const std::string chunk = std::string("tEXt") + kPngSoftwareKey + '\0' + PngSoftware();
  char head[kAt + 64];
  std::size_t got = 0;
  while (got < kAt + 4 + chunk.size()) {
    const ssize_t n = ::pread(fd, head + got, kAt + 4 + chunk.size() - got, static_cast<off_t>(got));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
         std::memcmp(head + kAt + 4, chunk.data(), chunk.size()) == 0;
}

void PngWrite(const Picture& picture, const PngOptions& options, int fd) {
  PngJob job;
  job.picture = &picture;
  job.software = PngSoftware();
  job.dots = options.columnDots == 9 ? 9 : 8;
  PngGlyph(picture, 0, job.dots, job.height);
  job.rows = PngCellRows(picture, job.height);
  job.cells.resize(static_cast<std::size_t>(picture.columns));
  job.inks.resize(job.cells.size());
  job.line.resize((static_cast<std::size_t>(picture.columns) * job.dots + 1) / 2);
  PngSink sink;
  sink.fd = fd;
  sink.buffer.reserve(kPngBlock + 64 * 1024);
  const bool done = PngEncode(job, sink, PngColours(picture));
  if (job.failure) std::rethrow_exception(job.failure);
  if (!done) Fail(FailureCode::kDeviceIoError, FailureSite::kWriter);
  PngFlush(sink);
  if (sink.err != 0) FailIo(sink.err, FailureSite::kWriter);
}
