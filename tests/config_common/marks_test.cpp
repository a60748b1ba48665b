#include "config_common/marks.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "config_common/scoped_env.hpp"
#include "testkit/testkit.hpp"

namespace marks = brisel::config_common::marks;
using brisel::testkit::LogCapture;
using brisel::testkit::ScopedEnv;
using brisel::testkit::TempHome;

TEST(Marks, VariableAndFileDecide) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> file;  // none: no ui.toml
    bool hidden;
    bool warned;
  } cases[] = {
      {std::nullopt, std::nullopt, false, false},
      {" Yes ", std::nullopt, true, false},
      {"1", std::nullopt, true, false},
      {"ON", std::nullopt, true, false},
      {"true", std::nullopt, true, false},
      {"2", std::nullopt, false, false},
      {"enabled", std::nullopt, false, false},
      {"false", "no_third_party_marks = true\n", true, false},
      {std::nullopt, "no_third_party_marks = false\n", false, false},
      {std::nullopt, "no_third_party_marks = \"true\"\n", false, true},
      {"yes", "no_third_party_marks = \"true\"\n", true, true},
      {std::nullopt, "", false, false},
      {std::nullopt, "theme = \"dark\"\n[window]\nw = 3\n", false, false},
      {std::nullopt, "theme = 1\nno_third_party_marks = true\n[extra]\nk = [1, 2]\n", true, false},
      {std::nullopt, "no_third_party_marks = \n", false, true},
      {std::nullopt, "no_third_party_marks = true\xff\n", false, false},  // not UTF-8: silent
  };
  for (const auto& c : cases) {
    TempHome th;
    ScopedEnv env("BRISEL_NO_THIRD_PARTY_MARKS", c.env);
    if (c.file) std::ofstream(th.home() / "ui.toml", std::ios::binary) << *c.file;
    LogCapture logs;
    EXPECT_EQ(marks::no_third_party_marks(th.home()), c.hidden)
        << c.env.value_or("<unset>") << " / " << c.file.value_or("<no file>");
    EXPECT_EQ(logs.count(" WARN brisel_config_common::marks: ui.toml, does not parse, third-party "
                         "marks stay on: "),
              c.warned ? 1u : 0u)
        << c.file.value_or("<no file>");
  }
}

TEST(Marks, WithoutHomeFolderTheVariableAlone) {
  ScopedEnv env("BRISEL_NO_THIRD_PARTY_MARKS", "on");
  EXPECT_TRUE(marks::no_third_party_marks(std::nullopt));
  env.set("BRISEL_NO_THIRD_PARTY_MARKS", std::nullopt);
  EXPECT_FALSE(marks::no_third_party_marks(std::nullopt));
}
