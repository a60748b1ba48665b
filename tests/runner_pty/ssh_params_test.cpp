// SSH starts: parameter checks, the ssh command line, the screen name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runner/pty/spawn_resolve.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::pty;
namespace sr = brisel::runner::pty::spawn_resolve;
using Args = std::vector<std::string>;

namespace {

struct Home {
  brisel::testkit::TempDir dir;
  Home() {
    std::filesystem::create_directories(dir.path() / ".ssh");
    std::ofstream(dir.path() / ".ssh" / "id_ed25519") << "key";
  }
  std::filesystem::path path() const { return dir.path(); }
};

brisel::Result<ResolvedParamStart, SpawnRequestError> start(const std::string& type, const sr::Params& p,
                                                            const Home& home) {
  return sr::resolve_with_params_at(programs::builtin_agents(), type, p, std::nullopt, std::nullopt, "sid", home.path());
}

}  // namespace

TEST(SshParams, CommandLines) {
  Home home;
  auto key = std::filesystem::canonical(home.path() / ".ssh" / "id_ed25519").string();
  const Args keep = {"-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3"};
  auto plus = [](Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string type;
    sr::Params params;
    Args args;
  } cases[] = {
      {"ssh-screen",
       {{"user", "me"}, {"port", "2222"}, {"tunnel1", "L 8080 db 5432"}, {"option1", "Compression=yes"}, {"host", "devbox"}, {"screen", "2"}},
       {"-t", "-l", "me", "-p", "2222", "-L", "localhost:8080:db:5432", "-o", "ExitOnForwardFailure=yes", "-o",
        "ServerAliveInterval=15", "-o", "ServerAliveCountMax=3", "-o", "Compression=yes", "devbox", "tmux", "new", "-A",
        "-s", "brisel-me-devbox-2"}},
      {"ssh", {{"host", "devbox"}}, plus(keep, {"devbox"})},
      {"ssh", {{"host", "::1"}, {"keepalive", "0"}}, {"::1"}},
      {"ssh", {{"host", "h"}, {"keepalive", "3600"}}, {"-o", "ServerAliveInterval=3600", "-o", "ServerAliveCountMax=3", "h"}},
      {"ssh", {{"host", "h"}, {"option1", "ServerAliveCountMax=5"}},
       {"-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=5", "h"}},
      {"ssh",
       {{"host", "h"}, {"tunnel1", "D 1080"}, {"tunnel2", "R 9000 ::1 22"}, {"jump", "admin@bastion 2222"}},
       plus({"-D", "localhost:1080", "-R", "localhost:9000:[::1]:22", "-o", "ExitOnForwardFailure=yes", "-J",
             "admin@bastion:2222"},
            plus(keep, {"h"}))},
      {"ssh", {{"host", "h"}, {"identity", "~/.ssh/id_ed25519"}, {"agent_fwd", "yes"}},
       plus({"-i", key, "-A"}, plus(keep, {"h"}))},
      {"ssh", {{"host", "h"}, {"tunnel8", "L 1 a 2"}}, plus({"-L", "localhost:1:a:2", "-o", "ExitOnForwardFailure=yes"}, plus(keep, {"h"}))},
  };
  for (auto& c : cases) {
    auto r = start(c.type, c.params, home);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->spawn.program, "ssh");
    EXPECT_EQ(r->spawn.args, c.args);
    EXPECT_FALSE(r->spawn.resume_id);
  }
}

TEST(SshParams, TargetParamsAndScreenName) {
  Home home;
  auto r = start("ssh-screen", {{"screen", "2"}, {"host", "devbox"}, {"user", "me"}, {"jump", "admin@bastion 2222"}}, home);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->spawn.args.back(), "brisel-me-devbox-via-admin-bastion-2222-2");
  EXPECT_EQ(r->target, "me@devbox via admin@bastion:2222");
  // Given values in declaration order, with the declared names.
  EXPECT_EQ(r->params, (sr::Params{{"user", "me"}, {"jump", "admin@bastion 2222"}, {"host", "devbox"}, {"screen", "2"}}));
  EXPECT_EQ(r->agent_session_id, "sid");

  auto v6 = start("ssh", {{"host", "fe80::1"}, {"port", "22"}}, home);
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->target, "[fe80::1]:22");

  auto plus5 = start("ssh-screen", {{"host", "h"}, {"screen", "+5"}}, home);
  ASSERT_TRUE(plus5.ok());
  EXPECT_EQ(plus5->spawn.args.back(), "brisel-h-+5");

  std::string long_host(45, 'a');
  auto cut = start("ssh-screen", {{"host", long_host}, {"jump", "j"}}, home);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut->spawn.args.back(), "brisel-" + std::string(40, 'a') + "-via-j-1");

  EXPECT_EQ(sr::screen_slug("--a..b@c--"), "a-b-c");
  EXPECT_EQ(sr::screen_slug("a--b"), "a--b");
}

