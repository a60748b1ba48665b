#include "config_common/marks.hpp"

#include <fstream>
#include <sstream>
#include <toml++/toml.h>

#include "config_common/unicode_text.hpp"
#include "platform/process_env.hpp"
#include "runtime/log.hpp"

namespace brisel::config_common::marks {

namespace {

bool truthy_env() {
  auto v = platform::env("BRISEL_NO_THIRD_PARTY_MARKS");
  if (!v || !text::valid_utf8(*v)) return false;
  std::string t(text::trim_white_space(*v));
  for (auto& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return t == "1" || t == "on" || t == "yes" || t == "true";
}

void warn_unreadable(const std::string& why) {
  log::warn(kTarget, "ui.toml, does not parse, third-party marks stay on: " + why);
}

bool file_setting(const std::filesystem::path& folder) {
  std::ifstream in(folder / "ui.toml", std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  std::string content = ss.str();
  if (!text::valid_utf8(content)) return false;
  try {
    toml::table doc = toml::parse(std::string_view(content), std::string_view("ui.toml"));
    auto node = doc["no_third_party_marks"];
    if (!node) return false;
    if (auto b = node.value_exact<bool>()) return *b;
    std::ostringstream why;
    why << "invalid type: " << node.type() << ", expected a boolean for key `no_third_party_marks`";
    warn_unreadable(why.str());
  } catch (const toml::parse_error& e) {
    std::ostringstream why;
    why << e.description() << " at line " << e.source().begin.line << " column "
        << e.source().begin.column;
    warn_unreadable(why.str());
  }
  return false;
}

}  // namespace

bool no_third_party_marks(const std::optional<std::filesystem::path>& home_folder) {
  bool env_says = truthy_env();
  // The file is read even when the variable decides, so a faulty file is
  // always reported.
  bool file_says = home_folder ? file_setting(*home_folder) : false;
  return env_says || file_says;
}

}  // namespace brisel::config_common::marks
