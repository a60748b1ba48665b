#pragma once
// The file requests behind the link: "open_file" checks the file within
// 10 s on a bounded worker and starts a Tail or Watch view, a session
// without a program whose follow loop reads the file; "read_file" answers a
// piece of a Watch's document from memory; "read_file_asset" a piece of a
// picture its Markdown names, on a bounded worker; "file_locate" finds a text of a
// Tail view in its file, one at a time per connection and per file.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

inline constexpr std::string_view kNoFileParam = "this session does not say which file it showed";
inline constexpr std::string_view kFileCheckFailed = "the file check failed";

// True for the two built-in file view types, "tail" and "watch".
bool is_file_view_type(std::string_view type);

// The check before a kept or restarted file view shows its file again,
// bounded to 10 s: the final path; none when another program holds the file
// for now (the view goes on with the path as given); or the refusal message.
boost::asio::awaitable<Result<std::optional<std::string>, std::string>> check_file_bounded(FolderServices sv,
                                                                                           std::string path,
                                                                                           bool unrestricted);

// A kept or restarted file view to be shown again: its type and parameters
// ("path", "from"), the id it keeps (a restart) or none (a new session), and
// what it carries over from its earlier life.
struct ViewReopen {
  std::optional<session::SessionId> id;
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;
  bool unrestricted = false;
  std::optional<std::string> prior;
  std::int64_t first_start_ms = 0;
};
using ViewMaker = std::function<Result<LiveRef, std::string>()>;

// Finds the path in the parameters and checks the file; then what makes the
// view session (called once the start is counted), or the refusal message.
boost::asio::awaitable<Result<ViewMaker, std::string>> prepare_file_view(FileServices sv, ViewReopen how);

// Answers "open_file", "read_file", "read_file_asset" and "file_locate";
// false for any other request.
boost::asio::awaitable<bool> handle_file_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                 const FileServices& sv);

}  // namespace brisel::runner::requests
