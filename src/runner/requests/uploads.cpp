#include "runner/requests/uploads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstring>

#include "config_common/paths.hpp"
#include "config_common/unicode_text.hpp"
#include "protocol/replies.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "runtime/log.hpp"

namespace brisel::runner::requests {

namespace asio = boost::asio;
namespace rq = protocol::request;
namespace text = config_common::text;

namespace {

constexpr std::string_view kTarget = "brisel_runner::ws::conn::upload";
constexpr std::string_view kCalledOff = "the upload was called off: the session is being moved to another runner";

bool removed_char(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == '<' || c == '>' || c == ':' ||
         c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' || c == '*' || c == 0xad || c == 0x61c ||
         c == 0x180e || c == 0x200b || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) ||
         (c >= 0xe0000 && c <= 0xe007f);
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    text::next_scalar(s, pos);
    ++n;
  }
  return n;
}

void trim_end(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
}

// Cuts `s` to at most `chars` characters and `bytes` bytes, at a character edge.
std::string cut(std::string_view s, std::size_t chars, std::size_t bytes) {
  std::size_t pos = 0, n = 0;
  while (pos < s.size() && n < chars) {
    auto next = pos;
    text::next_scalar(s, next);
    if (next > bytes) break;
    pos = next;
    ++n;
  }
  return std::string(s.substr(0, pos));
}

std::string error_text(int e) { return std::strerror(e); }

bool conversation_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-') return false;
  return true;
}

asio::awaitable<void> send_json(const link::HandlerCtx& ctx, std::string json) {
  co_await link::send_frame(*ctx.out, link::reply_frame(json));
}

std::string hex32(const link::Uuid& u) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (auto b : u) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

// One file being uploaded: its path and open descriptor, shared with the
// session's list of uploads under way so that a move can call it off.
class Upload final : public session::UploadRecord {
 public:
  Upload(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Upload() override { abort(); }
  const std::filesystem::path& path() const { return path_; }
  // The file closed and deleted; true when it was still open.
  bool abort() {
    std::lock_guard lk(mu_);
    if (fd_ < 0) return false;
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return true;
  }
  bool cancel() override { return abort(); }
  Status<> write(const std::string& bytes) {
    std::lock_guard lk(mu_);
    if (fd_ < 0) return err(std::string(kCalledOff));
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return err(std::string("failed to write whole buffer"));
      if (n < 0) return err("write failed: " + error_text(errno));
      done += static_cast<std::size_t>(n);
    }
    return Ok{};
  }
  // Flushed and closed, then checked to lie in the transfer folder; the
  // file is deleted on any failure.
  Result<std::string> finish() {
    int fd = -1;
    {
      std::lock_guard lk(mu_);
      fd = std::exchange(fd_, -1);
    }
    if (fd < 0) return err(std::string(kCalledOff));
    auto fail = [&](std::string why) -> Result<std::string> {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
      return err(std::move(why));
    };
    if (::fsync(fd) != 0) {
      auto e = errno;
      ::close(fd);
      return fail("finalize failed: " + error_text(e));
    }
    ::close(fd);
    auto root = transfer_root();
    std::error_code ec;
    auto canon_root = root ? std::filesystem::canonical(*root, ec) : std::filesystem::path();
    if (!root || ec) return fail("cannot resolve the transfer root: " + (root ? ec.message() : std::string("no home folder")));
    auto canon = std::filesystem::canonical(path_, ec);
    if (ec) return fail("cannot resolve the upload path: " + ec.message());
    auto rel = canon.lexically_relative(canon_root);
    if (rel.empty() || *rel.begin() == "..") return fail("upload landed outside the transfer sandbox");
    return canon.string();
  }

 private:
  std::filesystem::path path_;
  std::mutex mu_;
  int fd_;
};

std::string sanitize_upload_suffix(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string kept;
  std::size_t pos = 0;
  while (pos < name.size()) {
    auto start = pos;
    auto c = text::next_scalar(name, pos);
    if (!c) continue;
    if (removed_char(*c)) continue;
    if (*c != 0x200c && *c != 0x200d && *c != ' ' && text::is_white_space(*c)) {
      kept += ' ';
      continue;
    }
    kept.append(name.substr(start, pos - start));
  }
  if (auto* nfc = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(kept.c_str()))) {
    kept = reinterpret_cast<const char*>(nfc);
    std::free(nfc);
  }
  auto first = kept.find_first_not_of(' ');
  kept = first == std::string::npos ? std::string() : kept.substr(first);
  trim_end(kept);
  if (char_count(kept) > 128 || kept.size() > 222) {
    auto dot = kept.rfind('.');
    std::string ext;
    if (dot != std::string::npos && dot > 0) {
      auto e = kept.substr(dot);
      auto n = char_count(e) - 1;
      if (n >= 1 && n <= 16 && e.find(' ') == std::string::npos) ext = e;
    }
    auto stem = ext.empty() ? kept : kept.substr(0, dot);
    kept = cut(stem, 128 - char_count(ext), 222 - ext.size()) + ext;
    trim_end(kept);
  }
  if (kept.empty() || kept == "." || kept == "..") return "file";
  return kept;
}

