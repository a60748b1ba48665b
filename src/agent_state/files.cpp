#include "agent_state/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "config_common/unicode_text.hpp"
#include "wire/uuid.hpp"

namespace brisel::agent_state {

namespace text = config_common::text;

std::optional<std::int64_t> unix_ms_of(FileTime t) {
  if (t.ticks < kTicksTo1970) return std::nullopt;
  std::int64_t since = t.ticks - kTicksTo1970;
  return since / 10'000'000 * 1000 + (since % 10'000'000) / 10'000;
}

FileTime file_time_of_unix_ns(std::int64_t ns) {
  // Floor division so that times before 1970 stay ordered.
  std::int64_t ticks = ns / 100;
  if (ns % 100 < 0) --ticks;
  return FileTime{ticks + kTicksTo1970};
}

namespace {
FileFacts facts_of(const struct stat& st) {
  FileFacts f;
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.modified = file_time_of_unix_ns(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
  f.regular = S_ISREG(st.st_mode);
  f.folder = S_ISDIR(st.st_mode);
  return f;
}
}  // namespace

std::optional<FileFacts> file_facts(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return facts_of(st);
}

std::optional<FileFacts> fd_facts(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return facts_of(st);
}

std::optional<fs::path> real_path(const fs::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  fs::path out(r);
  std::free(r);
  return out;
}

bool lies_within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), re = root.end();
  auto i = p.begin(), ie = p.end();
  for (; r != re; ++r, ++i) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (i == ie || *r != *i) return false;
  }
  return true;
}

std::optional<platform::UniqueFd> open_inside(const fs::path& root, const fs::path& path) {
  auto real_root = real_path(root);
  if (!real_root) return std::nullopt;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::nullopt;
  auto facts = fd_facts(fd.get());
  if (!facts || !facts->regular) return std::nullopt;
  // Where the descriptor really leads, whatever links the path went through.
  auto where = real_path("/proc/self/fd/" + std::to_string(fd.get()));
  if (!where || !lies_within(*real_root, *where)) return std::nullopt;
  return fd;
}

std::optional<std::string> read_range(int fd, std::uint64_t offset, std::uint64_t len) {
  std::string out;
  out.resize(static_cast<std::size_t>(len));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

std::optional<std::string> read_whole_inside(const fs::path& root, const fs::path& path) {
  auto fd = open_inside(root, path);
  if (!fd) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  // Fast path: ASCII runs are copied whole.
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t run = pos;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(pos, run - pos));
    pos = run;
    if (pos >= bytes.size()) break;
    std::size_t at = pos;
    if (text::next_scalar(bytes, pos)) {
      out.append(bytes.substr(at, pos - at));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string_view trim(std::string_view s) { return text::trim_white_space(s); }

std::optional<wire::ValueRef> member(wire::ValueRef obj, std::string_view name) {
  if (obj.doc() == nullptr || obj.kind() != wire::Kind::map) return std::nullopt;
  std::optional<wire::ValueRef> found;
  for (auto it = obj.map_begin(); !it.done(); it.advance()) {
    if (it.name() == name) found = it.value();
  }
  return found;
}

std::optional<std::string_view> text_member(wire::ValueRef obj, std::string_view name) {
  auto m = member(obj, name);
  if (!m || m->kind() != wire::Kind::string) return std::nullopt;
  return m->as_string();
}

bool true_member(wire::ValueRef obj, std::string_view name) {
  auto m = member(obj, name);
  return m && m->kind() == wire::Kind::boolean && m->as_bool();
}

std::optional<std::uint64_t> count_member(wire::ValueRef obj, std::string_view name) {
  auto m = member(obj, name);
  if (!m || m->kind() != wire::Kind::uinteger) return std::nullopt;
  return m->as_uint();
}

bool conversation_id_ok(std::string_view id) {
  if (wire::Uuid::parse(id)) return true;
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string path_cache_key(const fs::path& p) {
  const std::string& s = p.native();
  std::string out;
  out.reserve(s.size());
  if (!s.empty() && s[0] == '/') out += '/';
  std::size_t pos = 0;
  bool first = true;
  while (pos <= s.size()) {
    auto slash = s.find('/', pos);
    if (slash == std::string::npos) slash = s.size();
    std::string_view comp(s.data() + pos, slash - pos);
    // "." counts only as the first component of a relative path.
    bool keep = !comp.empty() && (comp != "." || (first && s[0] != '/'));
    if (keep) {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(comp);
      first = false;
    }
    pos = slash + 1;
  }
  return out;
}

}  // namespace brisel::agent_state
