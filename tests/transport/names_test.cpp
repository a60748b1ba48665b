#include "transport/names.hpp"

#include <gtest/gtest.h>

using brisel::transport::NameRefusal;
using brisel::transport::validate_name;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const NameRefusal kEmpty{"The name can't be empty.", "name_empty"};
const NameRefusal kTooLong{"The name can have at most 64 characters.", "name_too_long"};
const NameRefusal kControl{"The name can't contain line breaks, tabs or other control characters.",
                           "name_control"};

}  // namespace

TEST(ValidateName, Table) {
  struct Case {
    std::string name;
    std::variant<std::string, NameRefusal> want;
  } cases[] = {
      {"  office box  ", std::string("office box")},
      {"\t\u00a0\u3000studio\n", std::string("studio")},
      {"   ", kEmpty},
      {"", kEmpty},
      {"\u2003\u00a0", kEmpty},
      {repeat("a", 64), repeat("a", 64)},
      {repeat("a", 65), kTooLong},
      {repeat("\u4e2d", 64), repeat("\u4e2d", 64)},            // 192 bytes
      {repeat("\U0001F600", 64), kTooLong},                     // 256 bytes
      {repeat("\U0001F600", 63), repeat("\U0001F600", 63)},     // 252 bytes
      {"a\tb", kControl},
      {"a\nb", kControl},
      {repeat("a", 69) + "\t" , kTooLong},                      // trimmed tab: 69 letters
      {repeat("a", 35) + "\t" + repeat("a", 34), kTooLong},     // length before characters
      {"evil\u202eexe", kControl},
      {"jo\u200din", kControl},
      {"soft\u00adhyphen", kControl},
      {"bom\ufeff", kControl},
      {"tag\U000E0041", kControl},
      {"del\x7f", kControl},
      {"c1\u0085x", kControl},
      {"bad\xff", kControl},
      {"caf\u00e9 \U0001F680", std::string("caf\u00e9 \U0001F680")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_name(c.name), c.want) << c.name;
  }
}

TEST(CleanDisplayName, Table) {
  using brisel::transport::clean_display_name;
  struct Case {
    std::string name;
    std::optional<std::string> want;
  } cases[] = {
      {"  box  ", std::string("box")},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"jo\u200bhn", std::string("john")},
      {"evil\u202eexe\u2066", std::string("evilexe")},
      {"soft\u00adhyphen\ufeff", std::string("softhyphen")},
      {"tag\U000E0041\ufff9x", std::string("tagx")},
      {"a\tb\nc\x7f", std::string("abc")},
      {"bad\xff", std::string("bad")},
      {"\u200b \u200b", std::nullopt},
      {repeat("\u4e2d", 70), repeat("\u4e2d", 64)},
      {repeat("a", 63) + "  b", repeat("a", 63)},  // cut at 64, then trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_display_name(c.name), c.want) << c.name;
  }
}
