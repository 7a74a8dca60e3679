#include "png/png_write.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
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
  std::vector<png_byte>& buffer;  // the thread's own, kept from image to image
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

// The image data is compressed in segments of this many cell rows, a few
// at once, each its own run of deflate primed with the image data of the
// row of cells before it, so that the pieces join into one zlib stream (as
// parallel gzip tools do) and a long picture's image is not left to one
// processor. The segments follow from the picture alone: the bytes are the
// same whatever the threads. One row primes as well as the whole 32 KiB
// window (the data was no larger) in a seventh of the time: what repeats is
// the dot row above and the row of cells above.
constexpr std::uint64_t kPngSegmentCellRows = 32;
constexpr std::uint64_t kPngPrimeCellRows = 1;
constexpr std::size_t kPngThreads = 8;  // at most, the image's own thread and the helpers
constexpr std::size_t kPngRing = 16;    // segments of an image read ahead, at most
constexpr std::size_t kPngWindow = 32 * 1024;

// zlib's settings. On the image data of the corpus's pictures (34 MB for
// 1.2 MB of ANSI), level 2 with 6 of memory took 10 % less time than level
// 1 with the default 8 and gave 19 % less data: the smaller hash table is
// slid (every 32 KiB) in half the time and still finds the matches. The
// run-length and filtered strategies, and PNG's Sub and Up filters, were no
// faster (see bench/README.md).
constexpr int kPngLevel = 2;
constexpr int kPngMemLevel = 6;
// Level 2's search, tuned (deflateTune, after every reset, which restores
// the level's): matches of up to 3 bytes inserted into the hash table
// instead of 5, and a match of 32 taken at once instead of 16. On the
// corpus's image data 4 % faster, the data 3 % smaller.
constexpr int kPngGoodLength = 4, kPngMaxInsert = 3, kPngNiceLength = 32, kPngMaxChain = 8;
// The zlib stream's header for that level: deflate, a 32 KiB window, "fast".
constexpr png_byte kPngZlibHeader[2] = {0x78, 0x5E};

// Who holds a segment: the image's thread while idle or done, the pool's
// queue, or the thread that claimed it to compress it.
enum class PngSegmentState { kIdle, kQueued, kClaimed, kDone };

// One segment: its cells read (and those of the row before it, whose
// image data primes its deflate), then drawn and compressed by whichever
// thread claims it.
struct PngSegment {
  std::vector<PictureCell> cells;  // rows `before` rows ahead of its first, then its own
  std::uint64_t before = 0;        // rows drawn only for the dictionary
  std::unique_ptr<png_byte[]> out;  // its own rows deflated, in out[0, size), left uninitialised
  std::size_t capacity = 0;         // of out
  std::size_t size = 0;
  std::size_t rawSize = 0;  // the image data of its own rows
  uLong adler = 1;          // that data's Adler-32
  bool last = false;        // ends the stream
  bool ok = false;
  PngSegmentState state = PngSegmentState::kIdle;  // under the pool's lock
};

// One cell as a glyph row is drawn: its glyph and its two colours, each
// colour number repeated in every nibble of a word.
struct PngInk {
  const std::uint8_t* glyph = nullptr;
  std::uint32_t fg = 0, bg = 0;
  bool ninth = false;  // a line-drawing code: its ninth dot repeats its eighth
};

// What one image takes: the picture, the cell's size and the ring of
// segments, all made before libpng starts so that nothing with a destructor
// lives in the frame it may jump out of.
struct PngJob {
  const Picture* picture = nullptr;
  int dots = 8;            // a cell's width
  int height = 16;         // a cell's height: the font's
  std::uint64_t rows = 0;  // cell rows drawn
  std::size_t lineBytes = 0;   // one row of dots, two a byte
  std::exception_ptr failure;  // a read of the picture that failed
  std::string software;        // the text chunk's, naming the converter
  std::size_t threads = 1;     // PngOptions::threads
  std::span<PngSegment> segments;  // a ring of the segments read ahead, the thread's
};

// The segments of this thread's image, and the bytes in front of its file,
// kept from image to image: a batch would otherwise map, touch and give
// back their memory for every picture, each time stalling every thread of
// the process.
thread_local std::vector<PngSegment> tPngRing;
thread_local std::vector<png_byte> tPngSinkBuffer;

