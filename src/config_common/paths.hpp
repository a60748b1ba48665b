#pragma once
// Where this instance keeps its files: the home folder, an edition's data
// home, the shared endpoints folder, the machine secret, and small path
// utilities. Every function reads the environment afresh; only user_home is
// kept for the life of the process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_common/io_error.hpp"
#include "runtime/result.hpp"

namespace brisel::config_common::paths {

namespace fs = std::filesystem;

inline constexpr std::string_view kTarget = "brisel_config_common::paths";

// The folder ".brisel" in the home ($BRISEL_HOME when set and not empty,
// else the profile folder), created with its parents; restricted to the
// owner when this call created it.
Result<fs::path> config_dir();

// The override when its trimmed text is not empty, else
// <base>/.brisel/<edition>. Creates nothing.
fs::path edition_home(std::optional<std::string_view> override_home, const fs::path& base,
                      std::string_view edition);

// $BRISEL_ENDPOINTS when set and not empty, else <profile>/.brisel/endpoints;
// none without either. It does not follow BRISEL_HOME.
std::optional<fs::path> endpoints_dir();

// Publishes `home` as BRISEL_HOME, recording the user's own home once (in
// user_home and BRISEL_HOME_USER). Call early, before other threads start.
void export_home(const fs::path& home);

// The home the user had before the first export_home: none while not yet
// recorded; a recorded value that is itself none when the user had no home.
std::optional<std::optional<fs::path>> user_home();

// With BRISEL_TEST_GUARD exactly "1", stops the process unless `path` lies
// within the system's temporary folder (and that folder does not hold the
// account's home).
void check_test_guard(const fs::path& path);

// Lexical form: the root "/" and each name, "." skipped and ".." applied;
// none when ".." climbs above the start.
std::optional<std::vector<std::string>> lexical_components(const fs::path& p);

// Lexical containment of `path` in `folder`; the disk is not consulted.
bool is_within(const fs::path& path, const fs::path& folder);

// The trimmed content of "secret" in `folder`; none when missing, unreadable,
// not UTF-8 or blank. Warns when the file is open to group or others.
std::optional<std::string> read_secret(const fs::path& folder);

// Bytes available to this user on the volume of the nearest existing part
// of `path`.
Result<std::uint64_t, IoError> free_space(const fs::path& path);

}  // namespace brisel::config_common::paths

namespace brisel::config_common {

// Constant-time comparison of a stored secret with a presented value; an
// empty or absent presented value never matches.
bool secret_eq(std::string_view stored, std::optional<std::string_view> presented);

// The machine's name: COMPUTERNAME when set, else the host name; trimmed,
// cut before its first "." and trimmed again; none when blank or not UTF-8.
std::optional<std::string> machine_name();

}  // namespace brisel::config_common
