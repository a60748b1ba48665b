#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "agent_state/claude/folders.hpp"
#include "agent_state/claude/instances.hpp"
#include "agent_state/claude/key_files.hpp"
#include "agent_state/claude/live.hpp"
#include "agent_state/fake_agents.hpp"
#include "agent_state/fixture_files.hpp"
#include "testkit/testkit.hpp"

namespace brisel::agent_state::claude_state {
namespace {

using testing::FakeAgent;
using testing::write_file;
namespace fs = std::filesystem;

const std::string kSeventeen = R"([1,"","",0,0,"","","","","","",null,0,"",0,"",null])";

TEST(ClaudeInstances, RecordReadingRules) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {R"({"pid":42})", true},
      {R"({"pid":0})", true},
      {R"({"pid":4294967295})", true},
      {R"({"pid":-1})", false},
      {R"({"pid":4294967296})", false},
      {R"({"pid":1.5})", false},
      {R"({"pid":"42"})", false},
      {R"({"sessionId":"x"})", false},
      {R"({"pid":1,"kind":null})", false},
      {R"({"pid":1,"startedAt":null})", false},
      {R"({"pid":1,"waitingFor":null,"pidDomain":7})", true},
      {R"({"pid":1,"other":{"deep":[1,2,{"x":null}]}})", true},
      {R"({"pid":1,"pid":2})", false},
      {R"({"pid":1} x)", false},
      {"\xEF\xBB\xBF{\"pid\":1}", false},
      {R"([7,"abc"])", true},
      {"[]", false},
      {kSeventeen, true},
      {kSeventeen.substr(0, kSeventeen.size() - 1) + ",1]", false},
      {"42", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_instance(c.text).has_value(), c.reads) << c.text;

  auto arr = parse_instance(R"([7,"abc"])");
  EXPECT_EQ(arr->pid, 7u);
  EXPECT_EQ(arr->sessionId, "abc");
  for (const char* v : {R"("123")", "1.5", "true", "18446744073709551615"})
    EXPECT_EQ(parse_instance(std::string(R"({"pid":1,"statusUpdatedAt":)") + v + "}")->statusUpdatedAt, 0) << v;
  EXPECT_EQ(parse_instance(R"({"pid":1,"statusUpdatedAt":-5,"peerProtocol":1})")->statusUpdatedAt, -5);
  ClaudeInstance w = *parse_instance(R"({"pid":1,"status":"WAITING"})");
  EXPECT_TRUE(w.is_waiting());
  w.status = " waiting";
  EXPECT_FALSE(w.is_waiting());
  w.status = "Busy";
  EXPECT_TRUE(w.is_busy());
  EXPECT_FALSE(w.is_idle());
}

TEST(ClaudeInstances, ListingByPidAndNames) {
  testkit::TempDir dir;
  const fs::path s = dir.path() / "sessions";
  EXPECT_TRUE(list_instances(s).empty());
  write_file(s / "a.json", R"({"pid":200})");
  write_file(s / "12.json", R"({"pid":13})");
  write_file(s / "c.json", R"({"pid":30})");
  write_file(s / "d.json", R"({"pid":5,"sessionId":"x"})");
  write_file(s / "e.json", R"({"pid":5,"sessionId":"y"})");
  for (const char* skipped : {".json", "1.JSON", "1.json.tmp", "1"}) write_file(s / skipped, R"({"pid":1})");
  fs::create_directories(s / "folder.json");
  auto list = list_instances(s);
  std::vector<std::uint32_t> pids;
  for (const auto& r : list) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{5, 5, 13, 30, 200}));
  EXPECT_EQ(list[2].path, s / "12.json");
}

TEST(ClaudeRoster, SpareWorkers) {
  testkit::TempDir dir;
  auto spares = [&](const std::string& text) {
    write_file(dir.path() / "daemon/roster.json", text);
    return read_roster_spares(dir.path());
  };
  using Set = std::set<std::string>;
  EXPECT_EQ(read_roster_spares(dir.path()), Set{});
  EXPECT_EQ(spares("{}"), Set{});
  EXPECT_EQ(spares(R"({"workers":{"a":{"dispatch":{"sessionId":"S","source":"spare"},"extra":1},
                      "b":{"dispatch":null},"c":{},"d":{"dispatch":{"sessionId":"","source":"spare"}},
                      "e":{"dispatch":{"sessionId":"T","source":"Spare"}},
                      "f":[{"sessionId":"S","source":"spare"}],"g":{"dispatch":["U","spare"]}}})"),
            (Set{"S", "U"}));
  EXPECT_EQ(spares(R"({"workers":{"a":{"dispatch":{"sessionId":null,"source":"spare"}}}})"), Set{});
  EXPECT_EQ(spares(R"({"workers":{},"workers":{}})"), Set{});
  EXPECT_EQ(spares(R"({"workers":{"a":{"dispatch":{"sessionId":"S","source":"spare"}}}} x)"), Set{});
  EXPECT_EQ(spares("not json"), Set{});
  EXPECT_EQ(spares(R"({"workers":{"a":{"dispatch":{"sessionId":"S","source":"spare"}},
                                  "a":{"dispatch":null}}})"),
            Set{});
}

