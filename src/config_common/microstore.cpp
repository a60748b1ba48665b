#include "config_common/microstore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "config_common/unicode_text.hpp"
#include "platform/fs_modes.hpp"

namespace brisel::config_common::microstore {

namespace fs = std::filesystem;

namespace {

IoError invalid_name(std::string_view kind, std::string_view name) {
  return IoError::of(std::errc::invalid_argument,
                     "invalid microstore " + std::string(kind) + " " + text::quoted(name) +
                         ": use [A-Za-z0-9._-], 1-64 chars, not starting with '.'");
}

IoError last_os_error() { return IoError::os(std::error_code(errno, std::system_category())); }

// Fills `path` with `data` (created or emptied) and flushes it to disk.
Status<IoError> write_temp(const fs::path& path, std::string_view data) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return err(last_os_error());
  if (auto ec = platform::write_all(fd, data.data(), data.size())) {
    ::close(fd);
    return err(IoError::os(ec));
  }
  // Flushed before the rename so that a power cut never leaves an empty value.
  if (::fsync(fd) != 0) {
    auto e = last_os_error();
    ::close(fd);
    return err(e);
  }
  ::close(fd);
  return Ok{};
}

}  // namespace

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return name.front() != '.';
}

Result<Microstore, IoError> open(const fs::path& base, std::string_view ns) {
  if (!valid_name(ns)) return err(invalid_name("namespace", ns));
  fs::path folder = base / "store" / std::string(ns);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(IoError::os(ec));
  return Microstore(folder);
}

std::optional<std::string> Microstore::get(std::string_view key) const {
  if (!valid_name(key)) return std::nullopt;
  std::ifstream in(folder_ / std::string(key), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string value = ss.str();
  if (!text::valid_utf8(value)) return std::nullopt;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

Status<IoError> Microstore::set(std::string_view key, std::string_view value) const {
  if (!valid_name(key)) return err(invalid_name("key", key));
  fs::path file = folder_ / std::string(key);
  fs::path temp = file;
  temp += ".tmp" + std::to_string(::getpid());
  std::string data(value);
  data += '\n';
  if (auto s = write_temp(temp, data); !s) return s;
  if (::rename(temp.c_str(), file.c_str()) == 0) return Ok{};
  IoError first = last_os_error();
  if (::access(file.c_str(), F_OK) == 0 && ::unlink(file.c_str()) == 0) {
    if (::rename(temp.c_str(), file.c_str()) == 0) return Ok{};
  }
  // Whether or not the old value is gone, a temporary file left behind
  // would be read by nobody.
  ::unlink(temp.c_str());
  return err(first);
}

}  // namespace brisel::config_common::microstore