std::optional<std::filesystem::path> transfer_root() {
  auto dir = config_common::paths::config_dir();
  if (!dir) return std::nullopt;
  return *dir / "transfer";
}

void UploadTables::add(std::uint64_t conn, const link::Uuid& id, Guard g) {
  std::lock_guard lk(mu_);
  by_conn_[conn][id] = std::move(g);
}

std::optional<UploadTables::Guard> UploadTables::take(std::uint64_t conn, const link::Uuid& id) {
  std::lock_guard lk(mu_);
  auto c = by_conn_.find(conn);
  if (c == by_conn_.end()) return std::nullopt;
  auto it = c->second.find(id);
  if (it == c->second.end()) return std::nullopt;
  auto g = std::move(it->second);
  c->second.erase(it);
  return g;
}

bool UploadTables::with(std::uint64_t conn, const link::Uuid& id, const std::function<void(Guard&)>& fn) {
  std::lock_guard lk(mu_);
  auto c = by_conn_.find(conn);
  if (c == by_conn_.end()) return false;
  auto it = c->second.find(id);
  if (it == c->second.end()) return false;
  fn(it->second);
  return true;
}

std::size_t UploadTables::count(std::uint64_t conn) {
  std::lock_guard lk(mu_);
  auto c = by_conn_.find(conn);
  return c == by_conn_.end() ? 0 : c->second.size();
}

std::size_t UploadTables::close(std::uint64_t conn) {
  std::map<link::Uuid, Guard> gone;
  {
    std::lock_guard lk(mu_);
    auto c = by_conn_.find(conn);
    if (c == by_conn_.end()) return 0;
    gone = std::move(c->second);
    by_conn_.erase(c);
  }
  if (!gone.empty())
    log::warn(kTarget, "connection closed mid-upload — aborting in-flight transfers", {log::unum("count", gone.size())});
  for (auto& [id, g] : gone) g.upload->abort();
  return gone.size();
}

namespace {

struct BeginPlan {
  std::string session;
  std::string scope_dir;
  std::optional<std::pair<std::string, std::string>> owner;  // agent, its folder
  std::string filename;
  std::uint64_t total = 0;
  link::Uuid upload_id{};
};

Result<std::shared_ptr<Upload>> begin_upload(const BeginPlan& p) {
  if (p.total > kUploadLimit)
    return err("file is too large (" + std::to_string(p.total) + " B > " + std::to_string(kUploadLimit) + " B limit)");
  auto root = transfer_root();
  if (!root) return err(std::string("cannot prepare the transfer dir: no home folder"));
  std::error_code ec;
  if (!std::filesystem::exists(*root, ec)) {
    std::filesystem::create_directories(*root, ec);
    if (ec) return err("cannot prepare the transfer dir: " + ec.message());
    ::chmod(root->c_str(), 0700);
  }
  auto dir = *root / p.scope_dir;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return err("cannot prepare the session transfer dir: " + ec.message());
    ::chmod(dir.c_str(), 0700);
  }
  if (p.owner) {
    auto marker = dir / "brisel-owner";
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      auto body = p.owner->first + "\n" + p.owner->second + "\n";
      [[maybe_unused]] auto n = ::write(fd, body.data(), body.size());
      ::close(fd);
    }
  }
  auto path = dir / (hex32(p.upload_id) + "-" + sanitize_upload_suffix(p.filename));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err("cannot create the upload file: " + error_text(errno));
  return std::make_shared<Upload>(path, fd);
}

std::string codex_home() {
  if (const char* h = std::getenv("CODEX_HOME"); h && *h) return h;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.codex";
  return ".codex";
}

}  // namespace

