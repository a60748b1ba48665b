#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner/pty/program_search.hpp"
#include "runner/state/ssh_host_key.hpp"
#include "runner_settings/runner_rig.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner::ssh_host_key;

namespace {

std::string warning_block(const std::string& fingerprint, const std::string& host) {
  return "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
         "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
         "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
         "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
         "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\r\n"
         "It is also possible that a host key has just been changed.\r\n"
         "The fingerprint for the ED25519 key sent by the remote host is\r\n" +
         fingerprint +
         ".\r\n"
         "Please contact your system administrator.\r\n"
         "Host key for " +
         host +
         " has changed and you have requested strict checking.\r\n"
         "Host key verification failed.\r\n";
}

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(SshHostKey, RecognisesTheWarning) {
  const std::string fp = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";
  auto p = host_key_problem("old prompt\r\n" + warning_block(fp, "example.org"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->fingerprint, fp);
  EXPECT_EQ(p->host, "example.org");
  auto port = host_key_problem(warning_block(fp, "[example.org]:2222"));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->host, "[example.org]:2222");
  auto md5 = host_key_problem(warning_block("MD5:3b:1c:9a:00:11:22:33:44:55:66:77:88:99:aa:bb:cc", "h"));
  ASSERT_TRUE(md5);
  EXPECT_EQ(md5->fingerprint, "MD5:3b:1c:9a:00:11:22:33:44:55:66:77:88:99:aa:bb:cc");
  // The last of two warnings counts.
  auto two = host_key_problem(warning_block("SHA256:AAAAAAAAAAAAAAAAAAAAAAAA", "first") + warning_block(fp, "second"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->host, "second");

  EXPECT_FALSE(host_key_problem(warning_block(fp, "example.org") + "password: "));
  EXPECT_FALSE(host_key_problem(warning_block("SHA256:short", "example.org")));
  EXPECT_FALSE(host_key_problem(warning_block(fp, std::string(301, 'h'))));

  EXPECT_TRUE(is_ssh_program("ssh", true));
  EXPECT_TRUE(is_ssh_program("C:\\Windows\\System32\\OpenSSH\\SSH.EXE", true));
  EXPECT_TRUE(is_ssh_program("/usr/bin/ssh", true));
  EXPECT_FALSE(is_ssh_program("ssh-keygen", true));
  EXPECT_FALSE(is_ssh_program("sshd.exe", true));
  EXPECT_FALSE(is_ssh_program("..", true));
  EXPECT_FALSE(is_ssh_program("ssh", false));
}

// The old key leaves the user's known_hosts; the next look finds nothing to
// remove; a warning about another host, or a new key already known, removes
// nothing. ssh -G and ssh-keygen run for real; no server is needed.
TEST(SshHostKey, ForgetsTheOldKey) {
  if (!brisel::runner::pty::search_path_for_program("ssh", brisel::runner::pty::current_path()) ||
      !brisel::runner::pty::search_path_for_program("ssh-keygen", brisel::runner::pty::current_path()))
    GTEST_SKIP() << "no ssh client on this machine";
  testkit::TempHome home;
  testkit::TempDir dir;
  auto d = dir.path().string();
  run("ssh-keygen -q -t ed25519 -N '' -C old -f " + d + "/old");
  run("ssh-keygen -q -t ed25519 -N '' -C new -f " + d + "/new");
  auto new_fp = run("ssh-keygen -l -E sha256 -f " + d + "/new.pub");
  new_fp = new_fp.substr(new_fp.find(' ') + 1);
  new_fp = new_fp.substr(0, new_fp.find(' '));
  ASSERT_EQ(new_fp.rfind("SHA256:", 0), 0u) << new_fp;
  auto known = dir.path() / "known hosts";  // a space in the name: split over two words by ssh -G
  {
    std::ofstream out(known);
    out << "example.org " << read(dir.path() / "old.pub") << "other.org " << read(dir.path() / "old.pub");
  }
  std::vector<std::string> args = {"-o", "UserKnownHostsFile=\"" + known.string() + "\"", "-o",
                                   "GlobalKnownHostsFile=/dev/null", "example.org"};
  auto path = brisel::runner::pty::current_path();

  auto other = forget_old_key("ssh", args, path, HostKeyChanged{new_fp, "jump.org"});
  ASSERT_TRUE(std::holds_alternative<Refusal>(other));
  EXPECT_EQ(std::get<Refusal>(other).code, "host_key_other_host");
  EXPECT_EQ(std::get<Refusal>(other).message,
            "the warning was about jump.org, but this connection checks the key of example.org; nothing was removed");

  auto out = forget_old_key("ssh", args, path, HostKeyChanged{new_fp, "example.org"});
  ASSERT_TRUE(std::holds_alternative<ForgetOutcome>(out)) << std::get<Refusal>(out).message;
  auto* removed = std::get_if<Removed>(&std::get<ForgetOutcome>(out));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->files, std::vector<std::string>{known.string()});
  auto left = read(known);
  EXPECT_EQ(left.find("example.org"), std::string::npos) << left;
  EXPECT_NE(left.find("other.org"), std::string::npos);

  auto again = forget_old_key("ssh", args, path, HostKeyChanged{new_fp, "example.org"});
  ASSERT_TRUE(std::holds_alternative<ForgetOutcome>(again));
  EXPECT_TRUE(std::holds_alternative<NothingToRemove>(std::get<ForgetOutcome>(again)));

  {
    std::ofstream out(known, std::ios::app);
    out << "example.org " << read(dir.path() / "new.pub");
  }
  auto accepted = forget_old_key("ssh", args, path, HostKeyChanged{new_fp, "example.org"});
  ASSERT_TRUE(std::holds_alternative<ForgetOutcome>(accepted));
  EXPECT_TRUE(std::holds_alternative<AlreadyKnown>(std::get<ForgetOutcome>(accepted)));

  auto missing = forget_old_key("no-such-ssh", args, path, HostKeyChanged{new_fp, "example.org"});
  ASSERT_TRUE(std::holds_alternative<Refusal>(missing));
  EXPECT_EQ(std::get<Refusal>(missing).code, "ssh_missing");
  EXPECT_EQ(std::get<Refusal>(missing).message, "no-such-ssh was not found");
}

namespace {

using brisel::runner::requests::testing::RunnerRig;
namespace rlink = brisel::runner::link;

// A private sshd on a loopback port, run as "nobody" so that it needs no
// system folder of its own; its host key is made by the test.
struct LoopbackSshd {
  std::filesystem::path dir;
  std::uint16_t port = 0;
  pid_t pid = -1;
  std::string key_line;  // "ssh-ed25519 AAAA..." of its host key

