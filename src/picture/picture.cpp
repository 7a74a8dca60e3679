#include "picture/picture.h"

#include <cerrno>

#include "common/failure.h"

namespace {

std::size_t PictureRowBytes(const Picture& picture) {
  return static_cast<std::size_t>(picture.columns) * sizeof(PictureCell);
}

void PictureCloseSpill(Picture& picture) {
  if (picture.spill != nullptr) std::fclose(picture.spill);
  picture.spill = nullptr;
}

// Rows past the memory bound go to an unnamed temporary file, written
// through stdio's buffer (a system call per block of rows, not per row).
void PictureSpillRow(Picture& picture, const PictureCell* cells) {
  if (picture.spill == nullptr) {
    picture.spill = std::tmpfile();
    if (picture.spill == nullptr) FailIo(errno, FailureSite::kCommon);
  }
  std::size_t bytes = PictureRowBytes(picture);
  if (std::fwrite(cells, 1, bytes, picture.spill) != bytes) FailIo(errno, FailureSite::kCommon);
}

bool PictureCellShows(const Picture& picture, PictureCell cell) {
  bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 255;
  int background = (cell.attr >> 4) & (picture.ice ? 15 : 7);
  return !blank || background != 0;
}

}  // namespace

Picture::~Picture() { PictureCloseSpill(*this); }

void PictureReset(Picture& picture, int columns, int screenRows) {
  PictureCloseSpill(picture);
  picture.columns = columns;
  picture.screenRows = screenRows;
  picture.ice = false;
  picture.palette = false;
  picture.paletteRgb.fill(0);
  picture.font = PictureFont{};
  picture.rows = 0;
  picture.screenTop = 0;
  picture.cursorRow = 1;
  picture.cursorCol = 1;
  picture.memory.clear();
  picture.memoryRows = 0;
}

void PictureAppendRow(Picture& picture, const std::uint8_t* chars, const std::uint8_t* attrs) {
  std::size_t columns = static_cast<std::size_t>(picture.columns);
  bool inMemory = picture.spill == nullptr &&
                  (picture.memoryRows + 1) * PictureRowBytes(picture) <= kPictureMemoryBound;
  if (inMemory) {
    std::size_t at = picture.memory.size();
    picture.memory.resize(at + columns);
    for (std::size_t c = 0; c < columns; ++c) picture.memory[at + c] = {chars[c], attrs[c]};
    ++picture.memoryRows;
  } else {
    PictureCell row[256];  // no screen is wider
    for (std::size_t c = 0; c < columns; ++c) row[c] = {chars[c], attrs[c]};
    PictureSpillRow(picture, row);
  }
  ++picture.rows;
}

void PictureReadRow(const Picture& picture, std::uint64_t row, PictureCell* cells) {
  std::size_t columns = static_cast<std::size_t>(picture.columns);
  if (row < picture.memoryRows) {
    const PictureCell* from = picture.memory.data() + row * columns;
    for (std::size_t c = 0; c < columns; ++c) cells[c] = from[c];
    return;
  }
  std::size_t bytes = PictureRowBytes(picture);
  long at = static_cast<long>((row - picture.memoryRows) * bytes);
  if (std::fflush(picture.spill) != 0 || std::fseek(picture.spill, at, SEEK_SET) != 0 ||
      std::fread(cells, 1, bytes, picture.spill) != bytes) {
    int err = errno;
    std::fseek(picture.spill, 0, SEEK_END);
    FailIo(err != 0 ? err : EIO, FailureSite::kCommon);
  }
  // Later rows are appended at the end again.
  std::fseek(picture.spill, 0, SEEK_END);
}

std::uint64_t PictureUsedRows(const Picture& picture) {
  PictureCell row[256];
  for (std::uint64_t r = picture.rows; r > 0; --r) {
    PictureReadRow(picture, r - 1, row);
    for (int c = 0; c < picture.columns; ++c) {
      if (PictureCellShows(picture, row[c])) return r;
    }
  }
  return picture.rows > 0 ? 1 : 0;
}