asio::awaitable<bool> handle_upload_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                            const UploadServices& sv) {
  if (auto* r = std::get_if<rq::UploadBegin>(&req)) {
    auto live = sv.find(r->session_id.bytes);
    if (!live) {
      co_await send_json(ctx, link::error_reply_json(r->id, link::kUnknownSession));
      co_return true;
    }
    if (live->move_held.load()) {
      co_await send_json(ctx, link::error_reply_json(r->id, "the session is being moved to another runner"));
      co_return true;
    }
    // Each open upload holds a file and up to 5 MiB of disk: a connection
    // that never ends its uploads must not hold them without bound.
    if (sv.tables->count(ctx.conn) >= kUploadsPerConnection) {
      co_await send_json(ctx, link::error_reply_json(r->id, kTooManyUploads));
      co_return true;
    }
    BeginPlan plan;
    plan.session = live->id();
    auto prior = live->stored().origin.prior.value_or(std::string());
    // Only an agent's session has a conversation to file uploads under.
    if (live->stored().agent && conversation_id(prior)) {
      bool codex = live->stored().agent == std::optional<std::string>("codex");
      std::string agent = codex ? "codex" : "claude";
      std::string folder = codex ? codex_home()
                           : live->stored().claude_dir ? *live->stored().claude_dir
                           : (sv.state.claude_dir && *sv.state.claude_dir) ? (*sv.state.claude_dir)->string()
                                                                           : std::string();
      plan.scope_dir = agent + "-" + prior;
      plan.owner = std::make_pair(agent, folder);
    } else {
      plan.scope_dir = "session-" + plan.session;
    }
    plan.filename = r->filename;
    plan.total = r->total_len;
    plan.upload_id = session::new_view_id(runtime::now_ms());
    log::info(kTarget, "upload begin",
              {log::text("session", plan.session), log::text("file", r->filename), log::unum("total_len", r->total_len)});
    std::function<Result<std::shared_ptr<Upload>>()> job = [plan] { return begin_upload(plan); };
    std::optional<Result<std::shared_ptr<Upload>>> begun;
    try {
      begun.emplace(co_await sv.state.pool->run(std::move(job)));
    } catch (...) {
      begun.reset();
    }
    if (!begun) {
      log::warn(kTarget, "upload begin task failed", {log::text("session", plan.session)});
      co_await send_json(ctx, link::error_reply_json(r->id, "upload begin task failed"));
      co_return true;
    }
    if (!*begun) {
      log::warn(kTarget, "upload begin refused", {log::text("session", plan.session), log::text("error", begun->error())});
      co_await send_json(ctx, link::error_reply_json(r->id, begun->error()));
      co_return true;
    }
    auto upload = **begun;
    // Registered before the move mark is read, so a move that begins now
    // either sees the upload or is seen here.
    auto handle = live->handle();
    bool open = handle.register_upload(upload);
    if (!open || live->move_held.load()) {
      upload->abort();
      co_await send_json(ctx, link::error_reply_json(r->id, "the session is being moved to another runner"));
      co_return true;
    }
    sv.tables->add(ctx.conn, plan.upload_id, UploadTables::Guard{upload});
    protocol::reply::UploadReady ready;
    ready.id = r->id;
    ready.upload_id = wire::Uuid{plan.upload_id};
    co_await send_json(ctx, protocol::write_reply(protocol::Reply{std::move(ready)}));
  } else if (auto* r = std::get_if<rq::UploadEnd>(&req)) {
    auto guard = sv.tables->take(ctx.conn, r->upload_id.bytes);
    if (!guard) {
      log::warn(kTarget, "upload end for an unknown upload", {log::text("upload", r->upload_id.to_string())});
      co_await send_json(ctx, link::error_reply_json(r->id, "no such upload"));
      co_return true;
    }
    std::function<Result<std::string>()> job = [u = guard->upload] { return u->finish(); };
    std::optional<Result<std::string>> done;
    try {
      done.emplace(co_await sv.state.pool->run(std::move(job)));
    } catch (...) {
      done.reset();
    }
    if (!done) {
      guard->upload->abort();
      log::warn(kTarget, "upload finalize task failed");
      co_await send_json(ctx, link::error_reply_json(r->id, "upload finalize task failed"));
      co_return true;
    }
    if (!*done) {
      log::warn(kTarget, "upload finalize failed", {log::text("error", done->error())});
      co_await send_json(ctx, link::error_reply_json(r->id, done->error()));
      co_return true;
    }
    log::info(kTarget, "upload done", {log::text("file", **done)});
    protocol::reply::UploadDone reply;
    reply.id = r->id;
    reply.path = **done;
    co_await send_json(ctx, protocol::write_reply(protocol::Reply{std::move(reply)}));
  } else {
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> upload_chunk(const link::HandlerCtx& ctx, const UploadServices& sv, const link::Uuid& upload,
                                   std::uint64_t number, std::string bytes) {
  std::shared_ptr<Upload> target;
  std::optional<std::string> refusal;
  auto len = bytes.size();
  bool known = sv.tables->with(ctx.conn, upload, [&](UploadTables::Guard& g) {
    if (number != g.next) {
      refusal = "upload out of order (expected " + std::to_string(g.next) + ", got " + std::to_string(number) + ")";
    } else if (len > kChunkMax) {
      refusal = "chunk too large (" + std::to_string(len) + " B > " + std::to_string(kChunkMax) + " B)";
    } else if (g.received + len > kUploadLimit) {
      refusal = "upload exceeds the " + std::to_string(kUploadLimit) + " B limit";
    } else {
      target = g.upload;
      g.received += len;
      ++g.next;
    }
  });
  if (!known) co_return;  // no upload of this connection: dropped
  if (target) {
    std::function<Status<>()> job = [target, b = std::move(bytes)] { return target->write(b); };
    try {
      auto written = co_await sv.state.pool->run(std::move(job));
      if (!written) refusal = written.error();
    } catch (...) {
      refusal = "write failed: the write did not run";
    }
  }
  if (!refusal) co_return;
  log::warn(kTarget, "upload aborted on a bad chunk",
            {log::unum("seq", number), log::unum("len", len), log::text("error", *refusal)});
  if (auto g = sv.tables->take(ctx.conn, upload)) g->upload->abort();
  co_await send_json(ctx, link::error_reply_json(0, *refusal));
}

}  // namespace brisel::runner::requests