// A segment queued for the helpers, with its image.
struct PngTask {
  const PngJob* job = nullptr;
  PngSegment* segment = nullptr;
};

// What a thread compresses segments with, kept from one segment to the
// next and from image to image: made anew for each segment, zlib's state
// and the buffers cost a batch more in the kernel (pages mapped, touched and
// given back, on every processor's address space) than zlib spent on the data.
struct PngDeflater {
  z_stream z{};
  bool ready = false;          // z initialised
  std::vector<PngInk> inks;    // a row of cells
  std::vector<png_byte> data;  // the image data of a few rows of cells
  PngDeflater() = default;
  PngDeflater(const PngDeflater&) = delete;
  PngDeflater& operator=(const PngDeflater&) = delete;
  ~PngDeflater() {
    if (ready) deflateEnd(&z);
  }
};
thread_local PngDeflater tPngDeflater;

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
  std::fill(out, out + job.lineBytes, png_byte{0});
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

// The image data of a row of cells: a filter byte (none: palette images
// compress best without) and a row of dots for each glyph row.
std::size_t PngCellRowBytes(const PngJob& job) {
  return static_cast<std::size_t>(job.height) * (job.lineBytes + 1);
}

// The rows of cells whose image data fills deflate's window: as many are
// drawn and given to deflate at a time.
std::size_t PngWindowCellRows(const PngJob& job) {
  return (kPngWindow + PngCellRowBytes(job) - 1) / PngCellRowBytes(job);
}

// Draws `count` rows of cells into `out`, with their filter bytes.
void PngDrawCellRows(const PngJob& job, const PictureCell* cells, std::size_t count,
                     PngDeflater& d, png_byte* out) {
  const std::size_t columns = static_cast<std::size_t>(job.picture->columns);
  for (std::size_t row = 0; row < count; ++row, cells += columns) {
    PngInkCells(job, cells, d.inks.data());
    for (int y = 0; y < job.height; ++y) {
      *out++ = 0;
      PngDrawLine(job, d.inks.data(), y, out);
      out += job.lineBytes;
    }
  }
}

// The Adler-32 of `size` more bytes at `data` after `adler`, as zlib's
// adler32 gives it, in blocks of 32 bytes whose sums the compiler keeps in
// vector registers: zlib's, a byte at a time, took a sixth of the time of
// the image's deflate. Sums in 64 bits need reducing only at the end (up
// to 2^26 bytes a call). On x86-64 a second copy for processors with AVX2
// is chosen when the program starts (twice as fast as the first);
// not under the sanitizers, whose run-time the choosing runs before.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__clang__)
#define MURALIX_PNG_ADLER_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MURALIX_PNG_ADLER_CLONES
#endif
MURALIX_PNG_ADLER_CLONES uLong PngAdler32(uLong adler, const png_byte* data, std::size_t size) {
  constexpr std::uint64_t kBase = 65521;
  constexpr std::size_t kBlock = 32;
  std::uint64_t a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  for (; size >= kBlock; size -= kBlock, data += kBlock) {
    std::uint32_t sum = 0, weighted = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
      sum += data[i];
      weighted += static_cast<std::uint32_t>(kBlock - i) * data[i];
    }
    b += kBlock * a + weighted;
    a += sum;
  }
  for (; size > 0; --size, ++data) {
    a += *data;
    b += a;
  }
  return static_cast<uLong>((b % kBase) << 16 | (a % kBase));
}

// Makes room for `capacity` bytes in the segment's output, keeping its
// first `used`.
void PngGrow(PngSegment& segment, std::size_t capacity, std::size_t used) {
  std::unique_ptr<png_byte[]> out(new png_byte[capacity]);
  if (used > 0) std::memcpy(out.get(), segment.out.get(), used);
  segment.out = std::move(out);
  segment.capacity = capacity;
}

// Runs deflate over what z holds in, with `flush`, the segment's output
// growing as needed; false when zlib failed.
bool PngDeflateInto(z_stream& z, int flush, PngSegment& segment) {
  for (;;) {
    const int result = deflate(&z, flush);
    if (result == Z_STREAM_ERROR) return false;
    // deflate is done with the input and the flush once it leaves room.
    if (z.avail_out != 0) return flush != Z_FINISH || result == Z_STREAM_END;
    const std::size_t used = static_cast<std::size_t>(z.total_out);
    PngGrow(segment, segment.capacity * 2, used);
    z.next_out = segment.out.get() + used;
    z.avail_out = static_cast<uInt>(segment.capacity - used);
  }
}

