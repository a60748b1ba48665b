#pragma once
// Folder claims and session leases: a session running in a folder and a
// depot operation filling, replacing or deleting it never overlap. Restores
// and deletes take an exclusive claim on their folder; every session takes a
// shared lease on its folder while it starts and runs.
//
// Paths are compared by their canonical form (links resolved through a
// bounded call), so that a link's spelling cannot let a restore replace the
// folder a session runs in.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace brisel::runner {

// One session's lease on its folder. The write-once slot receives the
// session's ended flag once its task runs; until then, and while that flag
// is false, the lease is busy.
class FolderLease {
 public:
  // Fills the slot; a second fill is skipped (false).
  bool fill(std::function<bool()> ended);
  bool filled() const;
  bool busy() const;

 private:
  mutable std::mutex mu_;
  std::function<bool()> ended_;
};

namespace folder_claims {

// An exclusive claim; dropping it removes its entry.
class ExclusiveClaim {
 public:
  explicit ExclusiveClaim(std::string key) : key_(std::move(key)) {}
  ExclusiveClaim(ExclusiveClaim&& o) noexcept : key_(std::exchange(o.key_, std::nullopt)) {}
  ExclusiveClaim& operator=(ExclusiveClaim&&) = delete;
  ~ExclusiveClaim();
  const std::string& path() const { return *key_; }

 private:
  std::optional<std::string> key_;
};

// The form in which folders are compared: made absolute without resolving
// links, then resolved to its final path where it exists (a bounded call; when
// the file system does not answer in time the absolute form is used).
std::string comparison_path(const std::string& path);

// Whether `inner` lies inside `outer`, component by component (a folder lies
// inside itself).
bool lies_inside(const std::string& inner, const std::string& outer);

// Refused (none) when an existing claim lies inside the folder or around it.
std::optional<ExclusiveClaim> claim_exclusive(const std::string& path);
// The folder of a busy session lease inside `path`, if any.
std::optional<std::string> session_in(const std::string& path);
// Refused (null) when the folder lies inside an exclusive claim.
std::shared_ptr<FolderLease> lease(const std::string& path);

}  // namespace folder_claims

// A set of keys a caller owns; a key can be claimed once at a time.
class ClaimSet : public std::enable_shared_from_this<ClaimSet> {
 public:
  class Guard {
   public:
    Guard(std::shared_ptr<ClaimSet> set, std::string key) : set_(std::move(set)), key_(std::move(key)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    std::shared_ptr<ClaimSet> set_;
    std::string key_;
  };
  std::optional<Guard> claim(const std::string& key);

 private:
  std::mutex mu_;
  std::set<std::string> keys_;
};

}  // namespace brisel::runner