  explicit LoopbackSshd(const std::filesystem::path& d) : dir(d) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                          std::filesystem::perms::others_exec);
    auto key = dir / "host_key";
    run("ssh-keygen -q -t ed25519 -N '' -C host -f '" + key.string() + "'");
    key_line = read(dir / "host_key.pub");
    key_line = key_line.substr(0, key_line.rfind(' '));
    struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::chown(key.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)) != 0) return;
    port = free_port();
    std::ofstream(dir / "sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << key.string()
                                      << "\nPidFile none\nUsePAM no\nStrictModes no\nAuthorizedKeysFile none\n";
    pid = ::fork();
    if (pid == 0) {
      std::string cfg = (dir / "sshd_config").string();
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/sbin/sshd",
              "-D", "-e", "-f", cfg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~LoopbackSshd() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  bool listening() const {
    return port != 0 && brisel::testkit::wait_until([&] {
             int fd = ::socket(AF_INET, SOCK_STREAM, 0);
             sockaddr_in a{};
             a.sin_family = AF_INET;
             a.sin_port = htons(port);
             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             ::close(fd);
             return ok;
           });
  }
  static std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
};

}  // namespace

// A server whose key changed: the connection ends on the warning, which the
// session keeps; forgetting the old key takes it out of known_hosts and the
// session connects again under its id, past the key check this time.
TEST(SshHostKey, ChangedKeyIsRefusedAndForgettingItLetsTheNextConnectionThrough) {
  if (!std::filesystem::exists("/usr/sbin/sshd") || !std::filesystem::exists("/usr/bin/setpriv") ||
      !brisel::runner::pty::search_path_for_program("ssh", brisel::runner::pty::current_path()))
    GTEST_SKIP() << "no sshd or ssh client on this machine";
  testkit::TempHome home;
  testkit::TempDir dir;
  LoopbackSshd server(dir.path());
  ASSERT_TRUE(server.listening()) << "sshd did not come up";
  auto known = dir.path() / "known_hosts";
  auto name = "[127.0.0.1]:" + std::to_string(server.port);
  run("ssh-keygen -q -t ed25519 -N '' -C old -f '" + (dir.path() / "old").string() + "'");
  std::ofstream(known) << name << " " << read(dir.path() / "old.pub");

  brisel::runner::pty::SessionType ssh;
  ssh.id = "lab";
  ssh.label = "Lab";
  ssh.program = "ssh";
  ssh.args = {"-F", "/dev/null", "-o", "UserKnownHostsFile=" + known.string(), "-o", "GlobalKnownHostsFile=/dev/null",
              "-o", "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes", "-o", "IdentityFile=none",
              "-o", "IdentitiesOnly=yes"};
  ssh.params = {{"host", brisel::runner::pty::ParamKind::Host, true},
                {"port", brisel::runner::pty::ParamKind::Port, false}};
  auto pool = std::make_shared<runtime::BlockingPool>(2);
  RunnerRig r(pool, {ssh}, [](brisel::runner::RunnerConfig& c) { c.clock = nullptr; });
  auto hub = r.connect();
  auto f = r.ask(*hub, rlink::testing::req_json("spawn_with_params", 1,
                                               ",\"session_type\":\"lab\",\"params\":[[\"host\",\"127.0.0.1\"],[\"port\",\"" +
                                                   std::to_string(server.port) + "\"]]"),
                 1);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->name, "spawned") << f->json;
  auto id = *rlink::member_of(f->json, "session_id");
  auto first = r.live->find(id);
  ASSERT_TRUE(first);
  // The warning is read from the screen once the program's output has ended.
  ASSERT_TRUE(testkit::wait_until([&] { return first->exited() && first->handle().host_key_problem(); }))
      << "the warning was not recognised";
  auto problem = first->handle().host_key_problem();
  EXPECT_EQ(problem->host, name);
  auto server_fp = run("ssh-keygen -l -E sha256 -f '" + (dir.path() / "host_key.pub").string() + "'");
  EXPECT_NE(server_fp.find(problem->fingerprint), std::string::npos) << server_fp;

  auto again = r.ask(*hub, rlink::testing::req_json("forget_host_key", 2, ",\"session_id\":\"" + id + "\""), 2);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->name, "spawned") << again->json;
  EXPECT_EQ(rlink::member_of(again->json, "session_id"), id);
  auto second = r.live->find(id);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  // Past the key check: the server's key is now the known one, and the
  // connection ends at the login, not at the key.
  ASSERT_TRUE(testkit::wait_until([&] { return second->exited() && read(known).find(server.key_line) != std::string::npos; }));
  EXPECT_FALSE(second->handle().host_key_problem());
  auto now_known = read(known);
  EXPECT_EQ(now_known.find(read(dir.path() / "old.pub").substr(0, 40)), std::string::npos) << now_known;
  EXPECT_NE(now_known.find(server.key_line), std::string::npos) << now_known;
  r.shut_down();
}
