// The picture as a PNG: each image read back with libpng and checked cell by
// cell against the glyph of the cell's character in its colours, for a table
// of hand-made pictures; the 9-dot columns; images written side by side; a
// write that fails.
#include "png/png_write.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "png/vga_font.h"

namespace {

// The VGA's 16 colours in 8 bits a channel, written out here rather than
// taken from the writer.
constexpr std::uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct Image {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<std::uint32_t> rgb;  // width * height, 0xRRGGBB
  std::string stream;  // what is wrong with the image data's zlib stream; "" when nothing
};

// Reads a PNG file with libpng, expanded to 8-bit RGB.
Image ReadPng(const std::string& path) {
  Image image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return image;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    ADD_FAILURE() << "libpng could not read " << path;
    return Image{};
  }
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_init_io(png, file);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.bitDepth = png_get_bit_depth(png, info);
  image.colourType = png_get_color_type(png, info);
  png_set_palette_to_rgb(png);
  png_set_expand(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, info);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (png_uint_32 y = 0; y < image.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < image.width; ++x) {
      image.rgb[y * image.width + x] =
          static_cast<std::uint32_t>(row[x * 3]) << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return image;
}

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/muralix-png-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  return path;
}

// Writes the PNG of `picture` into a new temporary file, compressed on
// up to `threads` threads; its path.
std::string WritePngFile(const Picture& picture, int dots, std::size_t threads = 1) {
  const std::string path = TempPath();
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  EXPECT_GE(fd, 0);
  PngOptions options;
  options.columnDots = dots;
  options.threads = threads;
  PngWrite(picture, options, fd);
  ::close(fd);
  return path;
}

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
    std::fclose(file);
  }
  return bytes;
}

// Joins the IDAT chunks of a PNG's bytes and inflates them as zlib does,
// strictly: one stream, its Adler-32 right, nothing after it, and as many
// bytes as rows of `image` with their filter bytes. libpng stops once it
// has the rows, and never looks at the checksum. "" or what is wrong.
std::string CheckStream(const std::string& bytes, const Image& image) {
  std::string data;
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (bytes.compare(at + 4, 4, "IDAT") == 0) data.append(bytes, at + 8, length);
    at += 12 + length;
  }
  const std::size_t rowBytes = (static_cast<std::size_t>(image.width) * 4 + 7) / 8 + 1;
  std::vector<unsigned char> out(rowBytes * image.height + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "no inflate";
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const std::string message = z.msg != nullptr ? z.msg : "";
  const std::size_t inflated = z.total_out, left = z.avail_in;
  inflateEnd(&z);
  if (result != Z_STREAM_END) return "inflate: " + std::to_string(result) + " " + message;
  if (left != 0) return std::to_string(left) + " bytes after the stream";
  if (inflated != rowBytes * image.height) {
    return std::to_string(inflated) + " bytes of image data for " + std::to_string(image.height) +
           " rows";
  }
  return "";
}

// Writes `picture` and reads the file back.
Image WriteAndRead(const Picture& picture, int dots, std::size_t threads = 1) {
  const std::string path = WritePngFile(picture, dots, threads);
  Image image = ReadPng(path);
  image.stream = CheckStream(ReadBytes(path), image);
  ::unlink(path.c_str());
  return image;
}

// One picture: its rows from a rule, and what else it carries.
struct PictureCase {
  const char* what;
  int columns;
  int rows;                                   // rows appended
  PictureCell (*cell)(int row, int column);   // each cell's character and attribute
  bool ice;
  bool palette;
  int fontHeight;  // 0: the VGA font
  std::uint64_t usedRows;  // the rows the image must show
};

// Every character with every attribute: cell n holds character n and
// attribute 7n (mod 256), which runs through all 256 as n does.
PictureCell EveryCode(int row, int column) {
  const int n = row * 80 + column;
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n * 7 + n / 256)};
}

PictureCell Rows300(int row, int column) {
  return {static_cast<std::uint8_t>('A' + (row + column) % 26), static_cast<std::uint8_t>(row % 256)};
}

// Only row 2 holds anything; the blank rows after it are left out.
PictureCell OneRow(int row, int column) {
  if (row == 2 && column == 5) return {0xDB, 0x1E};
  return {' ', 0x07};
}

PictureCell Narrow(int row, int column) {
  return {static_cast<std::uint8_t>(0xB0 + (row * 40 + column) % 48), static_cast<std::uint8_t>(0x80 + column)};
}