// Draws and deflates one segment with this thread's deflater; it touches
// only the segment and what the job holds read-only.
bool PngDeflateWith(const PngJob& job, PngSegment& segment, PngDeflater& d) {
  const std::size_t columns = static_cast<std::size_t>(job.picture->columns);
  const std::size_t rowBytes = PngCellRowBytes(job);
  const std::size_t chunk = PngWindowCellRows(job);
  d.inks.resize(columns);
  d.data.resize(std::max<std::size_t>(chunk, static_cast<std::size_t>(segment.before)) * rowBytes);
  z_stream& z = d.z;
  if (!d.ready) {
    if (deflateInit2(&z, kPngLevel, Z_DEFLATED, -15, kPngMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      return false;
    }
    d.ready = true;
  } else if (deflateReset(&z) != Z_OK) {
    return false;
  }
  if (deflateTune(&z, kPngGoodLength, kPngMaxInsert, kPngNiceLength, kPngMaxChain) != Z_OK) {
    return false;
  }
  const PictureCell* cells = segment.cells.data();
  if (segment.before > 0) {
    const std::size_t before = static_cast<std::size_t>(segment.before);
    PngDrawCellRows(job, cells, before, d, d.data.data());
    const std::size_t window = std::min(before * rowBytes, kPngWindow);
    if (deflateSetDictionary(&z, d.data.data() + before * rowBytes - window,
                             static_cast<uInt>(window)) != Z_OK) {
      return false;
    }
    cells += before * columns;
  }
  const std::size_t own = segment.cells.size() / columns - static_cast<std::size_t>(segment.before);
  segment.rawSize = own * rowBytes;
  // Room for a good share of the data, grown for the rare image that
  // compresses worse: room for the worst case would be a fresh mapping (and
  // its release, stalling every thread) for each segment.
  const std::size_t room = segment.rawSize / 8 + 4096;
  if (segment.capacity < room) PngGrow(segment, room, 0);
  z.next_out = segment.out.get();
  z.avail_out = static_cast<uInt>(segment.capacity);
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t row = 0; row < own; row += chunk) {
    const std::size_t count = std::min(chunk, own - row);
    PngDrawCellRows(job, cells + row * columns, count, d, d.data.data());
    adler = PngAdler32(adler, d.data.data(), count * rowBytes);
    z.next_in = d.data.data();
    z.avail_in = static_cast<uInt>(count * rowBytes);
    // A flush to a byte boundary ends a segment; the last one ends the stream.
    const int flush = row + count < own ? Z_NO_FLUSH : segment.last ? Z_FINISH : Z_SYNC_FLUSH;
    if (!PngDeflateInto(z, flush, segment)) return false;
  }
  segment.size = static_cast<std::size_t>(z.total_out);
  segment.adler = adler;
  return true;
}

void PngDeflateSegment(const PngJob& job, PngSegment& segment) noexcept {
  try {
    segment.ok = PngDeflateWith(job, segment, tPngDeflater);
  } catch (...) {
    segment.ok = false;  // no memory for it: the image fails
  }
}

// The helpers that every image of the process shares, started with the
// first image of more than one segment and kept to the end: a batch would
// otherwise start and end threads for each picture, each with its own heap
// grown and trimmed by system calls that stall every thread of the process.
struct PngPool {
  std::mutex mutex;
  std::condition_variable work;  // a segment queued
  std::condition_variable done;  // a segment compressed
  std::deque<PngTask> queue;     // segments no one claimed, oldest first
  std::size_t sharing = 0;       // images whose segments may be queued, being written
  std::once_flag started;
};

PngPool& PngThePool() {
  // Never destroyed: its helpers wait on it until the process ends.
  static PngPool* const pool = new PngPool;
  return *pool;
}

// Claims the oldest queued segment and compresses it; under the pool's
// lock, which it lets go meanwhile.
void PngCompressQueued(PngPool& pool, std::unique_lock<std::mutex>& lock) {
  const PngTask task = pool.queue.front();
  pool.queue.pop_front();
  task.segment->state = PngSegmentState::kClaimed;
  lock.unlock();
  PngDeflateSegment(*task.job, *task.segment);
  lock.lock();
  // The image's thread may reuse the segment once it is done: not touched after.
  task.segment->state = PngSegmentState::kDone;
  pool.done.notify_all();
}

