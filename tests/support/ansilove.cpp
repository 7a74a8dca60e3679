#include "support/ansilove.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/command.h"

namespace fs = std::filesystem;

namespace {

// The 16 colours of the VGA text palette, in IBM order, as ansilove draws them.
constexpr std::uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int kCellWidth = 8;    // ansilove's default: 8 pixels a character
constexpr int kCellHeight = 16;  // the 80x25 font

std::string AnsiloveCommand() {
  const char* name = std::getenv("MURALIX_ANSILOVE");
  return name != nullptr && *name != '\0' ? name : "ansilove";
}


std::uint32_t BigEndian(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The palette indexes of an indexed PNG, one byte a pixel; "" or why not.
std::string DecodePng(const std::string& png, int& width, int& height,
                      std::vector<std::uint8_t>& pixels, int (&colours)[256]) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG file";
  std::string data;
  int depth = 0, type = 0;
  for (int& c : colours) c = -1;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t size = BigEndian(png, at);
    const std::string kind = png.substr(at + 4, 4);
    const std::string body = png.substr(at + 8, size);
    if (kind == "IHDR") {
      width = static_cast<int>(BigEndian(body, 0));
      height = static_cast<int>(BigEndian(body, 4));
      depth = static_cast<unsigned char>(body[8]);
      type = static_cast<unsigned char>(body[9]);
      if (body[12] != 0) return "an interlaced PNG";
    } else if (kind == "PLTE") {
      for (std::size_t i = 0; i + 3 <= body.size() && i / 3 < 256; i += 3) {
        const std::uint32_t rgb = static_cast<std::uint32_t>(static_cast<unsigned char>(body[i])) << 16 |
                                  static_cast<std::uint32_t>(static_cast<unsigned char>(body[i + 1])) << 8 |
                                  static_cast<unsigned char>(body[i + 2]);
        for (int c = 0; c < 16; ++c) {
          if (kVga[c] == rgb) colours[i / 3] = c;
        }
      }
    } else if (kind == "IDAT") {
      data += body;
    }
    at += 12 + size;
  }
  if (type != 3 || (depth != 4 && depth != 8)) return "not an image of 16 or 256 palette colours";
  const std::size_t stride = (static_cast<std::size_t>(width) * depth + 7) / 8;
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK ||
      size != raw.size()) {
    return "the pixels do not inflate";
  }
  std::vector<std::uint8_t> prior(stride, 0), line(stride);
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x > 0 ? line[x - 1] : 0, b = prior[x], c = x > 0 ? prior[x - 1] : 0;
      const int add = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                    : filter == 4 ? Paeth(a, b, c) : 0;
      line[x] = static_cast<std::uint8_t>(in[x] + add);
    }
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] =
          depth == 8 ? line[x] : (x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 15);
    }
    prior = line;
  }
  return "";
}

}  // namespace

std::string AnsiloveMissing() {
  const std::string command = AnsiloveCommand();
  if (CommandOnPath(command)) return "";
  return command + " not found (Debian package ansilove)";
}

std::string AnsiloveRender(std::string_view name, std::string_view bytes, int columns,
                           AnsiloveImage& image) {
  std::string pattern = (fs::temp_directory_path() / "muralix-ansilove-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return "no scratch folder";
  const fs::path dir = pattern;
  const fs::path input = dir / std::string(name);
  const fs::path output = dir / "out.png";
  {
    std::ofstream file(input, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = AnsiloveCommand();
  std::string result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    const std::string width = std::to_string(columns);
    if (columns > 0) {
      ::execlp(command.c_str(), command.c_str(), "-q", "-c", width.c_str(), "-o", output.c_str(),
               input.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execlp(command.c_str(), command.c_str(), "-q", "-o", output.c_str(), input.c_str(),
               static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    result = "ansilove failed on " + std::string(name);
  }
  if (result.empty()) {
    std::ifstream file(output, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    int colours[256];
    result = DecodePng(png, width, height, pixels, colours);
    if (result.empty()) {
      image.columns = width / kCellWidth;
      image.rows = height / kCellHeight;
      image.cells.assign(static_cast<std::size_t>(image.rows) * image.columns, AnsiloveCell{});
      for (int y = 0; y < image.rows * kCellHeight && result.empty(); ++y) {
        for (int x = 0; x < image.columns * kCellWidth; ++x) {
          const int c = colours[pixels[static_cast<std::size_t>(y) * width + x]];
          if (c < 0) {
            result = "a colour outside the VGA palette";
            break;
          }
          ++image.cells[static_cast<std::size_t>(y / kCellHeight) * image.columns + x / kCellWidth]
                .pixels[c];
        }
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

std::string AnsiloveCompare(const AnsiloveImage& image, const ScreenState& console) {
  const int rows = std::min(image.rows, 24);
  const int first = image.rows > 24 ? image.rows - 24 : 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < std::min(image.columns, kScreenColumns); ++c) {
      const AnsiloveCell& cell = image.cells[static_cast<std::size_t>(first + r) * image.columns + c];
      int most = -1, second = -1;
      for (int k = 0; k < 16; ++k) {
        if (cell.pixels[k] == 0) continue;
        if (most < 0 || cell.pixels[k] > cell.pixels[most]) {
          second = most;
          most = k;
        } else if (second < 0 || cell.pixels[k] > cell.pixels[second]) {
          second = k;
        }
      }
      const int attr = console.attrs[r][c];
      const int ch = console.chars[r][c];
      // A glyph in its background's colour shows none, in either reading of the blink bit.
      const int fg = attr & 15, bg = (attr >> 4) & 7;
      const bool blank = ch == 0 || ch == 32 || ch == 255 || fg == bg ||
                         ((attr & 0x80) != 0 && fg == bg + 8);
      const std::string where = "row " + std::to_string(r + 1) + ", column " +
                                std::to_string(c + 1) + " (attribute " + std::to_string(attr) +
                                ", character " + std::to_string(ch) + "): ";
      if ((most & 7) != ((attr >> 4) & 7)) {
        return where + "ansilove's background is " + std::to_string(most);
      }
      if (!blank && second != (attr & 15)) {
        return where + "ansilove's foreground is " + std::to_string(second);
      }
    }
  }
  return "";
}
