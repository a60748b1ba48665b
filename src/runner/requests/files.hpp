#pragma once
// The file requests behind the link: "open_file" checks the file within
// 10 s on a bounded worker and starts a Tail view, a session without a
// program whose follow loop writes the file's text as its output;
// "file_locate" finds a text of a Tail view in its file, one at a time per
// connection and per file.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "protocol/request.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/folders.hpp"
#include "runner/session/task.hpp"
#include "runner/start/live_session.hpp"

namespace brisel::runner::requests {

inline constexpr std::string_view kDiskNoAnswer = "the disk did not answer within 10 s";
inline constexpr std::string_view kOpenFileFailed = "open_file task failed";
inline constexpr std::string_view kLocateFailed = "file_locate task failed";
inline constexpr std::size_t kLocateTextMax = 4096;

// The message and code of a failed file check.
std::pair<std::string_view, std::string_view> file_check_reason(browse::RootCheckFailure f);

// Counts a start in flight, makes the session (none: the refusal text) and
// admits it; the session's id or the refusal text. The main road lends it.
using ViewStarter = std::function<boost::asio::awaitable<Result<std::string>>(
    std::function<Result<LiveRef, std::string>()> make, std::uint64_t conn)>;

struct FileServices {
  FolderServices folders;
  session::SessionEnv session_env;
  ViewStarter start_view;
  std::function<LiveRef(const link::Uuid&)> find;
};

// Answers "open_file" in mode "tail" and "file_locate"; false for any other
// request.
boost::asio::awaitable<bool> handle_file_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                 const FileServices& sv);

}  // namespace brisel::runner::requests
