#pragma once
// ControlHello: what an operator app asks of the hub on its control channel,
// a JSON object tagged by "op" (or an array led by the op). Control
// operations carry no request id; "id" names a runner or a device.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/records.hpp"
#include "runtime/result.hpp"

namespace brisel::hub {

// What a control session asks to be kept told about.
enum class ControlTopic : std::uint8_t { runners, pending, views };
// What a hub user may do: work the sessions and the hub, or only watch.
enum class UserRole : std::uint8_t { full, view_only };

// The last archive of the previous page of a depot listing.
struct DepotListMark {
  std::uint64_t stored_ms = 0;
  protocol::DepotId id{};
  friend bool operator==(const DepotListMark&, const DepotListMark&) = default;
};

namespace control_hello {
struct Hello {
  std::vector<ControlTopic> topics;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct PutWorkspace {
  std::string name;
  std::uint64_t base_version = 0;
  std::string workspace;
  friend bool operator==(const PutWorkspace&, const PutWorkspace&) = default;
};
struct SetHubExposure {
  std::optional<std::string> hub_id;
  std::uint64_t base_version = 0;
  std::optional<bool> allow_remote_runners;
  std::optional<bool> advertise;
  friend bool operator==(const SetHubExposure&, const SetHubExposure&) = default;
};
struct SetHubName {
  std::optional<std::string> name;
  friend bool operator==(const SetHubName&, const SetHubName&) = default;
};
struct ForgetRunner {
  std::string id;
  friend bool operator==(const ForgetRunner&, const ForgetRunner&) = default;
};
struct MoveSession {
  std::string from;
  protocol::SessionId session_id{};
  std::string to;
  std::optional<std::string> folder;
  friend bool operator==(const MoveSession&, const MoveSession&) = default;
};
struct MoveCancel {
  protocol::MoveId move_id{};
  friend bool operator==(const MoveCancel&, const MoveCancel&) = default;
};
struct MoveDropSource {
  protocol::MoveId move_id{};
  bool synced_ok = false;
  std::optional<protocol::DropLoss> loss_ok;
  bool loss_unknown_ok = false;
  bool worktrees_ok = false;
  friend bool operator==(const MoveDropSource&, const MoveDropSource&) = default;
};
struct MoveDropCheck {
  protocol::MoveId move_id{};
  friend bool operator==(const MoveDropCheck&, const MoveDropCheck&) = default;
};
struct MoveDropAgain {
  protocol::MoveId move_id{};
  std::string runner;
  std::string path;
  friend bool operator==(const MoveDropAgain&, const MoveDropAgain&) = default;
};
struct MoveFolder {
  std::string from;
  protocol::SessionId session_id{};
  std::string conversation;
  std::string to;
  friend bool operator==(const MoveFolder&, const MoveFolder&) = default;
};
struct BusApprove {
  std::string id;
  friend bool operator==(const BusApprove&, const BusApprove&) = default;
};
struct BusDeny {
  std::string id;
  friend bool operator==(const BusDeny&, const BusDeny&) = default;
};
struct BusRevoke {
  std::string id;
  friend bool operator==(const BusRevoke&, const BusRevoke&) = default;
};
struct DepotBackup {
  std::string runner;
  protocol::SessionId session_id{};
  bool allow_over = false;
  protocol::DepotRulesMode rules = protocol::DepotRulesMode::standard;
  std::optional<std::string> tag;
  friend bool operator==(const DepotBackup&, const DepotBackup&) = default;
};
struct DepotTemplate {
  std::string runner;
  protocol::SessionId session_id{};
  friend bool operator==(const DepotTemplate&, const DepotTemplate&) = default;
};
struct DepotList {
  std::optional<DepotListMark> after;
  friend bool operator==(const DepotList&, const DepotList&) = default;
};
struct DepotRestore {
  protocol::DepotId snapshot{};
  std::string runner;
  std::string target;
  bool overwrite = false;
  std::optional<std::string> tag;
  friend bool operator==(const DepotRestore&, const DepotRestore&) = default;
};
struct UserList {
  friend bool operator==(const UserList&, const UserList&) = default;
};
struct UserAdd {
  std::string name;
  UserRole role = UserRole::full;
  std::optional<std::string> password;
  friend bool operator==(const UserAdd&, const UserAdd&) = default;
};
struct UserSetRole {
  std::string name;
  UserRole role = UserRole::full;
  friend bool operator==(const UserSetRole&, const UserSetRole&) = default;
};
struct UserSetPassword {
  std::string name;
  std::string password;
  friend bool operator==(const UserSetPassword&, const UserSetPassword&) = default;
};
struct UserClearPassword {
  std::string name;
  friend bool operator==(const UserClearPassword&, const UserClearPassword&) = default;
};
struct UserRemove {
  std::string name;
  friend bool operator==(const UserRemove&, const UserRemove&) = default;
};
struct DeviceList {
  friend bool operator==(const DeviceList&, const DeviceList&) = default;
};
struct DeviceRevoke {
  std::string id;
  friend bool operator==(const DeviceRevoke&, const DeviceRevoke&) = default;
};
struct SignOut {
  friend bool operator==(const SignOut&, const SignOut&) = default;
};
struct SignOutEverywhere {
  friend bool operator==(const SignOutEverywhere&, const SignOutEverywhere&) = default;
};
struct FailedLoginList {
  friend bool operator==(const FailedLoginList&, const FailedLoginList&) = default;
};
struct AccessAllow {
  std::string req_id;
  std::string user;
  friend bool operator==(const AccessAllow&, const AccessAllow&) = default;
};
struct AccessDeny {
  std::string req_id;
  friend bool operator==(const AccessDeny&, const AccessDeny&) = default;
};
}  // namespace control_hello

using ControlHello = std::variant<
    control_hello::Hello, control_hello::PutWorkspace, control_hello::SetHubExposure, control_hello::SetHubName,
    control_hello::ForgetRunner, control_hello::MoveSession, control_hello::MoveCancel,
    control_hello::MoveDropSource, control_hello::MoveDropCheck, control_hello::MoveDropAgain,
    control_hello::MoveFolder, control_hello::BusApprove, control_hello::BusDeny, control_hello::BusRevoke,
    control_hello::DepotBackup, control_hello::DepotTemplate, control_hello::DepotList,
    control_hello::DepotRestore, control_hello::UserList, control_hello::UserAdd, control_hello::UserSetRole,
    control_hello::UserSetPassword, control_hello::UserClearPassword, control_hello::UserRemove,
    control_hello::DeviceList, control_hello::DeviceRevoke, control_hello::SignOut,
    control_hello::SignOutEverywhere, control_hello::FailedLoginList, control_hello::AccessAllow,
    control_hello::AccessDeny>;

// Reads one control frame's body (one JSON value, white space around it
// allowed). Errors are the reader's texts; the dispatcher does not show them.
Result<ControlHello> read_control_hello(std::string_view text);
// The compact JSON text of an operation ("op" first), as an operator app writes it.
std::string write_control_hello(const ControlHello& h);
// The operation's "op" word.
std::string_view control_op(const ControlHello& h);

}  // namespace brisel::hub

namespace brisel {

template <>
struct wire::Declared<hub::ControlTopic> {
  static constexpr std::string_view name = "ControlTopic";
  static constexpr std::array<std::string_view, 3> texts{"runners", "pending", "views"};
};
template <>
struct wire::Declared<hub::UserRole> {
  static constexpr std::string_view name = "UserRole";
  static constexpr std::array<std::string_view, 2> texts{"full", "view_only"};
};
template <>
struct wire::Declared<hub::DepotListMark> {
  static constexpr std::string_view name = "DepotListMark";
  static constexpr auto members = std::tuple{
      wire::field("stored_ms", &hub::DepotListMark::stored_ms),
      wire::field("id", &hub::DepotListMark::id),
  };
};

#define BRISEL_CONTROL(N, ...)                                   \
  template <>                                                    \
  struct wire::Declared<hub::control_hello::N> {                 \
    using S = hub::control_hello::N;                             \
    static constexpr std::string_view name = #N;                 \
    static constexpr auto members = std::tuple{__VA_ARGS__};     \
  };
BRISEL_CONTROL(Hello, wire::field("topics", &S::topics, wire::defaulted, wire::skip_empty))
BRISEL_CONTROL(PutWorkspace, wire::field("name", &S::name), wire::field("base_version", &S::base_version),
               wire::field("workspace", &S::workspace))
BRISEL_CONTROL(SetHubExposure, wire::field("hub_id", &S::hub_id, wire::defaulted, wire::skip_none),
               wire::field("base_version", &S::base_version),
               wire::field("allow_remote_runners", &S::allow_remote_runners, wire::defaulted, wire::skip_none),
               wire::field("advertise", &S::advertise, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(SetHubName, wire::field("name", &S::name, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(ForgetRunner, wire::field("id", &S::id))
BRISEL_CONTROL(MoveSession, wire::field("from", &S::from), wire::field("session_id", &S::session_id),
               wire::field("to", &S::to), wire::field("folder", &S::folder, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(MoveCancel, wire::field("move_id", &S::move_id))
BRISEL_CONTROL(MoveDropSource, wire::field("move_id", &S::move_id),
               wire::field("synced_ok", &S::synced_ok, wire::defaulted, wire::skip_false),
               wire::field("loss_ok", &S::loss_ok, wire::defaulted, wire::skip_none),
               wire::field("loss_unknown_ok", &S::loss_unknown_ok, wire::defaulted, wire::skip_false),
               wire::field("worktrees_ok", &S::worktrees_ok, wire::defaulted, wire::skip_false))
BRISEL_CONTROL(MoveDropCheck, wire::field("move_id", &S::move_id))
BRISEL_CONTROL(MoveDropAgain, wire::field("move_id", &S::move_id), wire::field("runner", &S::runner),
               wire::field("path", &S::path))
BRISEL_CONTROL(MoveFolder, wire::field("from", &S::from), wire::field("session_id", &S::session_id),
               wire::field("conversation", &S::conversation), wire::field("to", &S::to))
BRISEL_CONTROL(BusApprove, wire::field("id", &S::id))
BRISEL_CONTROL(BusDeny, wire::field("id", &S::id))
BRISEL_CONTROL(BusRevoke, wire::field("id", &S::id))
BRISEL_CONTROL(DepotBackup, wire::field("runner", &S::runner), wire::field("session_id", &S::session_id),
               wire::field("allow_over", &S::allow_over, wire::defaulted, wire::skip_false),
               wire::field("rules", &S::rules, wire::defaults_to(protocol::DepotRulesMode::standard),
                           wire::skip_default),
               wire::field("tag", &S::tag, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(DepotTemplate, wire::field("runner", &S::runner), wire::field("session_id", &S::session_id))
BRISEL_CONTROL(DepotList, wire::field("after", &S::after, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(DepotRestore, wire::field("snapshot", &S::snapshot), wire::field("runner", &S::runner),
               wire::field("target", &S::target),
               wire::field("overwrite", &S::overwrite, wire::defaulted, wire::skip_false),
               wire::field("tag", &S::tag, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(UserList)
BRISEL_CONTROL(UserAdd, wire::field("name", &S::name), wire::field("role", &S::role),
               wire::field("password", &S::password, wire::defaulted, wire::skip_none))
BRISEL_CONTROL(UserSetRole, wire::field("name", &S::name), wire::field("role", &S::role))
BRISEL_CONTROL(UserSetPassword, wire::field("name", &S::name), wire::field("password", &S::password))
BRISEL_CONTROL(UserClearPassword, wire::field("name", &S::name))
BRISEL_CONTROL(UserRemove, wire::field("name", &S::name))
BRISEL_CONTROL(DeviceList)
BRISEL_CONTROL(DeviceRevoke, wire::field("id", &S::id))
BRISEL_CONTROL(SignOut)
BRISEL_CONTROL(SignOutEverywhere)
BRISEL_CONTROL(FailedLoginList)
BRISEL_CONTROL(AccessAllow, wire::field("req_id", &S::req_id), wire::field("user", &S::user))
BRISEL_CONTROL(AccessDeny, wire::field("req_id", &S::req_id))
#undef BRISEL_CONTROL

template <>
struct wire::Declared<hub::ControlHello> {
  static constexpr std::string_view name = "ControlHello";
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 31> tags{
      "hello", "put_workspace", "set_hub_exposure", "set_hub_name", "forget_runner", "move_session",
      "move_cancel", "move_drop_source", "move_drop_check", "move_drop_again", "move_folder", "bus_approve",
      "bus_deny", "bus_revoke", "depot_backup", "depot_template", "depot_list", "depot_restore", "user_list",
      "user_add", "user_set_role", "user_set_password", "user_clear_password", "user_remove", "device_list",
      "device_revoke", "sign_out", "sign_out_everywhere", "failed_login_list", "access_allow", "access_deny"};
};

// Instantiated once, in control_hello.cpp.
template <>
struct wire::Codec<hub::ControlHello> {
  static Status<> read(ValueRef v, hub::ControlHello& out, ReadCtx ctx);
  static void write(Writer& w, const hub::ControlHello& v);
};

}  // namespace brisel
