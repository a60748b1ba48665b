#include "desktop/pictures.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config_common/digest.hpp"
#include "platform/process_env.hpp"
#include "platform/user_dirs.hpp"

namespace brisel::desktop::pictures {

namespace fs = std::filesystem;

namespace {

bool picture_name(const std::string& name) {
  if (name.size() != 44 || !name.ends_with(".png")) return false;
  for (std::size_t i = 0; i < 40; ++i) {
    char c = name[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string sha1_hex(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return config_common::digest::hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string os_error(int code) { return std::strerror(code); }

}  // namespace

std::optional<fs::path> cache_folder(std::string_view app_id) {
  if (auto xdg = platform::env_nonempty("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / std::string(app_id);
  }
  if (auto profile = platform::profile_dir()) return *profile / ".cache" / std::string(app_id);
  return std::nullopt;
}

void prune(const fs::path& folder, fs::file_time_type now) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    if (!picture_name(entry.path().filename().string())) continue;
    std::error_code e;
    auto written = fs::last_write_time(entry.path(), e);
    if (e || written >= now || now - written <= std::chrono::seconds(86'400)) continue;
    fs::remove(entry.path(), e);
  }
}

Result<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return err("the length is not a multiple of four");
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text.back() == '=');
    if (!ok && !pad) return err("invalid character at offset " + std::to_string(i));
  }
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return err("invalid base64 text");
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  // The canonical form only: bits left over in the last character must be zero.
  if (config_common::digest::base64(out) != text) return err("trailing bits are not zero");
  return out;
}

Result<fs::path> store_picture(std::string_view png_base64, const std::optional<fs::path>& cache) {
  if (png_base64.size() > kMaxBase64) return err("the picture is too large");
  auto bytes = decode_base64(png_base64);
  if (!bytes) return err("not base64: " + bytes.error());
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes->size() < 8 || std::string_view(*bytes).substr(0, 8) != kSignature) return err("not a PNG");
  if (!cache) return err("no cache folder: the home folder is not known");
  fs::path folder = *cache / "pictures";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return err(folder.string() + ": " + ec.message());
  auto now = fs::file_time_type::clock::now();
  prune(folder, now);
  fs::path file = folder / (sha1_hex(*bytes) + ".png");
  if (fs::exists(file, ec)) {
    // Equal names mean equal bytes: only the age is renewed.
    fs::last_write_time(file, now, ec);
    return file;
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(file.string() + ": " + os_error(errno));
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    ssize_t w = ::write(fd, rest.data(), rest.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      int code = errno;
      ::close(fd);
      ::unlink(file.c_str());
      return err(file.string() + ": " + os_error(code));
    }
    rest.remove_prefix(static_cast<std::size_t>(w));
  }
  if (::close(fd) != 0) return err(file.string() + ": " + os_error(errno));
  return file;
}

}  // namespace brisel::desktop::pictures
