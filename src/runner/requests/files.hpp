#pragma once
// The file requests behind the link: "open_file" checks the file within
// 10 s on a bounded worker and starts a Tail or Watch view, a session
// without a program whose follow loop reads the file; "read_file" answers a
// piece of a Watch's document from memory; "read_file_asset" a piece of a
// picture its Markdown names, on a bounded worker; "file_locate" finds a text of a
// Tail view in its file, one at a time per connection and per file.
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
inline constexpr std::string_view kNoFileContent = "this session shows no file content";
inline constexpr std::string_view kNoMarkdown = "this session shows no Markdown content";
inline constexpr std::string_view kAssetFailed = "read_file_asset task failed";
// What an empty "text" and an empty "sections" member take in a "file_data"
// reply, the comma included.
inline constexpr std::size_t kFileDataTextRoom = 10;
inline constexpr std::size_t kFileDataSectionsRoom = 14;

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
  // Sends an event text to the runner's viewers.
  std::function<void(std::string)> publish_event;
};

// Answers "open_file", "read_file", "read_file_asset" and "file_locate";
// false for any other request.
boost::asio::awaitable<bool> handle_file_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                 const FileServices& sv);

}  // namespace brisel::runner::requests
