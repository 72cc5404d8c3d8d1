// Splitting MCU2 reply texts and reading their numbers.
#include <gtest/gtest.h>

#include <string>

#include "kt_reply.h"

namespace {

// value is compared only when valid is true; the rejected cases carry a 0 as filler.
struct NumberCase {
  const char *text;
  bool valid;
  int64_t value;
};

// The table fixes the grammar: leading blanks and tabs and one sign are accepted, while a leading
// newline, trailing blanks and hex are not. Both ends of the 64-bit range are read, and one step
// beyond either is refused.
TEST(ReplyNumber, ReadsDecimalsAndRejectsEverythingElse) {
  const NumberCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"  \t7", true, 7},
      {"+5", true, 5},
      {"-3", true, -3},
      {"4294967295", true, 4294967295},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},  // one above the 64-bit range
      {"-9223372036854775809", false, 0},
      {"123456789012345678901234567890", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"1 ", false, 0},
      {"1a", false, 0},
      {"0x10", false, 0},
      {"\n1", false, 0},
  };
  for (const NumberCase &c : cases) {
    // No case expects 12345, so a reader that reports success without storing a number fails.
    int64_t value = 12345;
    EXPECT_EQ(kt::read_number(c.text, value), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

struct SplitCase {
  std::string reply;
  bool valid;
  char first;
  const char *echo;
  const char *value;
};

// The first character is taken off before the echo, even when it is itself the colon: ":5;" gives
// ':' and an empty echo. In "r1:2:3;" the second colon stays in the value, and "r1;2:" fails
// because the semicolon comes before the colon.
TEST(ReplySplit, FindsTheFirstColonAndSemicolon) {
  const SplitCase cases[] = {
      {"r1:2;", true, 'r', "1", "2"},
      {"?x:3;", true, '?', "x", "3"},
      {"r253:4096;tail;more:", true, 'r', "253", "4096"},
      {"r1:2:3;", true, 'r', "1", "2:3"},
      {":5;", true, ':', "", "5"},
      {"r1:;", true, 'r', "1", ""},
      {"r1:2", false, 0, "", ""},
      {"r12;", false, 0, "", ""},
      {"r1;2:", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const SplitCase &c : cases) {
    kt::ReplyFields fields;
    ASSERT_EQ(kt::split_reply(c.reply, fields), c.valid) << c.reply;
    if (!c.valid) continue;
    EXPECT_EQ(fields.first, c.first) << c.reply;
    EXPECT_EQ(fields.echo, c.echo) << c.reply;
    EXPECT_EQ(fields.value, c.value) << c.reply;
  }
}

}  // namespace
