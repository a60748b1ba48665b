#include "runner/session/dump.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/process_env.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::session {

namespace {
constexpr std::string_view kTarget = "brisel_runner::session";
}

std::optional<std::filesystem::path> raw_dump_folder(
    bool raw_dump_switch, const std::function<std::optional<std::filesystem::path>()>& config_dir) {
  // Read once: later changes of the variable are not seen by this process.
  static const std::optional<std::string> var = platform::env("BRISEL_DUMP_DIR");
  if (var) return std::filesystem::path(*var);
  if (raw_dump_switch && config_dir) {
    if (auto home = config_dir()) return *home / "dumps";
  }
  return std::nullopt;
}

std::string resize_marker(std::uint16_t cols, std::uint16_t rows) {
  std::string m;
  m.push_back('\0');
  m += "BRISEL_RESIZE ";
  m += std::to_string(cols);
  m += ';';
  m += std::to_string(rows);
  m.push_back('\0');
  return m;
}

std::unique_ptr<DumpWriter> DumpWriter::open(const std::filesystem::path& folder, const SessionId& id) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto path = folder / (hex32(id) + ".raw");
  // Owner-only from the start: the dump holds everything the program printed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::warn(kTarget, "session dump open failed",
              {log::text("error", std::strerror(errno)), log::text("path", path.string())});
    return nullptr;
  }
  ::fchmod(fd, 0600);  // an existing file keeps its mode on open; narrow it
  log::info(kTarget, "session raw-output dump enabled", {log::text("path", path.string())});
  return std::unique_ptr<DumpWriter>(new DumpWriter(fd, std::move(path)));
}

DumpWriter::~DumpWriter() {
  flush();
  ::close(fd_);
}

void DumpWriter::write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void DumpWriter::write(std::string_view bytes) {
  if (bytes.size() <= kBuffer - buf_.size()) {
    buf_.append(bytes);
    return;
  }
  flush();
  if (bytes.size() >= kBuffer) write_out(bytes);
  else buf_.append(bytes);
}

void DumpWriter::flush() {
  write_out(buf_);
  buf_.clear();
}

void picture_budget_warning(std::string_view session, std::uint64_t files) {
  log::warn(kTarget,
            "picture files not read: the session named more than its budget allows (said once a minute, and at its end)",
            {log::text("session", session), log::unum("files", files)});
}

PicturesWarning::~PicturesWarning() {
  if (auto n = take_pending()) picture_budget_warning(session_, n);
}

}  // namespace brisel::runner::session
