#include "support/sauce_fixture.h"

namespace {

void SauceFixturePut(std::string& record, std::size_t at, const std::string& text, std::size_t size,
                     char pad) {
  for (std::size_t i = 0; i < size; ++i) record[at + i] = i < text.size() ? text[i] : pad;
}

void SauceFixtureWord(std::string& record, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) record[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string SauceBytes(const SauceFields& f) {
  std::string record(128, '\0');
  SauceFixturePut(record, 0, "SAUCE00", 7, ' ');
  SauceFixturePut(record, 7, f.title, 35, ' ');
  SauceFixturePut(record, 42, f.author, 20, ' ');
  SauceFixturePut(record, 62, f.group, 20, ' ');
  SauceFixturePut(record, 82, f.date, 8, ' ');
  SauceFixtureWord(record, 90, f.fileSize, 4);
  SauceFixtureWord(record, 94, static_cast<std::uint32_t>(f.dataType), 1);
  SauceFixtureWord(record, 95, static_cast<std::uint32_t>(f.fileType), 1);
  SauceFixtureWord(record, 96, static_cast<std::uint32_t>(f.width), 2);
  SauceFixtureWord(record, 98, 25, 2);
  SauceFixtureWord(record, 104, static_cast<std::uint32_t>(f.comments), 1);
  SauceFixtureWord(record, 105, static_cast<std::uint32_t>(f.flags), 1);
  SauceFixturePut(record, 106, f.font, 22, '\0');
  return record;
}

std::string SauceCommentBlock(const std::vector<std::string>& lines) {
  std::string block = "COMNT";
  for (const std::string& line : lines) {
    std::string padded(64, ' ');
    SauceFixturePut(padded, 0, line, 64, ' ');
    block += padded;
  }
  return block;
}
