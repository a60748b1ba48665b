#pragma once
// The folder requests behind the link: the folder list, folder checks,
// listings inside the allowed roots and folder creation. The handler only
// copies the request, takes a snapshot of the roots and registers the
// folders; the disk work runs in a task of its own, bounded in time and
// number, which sends the one reply. A folder that does not answer never
// stalls the connection.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/request.hpp"
#include "runner/files/listing.hpp"
#include "runner/files/search.hpp"
#include "runner/link/connection.hpp"
#include "runner/requests/runner_settings.hpp"
#include "runner/state/runner_state.hpp"

namespace brisel::runner::requests {

inline constexpr std::size_t kCheckDirsMax = 256;
inline constexpr std::chrono::seconds kListingDeadline{10};
inline constexpr std::chrono::seconds kProbeDeadline{2};
inline constexpr std::size_t kRecentDirsMax = 12;

inline constexpr std::string_view kBrowseFailed = "browse task failed";
inline constexpr std::string_view kSystemBrowseFailed = "system browse task failed";
inline constexpr std::string_view kFolderNoAnswer = "the folder did not answer within 10 s";
inline constexpr std::string_view kTooManyHung = "too many folders are not answering; try again later";
inline constexpr std::string_view kSearchNoAnswer = "the search did not get an answer from the disk in time";
inline constexpr std::string_view kSearchFailed = "search task failed";

struct FolderServices {
  RunnerState state;
  boost::asio::any_io_executor ex;
  // The blocking calls, run on bounded workers; tests put hanging ones here.
  std::function<Result<protocol::DirListing, browse::BrowseError>(const std::optional<std::string>&, bool,
                                                                  const std::vector<std::string>&)>
      list_in_roots = browse::list_in_roots;
  std::function<Result<protocol::DirListing, browse::BrowseError>(const std::optional<std::string>&, bool)>
      list_system = browse::list_system;
  std::function<Result<std::string, browse::BrowseError>(const std::string&, const std::string&,
                                                         const std::vector<std::string>&)>
      make_dir = browse::make_dir;
  search::FolderReader search_read = search::read_folder;
  // The user's home folder (none when it cannot be found).
  std::function<std::optional<std::string>()> home_folder;
  // The recently used project folders, newest first (blocking).
  std::function<std::vector<std::string>(const std::optional<std::filesystem::path>&)> recent_dirs;

  runtime::Clock& clock() const;
};

FolderServices folder_services(RunnerState state, boost::asio::any_io_executor ex);

// Answers "list_dirs", "check_dirs", "browse_dir", "search_dirs",
// "make_dir" and "browse_system"; false for any other request.
boost::asio::awaitable<bool> handle_folder_request(const protocol::Request& req, const link::HandlerCtx& ctx,
                                                   const FolderServices& sv);

// The project folders of the agent's prompt history ("history.jsonl" in its
// configuration folder), each once, newest first; empty when unreadable.
std::vector<std::string> recent_project_dirs(const std::optional<std::filesystem::path>& claude_dir);

}  // namespace brisel::runner::requests