[[noreturn]] void PngHelp(PngPool& pool) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    pool.work.wait(lock, [&pool] { return !pool.queue.empty(); });
    PngCompressQueued(pool, lock);
  }
}

void PngStartHelpers(PngPool& pool, std::size_t threads) {
  const std::size_t helpers = std::min(threads, kPngThreads);
  for (std::size_t i = 1; i < helpers; ++i) {
    try {
      std::thread(PngHelp, std::ref(pool)).detach();
    } catch (...) {
      return;  // fewer helpers will do: the image's own thread does the rest
    }
  }
}

// Queues a segment read for the helpers and the threads lent to the
// images; with no room in the queue, this thread compresses it now. The
// first image that may have helpers starts them.
void PngQueue(PngJob& job, PngSegment& segment) {
  PngPool& pool = PngThePool();
  if (job.threads > 1) std::call_once(pool.started, PngStartHelpers, std::ref(pool), job.threads);
  bool queued = false;
  {
    const std::lock_guard lock(pool.mutex);
    try {
      pool.queue.push_back(PngTask{&job, &segment});
      segment.state = PngSegmentState::kQueued;
      queued = true;
    } catch (...) {
      segment.state = PngSegmentState::kClaimed;
    }
  }
  if (queued) {
    pool.work.notify_one();
    return;
  }
  PngDeflateSegment(job, segment);
  const std::lock_guard lock(pool.mutex);
  segment.state = PngSegmentState::kDone;
}

// Takes `segment` back from the queue; false when a helper claimed it
// first. Under the pool's lock.
bool PngTakeBack(PngPool& pool, PngSegment& segment) {
  if (segment.state != PngSegmentState::kQueued) return false;
  pool.queue.erase(std::find_if(pool.queue.begin(), pool.queue.end(),
                                [&segment](const PngTask& t) { return t.segment == &segment; }));
  segment.state = PngSegmentState::kClaimed;
  return true;
}

// Waits until the job's segment `next` (of the ring) is compressed,
// meanwhile compressing the job's own queued segments, nearest first.
void PngAwait(PngJob& job, std::size_t next) {
  PngPool& pool = PngThePool();
  const std::size_t ring = job.segments.size();
  std::unique_lock lock(pool.mutex);
  while (job.segments[next].state != PngSegmentState::kDone) {
    PngSegment* own = nullptr;
    for (std::size_t i = 0; i < ring && own == nullptr; ++i) {
      PngSegment& segment = job.segments[(next + i) % ring];
      if (PngTakeBack(pool, segment)) own = &segment;
    }
    if (own == nullptr) {
      pool.done.wait(lock);
      continue;
    }
    lock.unlock();
    PngDeflateSegment(job, *own);
    lock.lock();
    own->state = PngSegmentState::kDone;
  }
}

// Takes every queued segment of the job back and waits for those the
// helpers hold: nothing of the job's stays with them once it ends.
void PngSettle(PngJob& job) noexcept {
  PngPool& pool = PngThePool();
  std::unique_lock lock(pool.mutex);
  for (PngSegment& segment : job.segments) {
    if (PngTakeBack(pool, segment)) segment.state = PngSegmentState::kIdle;
  }
  pool.done.wait(lock, [&job] {
    return std::none_of(job.segments.begin(), job.segments.end(), [](const PngSegment& s) {
      return s.state == PngSegmentState::kClaimed;
    });
  });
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

void PngWriteIdat(png_structp png, const png_byte* data, std::size_t size) {
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data, size);
}

// Reads cell rows `first` on (at most kPngSegmentCellRows) into `segment`,
// with the rows before them that prime its dictionary;
// false when the picture could not be read.
bool PngReadSegment(PngJob& job, std::uint64_t first, PngSegment& segment) {
  const std::size_t columns = static_cast<std::size_t>(job.picture->columns);
  segment.before = std::min(first, kPngPrimeCellRows);
  const std::uint64_t end = std::min(job.rows, first + kPngSegmentCellRows);
  segment.cells.resize(static_cast<std::size_t>(end - first + segment.before) * columns);
  PictureCell* at = segment.cells.data();
  for (std::uint64_t row = first - segment.before; row < end; ++row, at += columns) {
    if (!PngReadCells(job, row, at)) return false;
  }
  segment.last = end == job.rows;
  return true;
}

