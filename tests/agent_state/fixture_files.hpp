#pragma once
// Small helpers that lay out agent files in a temporary folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brisel::agent_state::testing {

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
inline void append_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
// Lines of filler (JSON that no reader counts) up to exactly `size` bytes,
// ending in a line feed.
inline std::string filler(std::size_t size) {
  std::string out;
  const std::string line = R"({"type":"file-history-snapshot","pad":")";
  while (out.size() < size) {
    std::size_t left = size - out.size();
    if (left < line.size() + 3) {
      out.append(left - 1, ' ');
      out += '\n';
      break;
    }
    std::size_t pad = std::min<std::size_t>(left - line.size() - 3, 200);
    out += line;
    out.append(pad, 'x');
    out += "\"}\n";
  }
  return out;
}

}  // namespace brisel::agent_state::testing
