#include "config_common/safe_write.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "config_common/paths.hpp"
#include "platform/fs_modes.hpp"
#include "runtime/log.hpp"

namespace brisel::config_common::paths {

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

IoError last_os_error() { return IoError::os(std::error_code(errno, std::system_category())); }

IoError consumed() { return IoError::of(std::errc::operation_not_permitted, std::string(kTempFileConsumed)); }

void remove_quietly(const fs::path& p) { ::unlink(p.c_str()); }

}  // namespace

TempFile::TempFile(fs::path target, fs::path temp, int fd)
    : target_(std::move(target)), temp_path_(std::move(temp)), fd_(fd) {}

TempFile::TempFile(TempFile&& o) noexcept
    : target_(std::move(o.target_)), temp_path_(std::exchange(o.temp_path_, std::nullopt)),
      fd_(std::exchange(o.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& o) noexcept {
  if (this != &o) {
    discard();
    target_ = std::move(o.target_);
    temp_path_ = std::exchange(o.temp_path_, std::nullopt);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::close_handle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TempFile::discard() {
  close_handle();
  if (temp_path_) remove_quietly(*temp_path_);
  temp_path_.reset();
}

Status<IoError> TempFile::write(std::string_view data) {
  if (!temp_path_) return err(consumed());
  if (auto ec = platform::write_all(fd_, data.data(), data.size())) return err(IoError::os(ec));
  return Ok{};
}

// State files must never be found empty after a power cut, so the content
// reaches the disk before the name does.
Status<IoError> TempFile::flush_and_close() {
  int rc;
  do {
    rc = ::fsync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    auto e = last_os_error();
    discard();
    return err(e);
  }
  close_handle();
  return Ok{};
}

// rename(2) replaces the target atomically; nothing on Linux makes a retry
// worthwhile. After a failure the temporary file is removed.
Status<IoError> TempFile::rename_into_place() {
  fs::path temp = *temp_path_;
  temp_path_.reset();
  if (::rename(temp.c_str(), target_.c_str()) != 0) {
    auto e = last_os_error();
    remove_quietly(temp);
    return err(e);
  }
  return Ok{};
}

Status<IoError> TempFile::persist() {
  if (!temp_path_) return err(consumed());
  if (auto s = flush_and_close(); !s) return s;
  return rename_into_place();
}

Result<bool, IoError> TempFile::persist_new(std::string_view data) {
  if (!temp_path_) return err(consumed());
  if (auto s = write(data); !s) {
    discard();
    return err(s.error());
  }
  if (auto s = flush_and_close(); !s) return err(s.error());
  if (::link(temp_path_->c_str(), target_.c_str()) == 0) {
    discard();
    return true;
  }
  if (errno == EEXIST) {
    discard();
    return false;
  }
  // A file system without hard links: fall back to a plain rename.
  if (auto s = rename_into_place(); !s) return err(s.error());
  return true;
}

namespace {

// The writer's process id in "<name>.tmp<pid>.<n>", or none for any other name.
std::optional<pid_t> temp_writer(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(name.substr(dot + 1))) return std::nullopt;
  auto tmp = name.rfind(".tmp", dot);
  if (tmp == std::string_view::npos || tmp == 0) return std::nullopt;
  auto pid_text = name.substr(tmp + 4, dot - tmp - 4);
  if (!digits(pid_text)) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t remove_leftover_temps(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    auto pid = temp_writer(name);
    if (!pid || process_exists(*pid)) continue;
    // Only plain files of ours: never follow a link or touch a folder.
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(it->path().c_str()) != 0) continue;
    ++removed;
    log::info(kTarget, "removed the temporary file of a write that was cut short",
              {log::text("path", it->path().string())});
  }
  return removed;
}

Result<TempFile, IoError> create_temp_file(const fs::path& target) {
  std::string base = target.string() + ".tmp" + std::to_string(::getpid()) + ".";
  for (int attempt = 1;; ++attempt) {
    fs::path name = base + std::to_string(g_temp_counter.fetch_add(1));
    std::error_code ec;
    int fd = platform::open_owner_only(name, platform::OpenMode::CreateNew, ec);
    if (fd >= 0) return TempFile(target, name, fd);
    if (ec != std::errc::file_exists || attempt >= 16) return err(IoError::os(ec));
  }
}

Status<IoError> write_file_atomic(const fs::path& target, std::string_view data) {
  auto tf = create_temp_file(target);
  if (!tf) return err(tf.error());
  // The file was just created empty (create-new), so writing starts at 0.
  if (auto s = tf->write(data); !s) {
    tf->discard();
    return s;
  }
  return tf->persist();
}

Status<IoError> write_file_owner_only(const fs::path& path, std::string_view data) {
  std::error_code ec;
  int fd = platform::open_owner_only(path, platform::OpenMode::CreateOrTruncate, ec);
  if (fd < 0) return err(IoError::os(ec));
  ec = platform::write_all(fd, data.data(), data.size());
  ::close(fd);
  if (ec) return err(IoError::os(ec));
  // An existing file keeps its old mode through the truncating open.
  restrict_to_owner(path, false);
  return Ok{};
}

void restrict_to_owner(const fs::path& path, bool folder) {
  if (auto ec = platform::restrict_mode_to_owner(path)) {
    log::warn(kTarget, "access not limited to the owner",
              {log::text("path", path.string()), log::display("why", ec.message())});
  }
}

}  // namespace brisel::config_common::paths
