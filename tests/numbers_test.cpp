// How parameter texts are read as numbers and made integers.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/interpreter.h"
#include "support/test_support.h"

namespace {

class NumbersTest : public ConversionTest {};

TEST_F(NumbersTest, NumberValue) {
  struct Case {
    const char* name;
    std::string text;
    double value;         // when it does not fail
    const char* failure;  // "" for none
  };
  const std::string zeros254(254, '0');
  const Case cases[] = {
      {"empty is 0", "", 0, ""},
      {"digits", "42", 42, ""},
      {"a sign", "-7", -7, ""},
      {"a plus sign", "+7", 7, ""},
      {"a fraction", "2.5", 2.5, ""},
      {"a leading point", ".5", 0.5, ""},
      {"leading zeros of a fraction", "0.0625", 0.0625, ""},
      {"blanks inside the digits", "1 2", 12, ""},
      {"a blank after the sign", "- 5", -5, ""},
      {"tabs, CRs and LFs inside", "1\t2\r3\n4", 1234, ""},
      {"a leading CR is skipped for a decimal", "\r5", 5, ""},
      {"ends at ;", "5;7", 5, ""},
      {"ends at a second point", "1.2.3", 1.2, ""},
      {"ends at a second sign", "+-5", 0, ""},
      {"ends at other punctuation", "3?4", 3, ""},
      {"ends at a high byte", "3\xC4" "4", 3, ""},
      {"no digits is 0", "?", 0, ""},
      {"# and ! after the number are ignored", "5#", 5, ""},
      {"! likewise", "5!", 5, ""},
      // Octal after "&": nothing skipped, 16-bit patterns wrap.
      {"octal", "&17", 15, ""},
      {"octal after leading blanks, tabs and LFs", " \t\n&17", 15, ""},
      {"octal with a minus", "&-17", -15, ""},
      {"octal with a plus", "&+17", 15, ""},
      {"octal ends at 8", "&178", 15, ""},
      {"no blanks inside octal", "&1 7", 1, ""},
      {"octal without digits is 0", "&", 0, ""},
      {"octal 32767 stays", "&77777", 32767, ""},
      {"octal 32768 wraps", "&100000", -32768, ""},
      {"octal 65535 wraps to -1", "&177777", -1, ""},
      {"a second & keeps 65535", "&177777&", 65535, ""},
      {"octal past 65535 does not wrap", "&200000", 65536, ""},
      {"&& is 0", "&&", 0, ""},
      // The suffix rule.
      {"% on a 16-bit integer", "5%", 5, ""},
      {"% after skipped blanks", "5 %", 5, ""},
      {"% on -32768", "-32768%", -32768, ""},
      {"% on 32768", "32768%", 0, "Type mismatch"},
      {"% on a fraction", "1.5%", 0, "Type mismatch"},
      {"% on a point alone", "5.%", 0, "Type mismatch"},
      {"% without digits", "%", 0, "Type mismatch"},
      {"% after a sign alone", "-%", 0, "Type mismatch"},
      {"& on a 32-bit integer", "40000&", 40000, ""},
      {"& on 2147483648", "2147483648&", 0, "Type mismatch"},
      {"& on -2147483648", "-2147483648&", -2147483648.0, ""},
      {"& on a fraction", "1.5&", 0, "Type mismatch"},
      {"a CR before & makes a decimal without digits", "\r&17", 0, "Type mismatch"},
      {"% on octal 32767", "&77777%", 32767, ""},
      {"% on octal without digits is no mismatch", "&%", 0, ""},
      {"% on octal 65535, judged before the wrap", "&177777%", 0, "Type mismatch"},
      {"& on octal 65535", "&177777&", 65535, ""},
      // Digits and bytes looked at.
      {"leading zeros are not significant", "000000000000000000000042", 42, ""},
      {"digits past 18 still scale", "123456789012345678901234567890", 1.2345678901234568e29,
       ""},
      {"the 255th byte is looked at", zeros254 + "5", 5, ""},
      {"the 256th is not", zeros254 + "05", 0, ""},
      {"skipped bytes inside count among the 255", "0" + std::string(253, ' ') + "5", 5, ""},
      {"so one more pushes the digit out", "0" + std::string(254, ' ') + "5", 0, ""},
      {"leading blanks do not count", std::string(10, ' ') + zeros254 + "5", 5, ""},
      {"a suffix within the 255 bytes", "1.5" + std::string(251, ' ') + "%", 0,
       "Type mismatch"},
      {"a suffix past the 255 bytes", "1.5" + std::string(252, ' ') + "%", 1.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double value = 0;
    EXPECT_EQ(FailureOf([&] { value = NumberValue(c.text); }), c.failure);
    if (*c.failure == '\0') {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

TEST_F(NumbersTest, NearestInt) {
  struct Case {
    double x;
    int value;
    const char* failure;
  };
  const Case cases[] = {
      {2.5, 2, ""},         {3.5, 4, ""},        {-2.5, -2, ""},      {-3.5, -4, ""},
      {0.5, 0, ""},         {1.5, 2, ""},        {2.4, 2, ""},        {2.6, 3, ""},
      {-0.4, 0, ""},        {32767, 32767, ""},  {32767.4, 32767, ""}, {-32768, -32768, ""},
      {-32768.5, -32768, ""}, {32767.5, 0, "Overflow"}, {32768, 0, "Overflow"},
      {-32768.6, 0, "Overflow"}, {-32769, 0, "Overflow"}, {1e30, 0, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int value = 0;
    EXPECT_EQ(FailureOf([&] { value = NearestInt(c.x); }), c.failure);
    if (*c.failure == '\0') {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