PictureCell Nothing(int, int) { return {' ', 0x07}; }

const PictureCase kCases[] = {
    {"every character and attribute, blinking", 80, 16, EveryCode, false, false, 0, 16},
    {"every character and attribute, iCE", 80, 16, EveryCode, true, false, 0, 16},
    {"a 300-row picture", 80, 300, Rows300, false, false, 0, 300},
    {"a 1100-row picture: more pieces than are compressed at once", 80, 1100, Rows300, false,
     false, 0, 1100},
    {"blank rows at the end left out", 80, 25, OneRow, false, false, 0, 3},
    {"40 columns, bit 7 bright with iCE", 40, 25, Narrow, true, false, 0, 25},
    {"nothing drawn: one blank row", 80, 25, Nothing, false, false, 0, 1},
    {"an XBin with its palette and an 8-row font", 80, 16, EveryCode, true, true, 8, 16},
    {"an XBin with a 16-row font, blinking", 80, 16, EveryCode, false, false, 16, 16},
};

void MakePicture(const PictureCase& k, Picture& picture) {
  PictureReset(picture, k.columns, 25);
  picture.ice = k.ice;
  if (k.palette) {
    picture.palette = true;
    for (int i = 0; i < 48; ++i) picture.paletteRgb[i] = static_cast<std::uint8_t>((i * 29 + 5) % 64);
  }
  if (k.fontHeight > 0) {
    picture.font.height = k.fontHeight;
    picture.font.bits.resize(256u * k.fontHeight);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : picture.font.bits) {
      seed = seed * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(seed >> 16);
    }
  }
  std::vector<std::uint8_t> chars(k.columns), attrs(k.columns);
  for (int r = 0; r < k.rows; ++r) {
    for (int c = 0; c < k.columns; ++c) {
      PictureCell cell = k.cell(r, c);
      chars[c] = cell.ch;
      attrs[c] = cell.attr;
    }
    PictureAppendRow(picture, chars.data(), attrs.data());
  }
}

// The colour `index` of the picture as the test expects it.
std::uint32_t ExpectedColour(const Picture& picture, int index) {
  if (!picture.palette) return kVga[index];
  std::uint32_t rgb = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const int v = picture.paletteRgb[index * 3 + ch];
    // 6 bits widened by repeating the top two: 21, 42 and 63 give 0x55, 0xAA, 0xFF.
    rgb = rgb << 8 | static_cast<std::uint32_t>(v * 4 + v / 16);
  }
  return rgb;
}

// Checks every dot of every cell; returns the count of cells that differ
// (the first few reported).
int CheckCells(const PictureCase& k, const Picture& picture, const Image& image, int dots) {
  const int height = k.fontHeight > 0 ? k.fontHeight : 16;
  int wrong = 0;
  for (std::uint64_t r = 0; r < k.usedRows; ++r) {
    for (int c = 0; c < k.columns; ++c) {
      const PictureCell cell = r < static_cast<std::uint64_t>(k.rows) ? k.cell(static_cast<int>(r), c)
                                                                       : PictureCell{' ', 0};
      const int fg = cell.attr & 15;
      const int bg = k.ice ? cell.attr >> 4 : (cell.attr >> 4) & 7;
      const std::uint8_t* glyph = k.fontHeight > 0
                                      ? picture.font.bits.data() + cell.ch * k.fontHeight
                                      : (dots == 9 ? kVgaFont9x16 : kVgaFont8x16) + cell.ch * 16;
      bool same = true;
      for (int y = 0; y < height && same; ++y) {
        for (int x = 0; x < dots && same; ++x) {
          // The ninth dot repeats the eighth for the line-drawing codes only.
          const int bit = x < 8 ? 7 - x : (cell.ch >= 0xC0 && cell.ch <= 0xDF ? 0 : -1);
          const bool on = bit >= 0 && (glyph[y] >> bit & 1) != 0;
          const std::size_t at = (r * height + y) * image.width + c * dots + x;
          same = image.rgb[at] == ExpectedColour(picture, on ? fg : bg);
        }
      }
      if (!same && ++wrong <= 3) {
        ADD_FAILURE() << k.what << ", " << dots << " dots: cell row " << r << " column " << c
                      << " (character " << int(cell.ch) << ", attribute " << int(cell.attr) << ")";
      }
    }
  }
  return wrong;
}

