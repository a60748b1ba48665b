#pragma once
// Raw-output dumps: every byte a program writes, with a marker at each size
// change, copied into one owner-only file per session.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runner/session/types.hpp"

namespace brisel::runner::session {

// The dump folder: BRISEL_DUMP_DIR (read once per process), else "dumps" in
// the home folder while the switch is on, else none.
std::optional<std::filesystem::path> raw_dump_folder(
    bool raw_dump_switch, const std::function<std::optional<std::filesystem::path>()>& config_dir);

// NUL "BRISEL_RESIZE " cols ";" rows NUL
std::string resize_marker(std::uint16_t cols, std::uint16_t rows);

class DumpWriter {
 public:
  // Opens "<folder>/<id as 32 hex digits>.raw", created anew with mode 0600.
  // Logs the outcome; none on failure.
  static std::unique_ptr<DumpWriter> open(const std::filesystem::path& folder, const SessionId& id);
  ~DumpWriter();
  void write(std::string_view bytes);  // errors are dropped
  void flush();
  const std::filesystem::path& path() const { return path_; }

 private:
  DumpWriter(int fd, std::filesystem::path p) : fd_(fd), path_(std::move(p)) { buf_.reserve(kBuffer); }
  static constexpr std::size_t kBuffer = 8192;
  void write_out(std::string_view bytes);
  int fd_;
  std::filesystem::path path_;
  std::string buf_;
};

// Logs the pictures-budget warning line.
void picture_budget_warning(std::string_view session, std::uint64_t files);

// The session's count of picture files skipped and not yet reported; the
// count is reported once more when the session ends.
class PicturesWarning {
 public:
  explicit PicturesWarning(std::string session) : session_(std::move(session)) {}
  ~PicturesWarning();
  PicturesWarning(const PicturesWarning&) = delete;
  PicturesWarning& operator=(const PicturesWarning&) = delete;
  void add_skipped(std::uint64_t n) { pending_ += n; }
  // The pictures code reports at its own pace; this says it did.
  std::uint64_t take_pending() { return std::exchange(pending_, 0); }

 private:
  std::string session_;
  std::uint64_t pending_ = 0;
};

}  // namespace brisel::runner::session