TEST(SshParams, Refusals) {
  Home home;
  struct Case {
    sr::Params params;
    std::string text;
    std::optional<std::string> field;
  } cases[] = {
      {{}, "missing required parameter: 'host'", "host"},
      {{{"host", ""}}, "missing required parameter: 'host'", "host"},
      {{{"host", "h"}, {"bogus", "1"}}, "unknown parameter: 'bogus'", "bogus"},
      // Nothing a target says can become an ssh option or reach a shell.
      {{{"host", "-oProxyCommand=x"}}, "invalid host '-oProxyCommand=x': must not start with '-'", "host"},
      {{{"host", "h;rm -rf /"}}, "invalid host 'h;rm -rf /': allowed characters are letters, digits and . _ - :", "host"},
      {{{"host", "$(id)"}}, "invalid host '$(id)': allowed characters are letters, digits and . _ - :", "host"},
      {{{"host", "a@b"}}, "invalid host 'a@b': must not contain '@'", "host"},
      {{{"host", "[::1]"}}, "invalid host '[::1]': allowed characters are letters, digits and . _ - :", "host"},
      {{{"host", "name:22"}}, "invalid host 'name:22': a host with ':' must be an IPv6 address", "host"},
      {{{"host", std::string(256, 'a')}}, "invalid host '" + std::string(256, 'a') + "': too long", "host"},
      {{{"host", "h"}, {"user", "-l"}}, "invalid user '-l': must not start with '-'", "user"},
      {{{"host", "h"}, {"port", "0"}}, "invalid port '0': must be 1..=65535", "port"},
      {{{"host", "h"}, {"port", "022"}}, "invalid port '022': must be 1..=65535", "port"},
      {{{"host", "h"}, {"port", "+22"}}, "invalid port '+22': must be 1..=65535", "port"},
      {{{"host", "h"}, {"port", "65536"}}, "invalid port '65536': must be 1..=65535", "port"},
      {{{"host", "h"}, {"keepalive", "00"}}, "invalid keepalive '00': must be 0 (off) or 1..=3600 seconds", "keepalive"},
      {{{"host", "h"}, {"keepalive", "3601"}}, "invalid keepalive '3601': must be 0 (off) or 1..=3600 seconds", "keepalive"},
      {{{"host", "h"}, {"agent_fwd", "no"}}, "invalid agent_forward 'no': the only value is 'yes'", "agent_forward"},
      {{{"host", "h"}, {"option1", "compression=yes"}}, "invalid ssh_option 'compression=yes': not an option a connection may set", "ssh_option"},
      {{{"host", "h"}, {"option1", "ProxyCommand=sh"}}, "invalid ssh_option 'ProxyCommand=sh': not an option a connection may set", "ssh_option"},
      {{{"host", "h"}, {"option2", "StrictHostKeyChecking=no"}}, "invalid ssh_option 'StrictHostKeyChecking=no': value out of range for this option", "ssh_option"},
      {{{"host", "h"}, {"option1", "Compression"}}, "invalid ssh_option 'Compression': expected Key=Value", "ssh_option"},
      {{{"host", "h"}, {"option1", "ConnectTimeout=5"}, {"option3", "ConnectTimeout=9"}},
       "invalid ssh_option 'ConnectTimeout=9': sets an option another parameter already sets", "ssh_option"},
      {{{"host", "h"}, {"tunnel3", "R 8080"}}, "invalid tunnel 'R 8080': a remote forward binds only to localhost", "tunnel"},
      {{{"host", "h"}, {"tunnel1", "R 0.0.0.0 8080 db 5432"}}, "invalid tunnel 'R 0.0.0.0 8080 db 5432': a remote forward binds only to localhost", "tunnel"},
      {{{"host", "h"}, {"tunnel1", "L 8080  db 5432"}}, "invalid tunnel 'L 8080  db 5432': expected 'L|R <port> <host> <hostport>' or 'D <port>'", "tunnel"},
      {{{"host", "h"}, {"tunnel1", "l 8080 db 5432"}}, "invalid tunnel 'l 8080 db 5432': expected 'L|R <port> <host> <hostport>' or 'D <port>'", "tunnel"},
      {{{"host", "h"}, {"tunnel1", "L 0 db 5432"}}, "invalid tunnel 'L 0 db 5432': ports are 1..=65535", "tunnel"},
      {{{"host", "h"}, {"jump", "bastion 0"}}, "invalid jump 'bastion 0': the port is 1..=65535", "jump"},
      {{{"host", "h"}, {"jump", "-J x"}}, "invalid jump '-J x': the port is 1..=65535", "jump"},
      {{{"host", "h"}, {"identity", "~/.ssh"}}, "invalid identity '~/.ssh': must be an existing file under ~/.ssh", "identity"},
      {{{"host", "h"}, {"identity", "/etc/passwd"}}, "invalid identity '/etc/passwd': must be an existing file under ~/.ssh", "identity"},
      {{{"host", "h"}, {"identity", "~/.ssh/../x"}}, "invalid identity '~/.ssh/../x': must not contain '..'", "identity"},
      {{{"host", "h"}, {"identity", "id_rsa"}}, "invalid identity 'id_rsa': must start with ~/.ssh/ or be an absolute path", "identity"},
      {{{"host", "h"}, {"identity", "~/.ssh/$HOME"}}, "invalid identity '~/.ssh/$HOME': must not contain '%' or '$'", "identity"},
      {{{"host", "h"}, {"identity", "-i"}}, "invalid identity '-i': must not start with '-'", "identity"},
  };
  for (auto& c : cases) {
    auto r = start("ssh", c.params, home);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(r.error().param_field(), c.field) << c.text;
  }
  EXPECT_TRUE(start("ssh", {{"host", std::string(255, 'a')}}, home).ok());
  EXPECT_TRUE(start("ssh", {{"host", "h"}, {"port", "65535"}}, home).ok());

  auto screen = start("ssh-screen", {{"host", "h"}, {"screen", "05"}}, home);
  EXPECT_EQ(screen.error().text(), "invalid screen '05': must be a number 1..99");
  EXPECT_EQ(start("ssh-screen", {{"host", "h"}, {"screen", "100"}}, home).error().text(),
            "invalid screen '100': must be a number 1..99");

  // A type without parameters: no field.
  auto none = sr::resolve_with_params_at(programs::builtin_agents(), "bash", {}, std::nullopt, std::nullopt, "s", home.path());
  EXPECT_EQ(none.error().text(), "session_type 'bash' takes no parameters");
  EXPECT_FALSE(none.error().param_field());
  auto no_home = sr::resolve_with_params_at(programs::builtin_agents(), "ssh", {{"host", "h"}, {"identity", "~/.ssh/k"}},
                                            std::nullopt, std::nullopt, "s", std::nullopt);
  EXPECT_EQ(no_home.error().text(), "invalid identity '~/.ssh/k': this runner has no home directory");
}

TEST(SshParams, ScreenNumber) {
  auto types = programs::builtin_agents();
  const SessionType* screen = &types[3];
  const SessionType* plain = &types[2];
  using K = sr::ScreenNumber::Kind;
  EXPECT_EQ(sr::screen_number(nullptr, std::nullopt).kind, K::Unknown);
  EXPECT_EQ(sr::screen_number(plain, sr::Params{{"host", "h"}}).kind, K::NoScreen);
  EXPECT_EQ(sr::screen_number(screen, std::nullopt), (sr::ScreenNumber{K::Screen, 1}));
  EXPECT_EQ(sr::screen_number(screen, sr::Params{{"screen", "+5"}}), (sr::ScreenNumber{K::Screen, 5}));
  EXPECT_EQ(sr::screen_number(screen, sr::Params{{"screen", ""}}).kind, K::Unknown);
  EXPECT_EQ(sr::screen_number(screen, sr::Params{{"nope", "1"}}).kind, K::Unknown);
  EXPECT_EQ(sr::screen_number(&types[0], sr::Params{}).kind, K::Unknown);
}