TEST(ClaudeLive, StartStampsAgree) {
  EXPECT_TRUE(proc_start_matches("123", std::nullopt));
  EXPECT_TRUE(proc_start_matches("12a", std::string("999")));
  EXPECT_FALSE(proc_start_matches("123", std::string("124")));
  EXPECT_TRUE(proc_start_matches("123", std::string("123")));
  EXPECT_TRUE(proc_start_matches("", std::string("123")));
  auto mine = process_start(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(mine);
  EXPECT_EQ(process_start(static_cast<std::uint32_t>(::getpid())), mine);
  EXPECT_TRUE(std::all_of(mine->begin(), mine->end(), [](char c) { return c >= '0' && c <= '9'; }));
  auto domain = pid_domain();
  ASSERT_TRUE(domain);
  EXPECT_TRUE(domain->starts_with("win32:"));
}

// Live instances judged on real processes: the fake agent writes its record
// with its own start stamp, as Claude Code does.
TEST(ClaudeLive, AliveGoneAndReusedWithRealProcesses) {
  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  auto domain = *pid_domain();
  FakeAgent alive("claude", dir.path() / "w1", {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-alive"}});
  FakeAgent reused("claude", dir.path() / "w2",
                   {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-reused"}, {"FAKE_PROC_START", "1"}});
  FakeAgent blank("claude", dir.path() / "w3",
                  {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-blank"}, {"FAKE_PROC_START", "abc"},
                   {"FAKE_PID_DOMAIN", domain}});
  FakeAgent foreign("claude", dir.path() / "w4",
                    {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-foreign"},
                     {"FAKE_PID_DOMAIN", "win32:elsewhere"}});
  std::string upper_domain = domain;
  for (char& ch : upper_domain) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  FakeAgent upper("claude", dir.path() / "w5",
                  {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-upper"}, {"FAKE_PID_DOMAIN", upper_domain}});
  FakeAgent gone("claude", dir.path() / "w6", {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s-gone"}});
  gone.kill_hard();

  auto ids = [](const std::vector<ClaudeInstance>& l) {
    std::vector<std::string> out;
    for (const auto& r : l) out.push_back(r.sessionId);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto li = live_instances(c);
  EXPECT_EQ(ids(li.live), (std::vector<std::string>{"s-alive", "s-blank"}));
  ASSERT_EQ(li.reused.size(), 1u);
  EXPECT_EQ(li.reused[0].instance.sessionId, "s-reused");
  EXPECT_EQ(li.reused[0].recorded, "1");
  EXPECT_EQ(li.reused[0].actual, process_start(static_cast<std::uint32_t>(reused.pid())));
  EXPECT_TRUE(std::is_sorted(li.live.begin(), li.live.end(),
                             [](const ClaudeInstance& a, const ClaudeInstance& b) { return a.pid < b.pid; }));
  EXPECT_EQ(ids(session_roster(c)), ids(li.live));
  EXPECT_EQ(ids(foreign_instances(c)), (std::vector<std::string>{"s-foreign", "s-upper"}));

  // A spare worker of the daemon is hidden from every view.
  write_file(c / "daemon/roster.json", R"({"workers":{"w":{"dispatch":{"sessionId":"s-alive","source":"spare"}}}})");
  EXPECT_EQ(ids(live_instances(c).live), (std::vector<std::string>{"s-blank"}));
  write_file(c / "daemon/roster.json", R"({"workers":{"w":{"dispatch":{"sessionId":"s-foreign","source":"spare"}}}})");
  EXPECT_EQ(ids(foreign_instances(c)), (std::vector<std::string>{"s-upper"}));
}

TEST(ClaudeLive, ForeignRecordsSupersededByNewerLocalOnes) {
  testkit::TempDir dir;
  auto domain = *pid_domain();
  auto rec = [&](int pid, const char* sid, const std::string& dom, int started) {
    write_file(dir.path() / "sessions" / (std::to_string(pid) + ".json"),
               "{\"pid\":" + std::to_string(pid) + ",\"sessionId\":\"" + sid + "\",\"pidDomain\":\"" + dom +
                   "\",\"startedAt\":" + std::to_string(started) + "}");
  };
  rec(1, "S", "win32:far", 100);
  rec(2, "S", domain, 200);
  rec(3, "T", "win32:far", 100);
  rec(4, "T", domain, 100);
  rec(5, "", "win32:far", 100);
  rec(6, "", domain, 900);
  rec(7, "U", "win32:far", 100);
  rec(8, "U", "", 900);
  std::vector<std::uint32_t> pids;
  for (const auto& r : foreign_instances(dir.path())) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{3, 5, 7}));
}

TEST(ClaudeKeys, KeyFileNamesAndTokens) {
  testkit::TempDir dir;
  const fs::path s = dir.path() / "sessions";
  EXPECT_TRUE(std::holds_alternative<key_lookup::Unreadable>(find_key_file(s, 4312)));
  for (const char* n : {"4312.key", "4312.9g.key", "43120.ab.key", "4312.ab.KEY"}) write_file(s / n, "{}");
  EXPECT_TRUE(std::holds_alternative<key_lookup::NoFile>(find_key_file(s, 4312)));
  write_file(s / "4312.9fA0.key", R"({"peerToken":"t1","other":[1]})");
  auto found = find_key_file(s, 4312);
  ASSERT_TRUE(std::holds_alternative<key_lookup::Found>(found));
  EXPECT_EQ(std::get<key_lookup::Found>(found).path, s / "4312.9fA0.key");
  write_file(s / "4312.ff.key", "{}");
  EXPECT_TRUE(std::holds_alternative<key_lookup::Ambiguous>(find_key_file(s, 4312)));

  auto token = [&](const std::string& text) {
    write_file(s / "t.key", text);
    return read_peer_token(s / "t.key");
  };
  EXPECT_EQ(std::get<token_read::Token>(token(R"({"peerToken":" t1 ","x":{}})")).text, " t1 ");
  EXPECT_EQ(std::get<token_read::Token>(token(R"(  ["arr"])")).text, "arr");
  EXPECT_TRUE(std::holds_alternative<token_read::NoToken>(token(R"({"other":1})")));
  EXPECT_TRUE(std::holds_alternative<token_read::NoToken>(token(R"({"peerToken":""})")));
  EXPECT_TRUE(std::holds_alternative<token_read::NoToken>(token(R"({"peerToken":"a"} x)")));
  EXPECT_TRUE(std::holds_alternative<token_read::NoToken>(token(R"({"peerToken":"a","peerToken":"b"})")));
  EXPECT_TRUE(std::holds_alternative<token_read::Unreadable>(token("\xFF")));
  EXPECT_TRUE(std::holds_alternative<token_read::Unreadable>(read_peer_token(s / "missing.key")));

  EXPECT_EQ(rename_lines(std::nullopt, "Demo"), "{\"action\":\"rename\",\"name\":\"Demo\",\"type\":\"control\"}\n");
  EXPECT_EQ(rename_lines(std::string("t\"k"), "a\"b"),
            "{\"token\":\"t\\\"k\",\"type\":\"auth\"}\n{\"action\":\"rename\",\"name\":\"a\\\"b\",\"type\":\"control\"}\n");
}

// The whole road a rename takes: the live record names the socket, the key
// file gives the token, and the lines sent rename the running session.
TEST(ClaudeKeys, RenameALiveSessionOverItsSocket) {
  testkit::TempDir dir;
  const fs::path c = dir.path() / "claude";
  FakeAgent agent("claude", dir.path() / "w", {{"CLAUDE_CONFIG_DIR", c.string()}, {"FAKE_SESSION_ID", "s1"}});
  auto live = session_roster(c);
  ASSERT_EQ(live.size(), 1u);
  const auto& rec = live[0];
  ASSERT_EQ(rec.peerProtocol, 1);
  auto key = find_key_file(sessions_dir(c), rec.pid);
  ASSERT_TRUE(std::holds_alternative<key_lookup::Found>(key));
  auto token = read_peer_token(std::get<key_lookup::Found>(key).path);
  ASSERT_TRUE(std::holds_alternative<token_read::Token>(token));
  std::string lines = rename_lines(std::get<token_read::Token>(token).text, "Renamed");

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, rec.messagingSocketPath.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_TRUE(testkit::wait_until([&] { return session_name(c, session_roster(c), "s1") == "Renamed"; }));
  ::close(fd);
}

}  // namespace
}  // namespace brisel::agent_state::claude_state