// The segments in order: up to a ring's worth read ahead (the picture is
// read on this thread only) and queued for the helpers, each written as an
// IDAT chunk once compressed, its slot then taken by the next to read;
// between the zlib header and the Adler-32 of all. One segment alone is
// compressed here. False when the picture could not be read or zlib failed.
bool PngWriteSegments(PngJob& job, png_structp png) {
  const std::uint64_t count = (job.rows + kPngSegmentCellRows - 1) / kPngSegmentCellRows;
  const std::size_t ring = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPngRing));
  if (tPngRing.size() < ring) tPngRing.resize(ring);
  job.segments = std::span(tPngRing).first(ring);
  for (PngSegment& segment : job.segments) segment.state = PngSegmentState::kIdle;
  PngWriteIdat(png, kPngZlibHeader, sizeof kPngZlibHeader);
  uLong adler = adler32(0, nullptr, 0);
  std::uint64_t read = 0;
  for (std::uint64_t written = 0; written < count; ++written) {
    for (; read < count && read < written + ring; ++read) {
      PngSegment& segment = job.segments[static_cast<std::size_t>(read % ring)];
      if (!PngReadSegment(job, read * kPngSegmentCellRows, segment)) return false;
      if (count == 1) {
        PngDeflateSegment(job, segment);
        segment.state = PngSegmentState::kDone;
      } else {
        PngQueue(job, segment);
      }
    }
    const std::size_t slot = static_cast<std::size_t>(written % ring);
    PngAwait(job, slot);
    PngSegment& segment = job.segments[slot];
    segment.state = PngSegmentState::kIdle;
    if (!segment.ok) return false;
    PngWriteIdat(png, segment.out.get(), segment.size);
    adler = adler32_combine(adler, segment.adler, static_cast<z_off_t>(segment.rawSize));
  }
  const png_byte trailer[4] = {static_cast<png_byte>(adler >> 24), static_cast<png_byte>(adler >> 16),
                               static_cast<png_byte>(adler >> 8), static_cast<png_byte>(adler)};
  PngWriteIdat(png, trailer, 4);
  return true;
}

// The image data. The write function never raises a libpng error, so no
// frame here is jumped over.
bool PngWriteImageData(PngJob& job, png_structp png) noexcept {
  PngPool& pool = PngThePool();
  // Its segments are queued for the helpers and for threads lent to it;
  // those no other thread claims, it compresses itself.
  const bool sharing = job.rows > kPngSegmentCellRows;
  if (sharing) {
    const std::lock_guard lock(pool.mutex);
    ++pool.sharing;
  }
  bool written = false;
  try {
    written = PngWriteSegments(job, png);
  } catch (...) {
    if (!job.failure) job.failure = std::current_exception();
  }
  PngSettle(job);
  if (sharing) {
    {
      const std::lock_guard lock(pool.mutex);
      --pool.sharing;
    }
    pool.work.notify_all();  // threads lent to the images may be done
  }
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
  const bool written = PngWriteImageData(job, png);
  if (written) png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return written;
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

void PngLendThread() {
  PngPool& pool = PngThePool();
  std::unique_lock lock(pool.mutex);
  for (;;) {
    pool.work.wait(lock, [&pool] { return !pool.queue.empty() || pool.sharing == 0; });
    if (pool.queue.empty()) return;
    PngCompressQueued(pool, lock);
  }
}

void PngWrite(const Picture& picture, const PngOptions& options, int fd) {
  PngJob job;
  job.picture = &picture;
  job.software = PngSoftware();
  job.dots = options.columnDots == 9 ? 9 : 8;
  job.threads = options.threads;
  PngGlyph(picture, 0, job.dots, job.height);
  job.rows = PngCellRows(picture, job.height);
  job.lineBytes = (static_cast<std::size_t>(picture.columns) * job.dots + 1) / 2;
  PngSink sink{fd, tPngSinkBuffer};
  sink.buffer.clear();  // what an image that failed left
  sink.buffer.reserve(kPngBlock + 64 * 1024);
  const bool done = PngEncode(job, sink, PngColours(picture));
  if (job.failure) std::rethrow_exception(job.failure);
  if (!done) Fail(FailureCode::kDeviceIoError, FailureSite::kWriter);
  PngFlush(sink);
  if (sink.err != 0) FailIo(sink.err, FailureSite::kWriter);
}
