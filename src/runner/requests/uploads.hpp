#pragma once
// Files a client hands to a session: upload_begin opens a file in the
// runner's transfer folder (under the session, or under its conversation),
// upload-chunk frames fill it in order, upload_end closes it and answers its
// full path. Each connection keeps its own open uploads; a connection that
// ends, a bad chunk or a session that moves away deletes the file.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/start/live_session.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr std::uint64_t kUploadLimit = 5'242'880;
inline constexpr std::size_t kChunkMax = 65'494;
// Open uploads one connection may hold at once (each up to the byte limit).
inline constexpr std::size_t kUploadsPerConnection = 16;
inline constexpr std::string_view kTooManyUploads =
    "too many uploads are open on this connection (at most 16); finish one first";

// The name part of an upload's file name, safe to put in a folder.
std::string sanitize_upload_suffix(std::string_view name);

// The transfer folder: "transfer" in the runner's home folder.
std::optional<std::filesystem::path> transfer_root();

class Upload;

// The uploads of every connection, by connection number.
class UploadTables {
 public:
  struct Guard {
    std::shared_ptr<Upload> upload;
    std::uint64_t received = 0;
    std::uint64_t next = 0;
  };
  void add(std::uint64_t conn, const link::Uuid& id, Guard g);
  std::optional<Guard> take(std::uint64_t conn, const link::Uuid& id);
  // Runs `fn` on the guard under the tables' lock; false when there is none.
  bool with(std::uint64_t conn, const link::Uuid& id, const std::function<void(Guard&)>& fn);
  std::size_t count(std::uint64_t conn);
  // Aborts every upload of a connection; how many.
  std::size_t close(std::uint64_t conn);

 private:
  std::mutex mu_;
  std::map<std::uint64_t, std::map<link::Uuid, Guard>> by_conn_;
};

struct UploadServices {
  RunnerState state;
  std::function<LiveRef(const link::Uuid&)> find;
  std::shared_ptr<UploadTables> tables;
};

// Answers upload_begin or upload_end; false for any other request.
boost::asio::awaitable<bool> handle_upload_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                   const UploadServices& sv);
// One chunk: written in order, or the upload dropped with an error (id 0).
boost::asio::awaitable<void> upload_chunk(const link::HandlerCtx& ctx, const UploadServices& sv,
                                          const link::Uuid& upload, std::uint64_t number, std::string bytes);

}  // namespace brisel::runner::requests
