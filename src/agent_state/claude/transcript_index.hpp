#pragma once
// Where Claude Code keeps its transcripts: projects/<folder name>/<id>.jsonl.
// The listing and the index of them by session id and by project folder.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brisel::agent_state::claude_state {

namespace fs = std::filesystem;

// The project folder name of a working folder: ASCII letters and digits
// kept, every other character one "-"; none past 200 characters.
std::optional<std::string> project_folder_name(std::string_view folder);
inline constexpr std::size_t kProjectNameLimit = 200;

struct TranscriptListing {
  std::vector<fs::path> paths;  // in the order the folders listed them
  bool complete = true;         // every folder could be read
};

// Every transcript below the projects folder. Project folders reached
// through a link that leads out of the configuration folder are not listed.
TranscriptListing list_transcripts(const fs::path& config);

class TranscriptIndex {
 public:
  static TranscriptIndex build(const fs::path& config);
  static TranscriptIndex from_listing(TranscriptListing listing);

  // The transcript of a session id (exact text), borrowed from the index.
  const fs::path* path_of(std::string_view session_id) const;
  // Positions in entries() of a project folder's transcripts, listing order.
  const std::vector<std::size_t>* of_project(std::string_view project_folder_name) const;

  const std::vector<fs::path>& entries() const { return entries_; }
  // True when the listing was whole: an id absent from a complete index has
  // no transcript; from an incomplete one it may have.
  bool complete() const { return complete_; }

 private:
  std::vector<fs::path> entries_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_project_;
  bool complete_ = true;
};

// Session id to transcript path, from one listing (the later of two wins).
std::unordered_map<std::string, fs::path> transcript_paths_by_id(const fs::path& config);

// Whether a conversation still has its transcript in the folder: true when
// it is listed, and true as well when the listing was not whole (it may lie
// in a folder that could not be read). An id that may not name a file has
// no transcript.
bool transcript_present(const fs::path& config, std::string_view session_id);

}  // namespace brisel::agent_state::claude_state
