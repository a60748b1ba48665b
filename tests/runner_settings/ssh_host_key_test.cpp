#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner/pty/program_search.hpp"
#include "runner/state/ssh_host_key.hpp"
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