TEST(PngTest, EveryCellIsItsGlyphInItsColours) {
  for (const PictureCase& k : kCases) {
    for (int dots : {8, 9}) {
      // Alone, and with helpers compressing the pieces of the long ones.
      for (const std::size_t threads : {1, 4}) {
        SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(dots) + " dots, " +
                     std::to_string(threads) + " threads");
        Picture picture;
        MakePicture(k, picture);
        const Image image = WriteAndRead(picture, dots, threads);
        const int height = k.fontHeight > 0 ? k.fontHeight : 16;
        ASSERT_EQ(image.width, static_cast<png_uint_32>(k.columns * dots));
        ASSERT_EQ(image.height, k.usedRows * height);
        EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(image.bitDepth, 4);
        EXPECT_EQ(image.stream, "");
        EXPECT_EQ(CheckCells(k, picture, image, dots), 0);
      }
    }
  }
}

// The rows past the picture's memory bound come from its temporary file.
TEST(PngTest, RowsPastTheMemoryBoundAreDrawnToo) {
  Picture picture;
  PictureReset(picture, 80, 25);
  const std::uint64_t rows = kPictureMemoryBound / (80 * sizeof(PictureCell)) + 40;
  std::vector<std::uint8_t> chars(80, 'x'), attrs(80, 0x1F);
  for (std::uint64_t r = 0; r < rows; ++r) {
    chars[0] = static_cast<std::uint8_t>(r);
    PictureAppendRow(picture, chars.data(), attrs.data());
  }
  ASSERT_NE(picture.spill, nullptr);
  const Image image = WriteAndRead(picture, 8);
  ASSERT_EQ(image.height, rows * 16);
  // The last row's first cell: its character's glyph in white on blue.
  const std::uint8_t ch = static_cast<std::uint8_t>(rows - 1);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool on = (kVgaFont8x16[ch * 16 + y] >> (7 - x) & 1) != 0;
      ASSERT_EQ(image.rgb[((rows - 1) * 16 + y) * image.width + x], on ? 0xFFFFFFu : 0x0000AAu)
          << "dot " << x << "," << y;
    }
  }
}

// The bytes of the PNG of `picture`.
std::string PngBytes(const Picture& picture, int dots, std::size_t threads = 1) {
  const std::string path = WritePngFile(picture, dots, threads);
  std::string bytes = ReadBytes(path);
  ::unlink(path.c_str());
  return bytes;
}

// Images written at the same time on several threads share the threads that
// compress their pieces, the helpers and threads lent to them: each comes
// out byte for byte as when written alone on one thread, and the lent
// threads are given back.
TEST(PngTest, ImagesWrittenAtOnceAreTheSameAsAlone) {
  const PictureCase* const cases[] = {&kCases[0], &kCases[2], &kCases[3], &kCases[4]};
  constexpr int kCopies = 3;
  std::vector<Picture> pictures(std::size(cases));
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    MakePicture(*cases[i], pictures[i]);
    alone.push_back(PngBytes(pictures[i], i % 2 == 0 ? 8 : 9));
    ASSERT_GT(alone.back().size(), 8u) << cases[i]->what;
  }
  std::vector<std::string> together(std::size(cases) * kCopies);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::size_t i = t % std::size(cases);
      together[t] = PngBytes(pictures[i], i % 2 == 0 ? 8 : 9, 4);
    });
  }
  std::atomic<bool> written{false};
  std::vector<std::thread> lent;
  for (int t = 0; t < 2; ++t) {
    lent.emplace_back([&written] {
      while (!written) {
        PngLendThread();  // back at once while no image is being written
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  written = true;
  for (std::thread& thread : lent) thread.join();
  for (std::size_t t = 0; t < together.size(); ++t) {
    EXPECT_TRUE(together[t] == alone[t % std::size(cases)]) << cases[t % std::size(cases)]->what;
  }
}

TEST(PngTest, AWriteThatFailsRaisesItsFailure) {
  int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "/dev/full cannot be opened";
  Picture picture;
  PictureCase k = kCases[2];
  MakePicture(k, picture);
  try {
    PngWrite(picture, PngOptions{}, fd);
    ADD_FAILURE() << "no failure raised";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code, FailureCode::kDiskFull);
  }
  ::close(fd);
}

}  // namespace
