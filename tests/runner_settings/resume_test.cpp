#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "agent_state/claude/live.hpp"
#include "agent_state/claude/transcript_index.hpp"
#include "config_common/paths.hpp"
#include "platform/proc_info.hpp"
#include "runner/requests/grab.hpp"
#include "runner/requests/resume_checks.hpp"
#include "runner/requests/session_edits.hpp"
#include "runner/requests/uploads.hpp"
#include "runner_settings/runner_rig.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::runner::link;
using namespace brisel::runner::link::testing;
using brisel::runner::requests::testing::RunnerRig;
using brisel::runner::requests::testing::bash_type;

namespace {

constexpr std::string_view kOwned =
    "that session is already open on this runner — switch to it instead of resuming, or fork a copy (resuming "
    "twice would put two agents on one transcript)";

// A fake agent: a new conversation ends at once (so the session is kept),
// a resumed or forked one stays until it is ended.
pty::SessionType fake_agent(const std::filesystem::path& dir) {
  auto script = dir / "agent.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  --session-id) echo \"started $2\"; exit 0 ;;\n"
           "  --resume) echo \"resumed $2\"; exec sleep 600 ;;\n"
           "  --fork) echo \"forked $2 as $3\"; exec sleep 600 ;;\n"
           "esac\n";
  }
  ::chmod(script.c_str(), 0755);
  pty::SessionType t;
  t.id = "agent";
  t.label = "Agent";
  t.program = script.string();
  t.args = {"--session-id", "{session_id}"};
  t.resume_args = std::vector<std::string>{"--resume", "{prior_session_id}"};
  t.fork_args = std::vector<std::string>{"--fork", "{prior_session_id}", "{session_id}"};
  return t;
}

struct Kept {
  std::string id;
  std::string conversation;
};

// A session of the fake agent whose program has ended.
Kept kept_session(RunnerRig& r, HubDriver& hub, const std::filesystem::path& cwd) {
  auto f = r.ask(hub, req_json("spawn", 1, ",\"session_type\":\"agent\",\"cwd\":\"" + cwd.string() + "\""), 1);
  EXPECT_TRUE(f && f->name == "spawned") << (f ? f->json : "no reply");
  if (!f || f->name != "spawned") return {};
  auto id = *member_of(f->json, "session_id");
  auto live = r.live->find(id);
  EXPECT_TRUE(testkit::wait_until([&] { return live->exited(); }));
  return {id, live->stored().origin.prior.value_or(std::string())};
}

std::string sid(const std::string& id) { return ",\"session_id\":\"" + id + "\""; }

// Sessions here end on the real clock: stops and kills wait for programs.
void real_clock(RunnerConfig& c) { c.clock = nullptr; }

}  // namespace

// Several clients resume one kept session at once: it comes back once,
// under its own id, taking its conversation up; the others are refused with
// the texts of the mark or of the conversation already open.
TEST(Resume, StormResumesAKeptSessionExactlyOnce) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {fake_agent(dir.path())}, real_clock);
  std::vector<std::unique_ptr<HubDriver>> hubs;
  for (int i = 0; i < 4; ++i) hubs.push_back(r.connect());
  auto kept = kept_session(r, *hubs[0], dir.path());
  ASSERT_FALSE(kept.id.empty());
  ASSERT_FALSE(kept.conversation.empty());
  auto before = r.live->find(kept.id);

  for (int i = 0; i < 4; ++i) r(hubs[i]->request(req_json("resume_session", 10 + i, sid(kept.id))));
  int spawned = 0;
  for (int i = 0; i < 4; ++i) {
    auto f = r(hubs[i]->reply(10 + i));
    ASSERT_TRUE(f);
    if (f->name == "spawned") {
      ++spawned;
      EXPECT_EQ(member_of(f->json, "session_id"), kept.id);
      continue;
    }
    ASSERT_EQ(f->name, "error") << f->json;
    auto msg = member_of(f->json, "message");
    bool marked = msg == "that session is being restarted" && member_of(f->json, "code") == "being_restarted";
    bool open = msg == kOwned && !member_of(f->json, "code");
    EXPECT_TRUE(marked || open) << f->json;
  }
  EXPECT_EQ(spawned, 1);
  auto now = r.live->find(kept.id);
  ASSERT_TRUE(now);
  EXPECT_NE(now, before);
  EXPECT_FALSE(now->exited());
  EXPECT_EQ(now->stored().origin.prior, kept.conversation);
  EXPECT_EQ(r.state.sessions->size(), 1u);

  // The same conversation cannot be taken up as a second session, but a
  // copy of it can.
  auto again = r.ask(*hubs[1], req_json("resume", 20, ",\"session_type\":\"agent\",\"prior_session_id\":\"" +
                                                           kept.conversation + "\",\"cwd\":\"" + dir.path().string() + "\""),
                     20);
  ASSERT_TRUE(again);
  EXPECT_EQ(member_of(again->json, "message"), kOwned);
  auto fork = r.ask(*hubs[1], req_json("fork", 21, ",\"session_type\":\"agent\",\"prior_session_id\":\"" +
                                                        kept.conversation + "\",\"cwd\":\"" + dir.path().string() + "\""),
                    21);
  ASSERT_TRUE(fork);
  ASSERT_EQ(fork->name, "spawned") << fork->json;
  EXPECT_NE(member_of(fork->json, "session_id"), kept.id);
  EXPECT_EQ(r.state.sessions->size(), 2u);
  r.shut_down();
}

// A restart ends the program and starts it again in the session's place,
// under its id; an unknown id is refused with its code.
TEST(Resume, RestartKeepsTheSessionId) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {fake_agent(dir.path())}, real_clock);
  auto hub = r.connect();
  auto kept = kept_session(r, *hub, dir.path());
  ASSERT_TRUE(r.ask(*hub, req_json("resume_session", 2, sid(kept.id)), 2));
  auto running = r.live->find(kept.id);
  ASSERT_FALSE(running->exited());

  auto f = r.ask(*hub, req_json("restart", 3, sid(kept.id)), 3);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->name, "spawned") << f->json;
  EXPECT_EQ(member_of(f->json, "session_id"), kept.id);
  auto after = r.live->find(kept.id);
  EXPECT_NE(after, running);
  EXPECT_TRUE(running->exited());
  EXPECT_FALSE(after->exited());
  EXPECT_EQ(after->stored().origin.prior, kept.conversation);
  EXPECT_EQ(r.state.sessions->size(), 1u);

  auto unknown = r.ask(*hub, req_json("restart", 4, sid("01900000-0000-7000-8000-000000000001")), 4);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(member_of(unknown->json, "message"), "unknown session");
  EXPECT_EQ(member_of(unknown->json, "code"), "session_gone");
  auto put_off = r.ask(*hub, req_json("put_off_restart", 5, sid("01900000-0000-7000-8000-000000000001")), 5);
  ASSERT_TRUE(put_off);
  EXPECT_EQ(member_of(put_off->json, "message"), "unknown session");
  EXPECT_FALSE(member_of(put_off->json, "code"));
  r.shut_down();
}

// A conversation whose transcript is gone comes back as a fresh one, with
// the line that says so; the session keeps its id.
TEST(Resume, MissingTranscriptStartsFresh) {
  testkit::TempHome home;
  testkit::TempDir dir;
  testkit::LogCapture logs;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {fake_agent(dir.path())}, [&](RunnerConfig& c) {
    real_clock(c);
    c.claude_dir = dir.path();
    c.conversation_check = [](const std::optional<std::filesystem::path>&, const std::string&) { return false; };
  });
  auto hub = r.connect();
  auto kept = kept_session(r, *hub, dir.path());
  auto f = r.ask(*hub, req_json("resume_session", 2, sid(kept.id)), 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->name, "spawned") << f->json;
  EXPECT_EQ(logs.count("no transcript for this session id: starting a fresh conversation instead of resuming"), 1u);
  auto fresh = r.live->find(kept.id);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->stored().origin.prior.value_or(kept.conversation), kept.conversation);
  r.shut_down();
}

// The refusal kept for a conflict: a note only for another environment's record.
TEST(Resume, ConflictRefusalCarriesItsNote) {
  using namespace brisel::runner::requests;
  auto owned = conflict_refusal(conflict::Owned{});
  EXPECT_EQ(owned.message, kOwned);
  EXPECT_FALSE(owned.note);
  EXPECT_FALSE(conflict_refusal(conflict::Running{42}).note);
  EXPECT_EQ(session_conflict_message(conflict::Running{42}),
            "that session is already running as pid 42 — fork a copy, or stop it first (resuming it now would put "
            "two agents on one conversation)");
  EXPECT_EQ(session_conflict_message(conflict::External{7, " work "}),
            "that session is already running outside Brisel (\"work\") as pid 7 — fork a copy, or close it there "
            "first (resuming it now would put two agents on one transcript)");
  auto elsewhere = conflict_refusal(conflict::Elsewhere{"linux:box", "", "/c/sessions/9.json"});
  ASSERT_TRUE(elsewhere.note);
  EXPECT_EQ(*elsewhere.note,
            "environment: linux:box; record: /c/sessions/9.json — if nothing runs there any more, that file is a "
            "leftover of a process that died");
  EXPECT_EQ(describe_resume_conflict(conflict::Elsewhere{"linux:box", "", "/c/sessions/9.json"}),
            elsewhere.message + " (" + *elsewhere.note + ")");
}

// The requests that change a live session: a name the runner owns is
// cleaned and set, one the agent owns is refused; thresholds and quotes
// travel over plug-in links this runner does not keep.
TEST(SessionEdits, RenameThresholdAndQuote) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {requests::testing::bash_type(), fake_agent(dir.path())}, real_clock);
  auto hub = r.connect();
  auto f = r.ask(*hub, req_json("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + dir.path().string() + "\""), 1);
  ASSERT_TRUE(f && f->name == "spawned");
  auto bash = *member_of(f->json, "session_id");
  auto agent = kept_session(r, *hub, dir.path());

  // Cut to 200 characters first, then trimmed, then without control characters.
  auto renamed = r.ask(*hub, req_json("rename_session", 2, sid(bash) + ",\"name\":\"\\u0001 " + std::string(250, 'n') + "\""), 2);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "ok") << renamed->json;
  EXPECT_TRUE(testkit::wait_until([&] { return r.live->find(bash)->handle().name() == " " + std::string(198, 'n'); }));
  EXPECT_EQ(requests::clean_session_name("  word\t"), "word");

  struct Case {
    std::string request;
    std::string message;
    std::optional<std::string> code;
  };
  const std::string nobody = "01900000-0000-7000-8000-000000000001";
  const std::vector<Case> cases = {
      {req_json("rename_session", 10, sid(nobody) + ",\"name\":\"x\""), "no such session", std::nullopt},
      {req_json("rename_session", 11, sid(agent.id) + ",\"name\":\"x\""), "this session's name belongs to its agent",
       std::nullopt},
      {req_json("set_compact_at", 12, sid(bash) + ",\"percent\":100"), "a threshold is 0 to 99 percent, not 100",
       std::nullopt},
      {req_json("set_compact_at", 13, sid(bash) + ",\"percent\":99"), "the session has no link to its plugin",
       std::nullopt},
      {req_json("quote_insert", 14, sid(nobody) + ",\"text\":\"q\",\"source\":\"s\""), "unknown session",
       std::string("session_gone")},
  };
  for (const auto& c : cases) {
    auto id = std::stoull(*member_of(c.request, "id"));
    auto got = r.ask(*hub, c.request, id);
    ASSERT_TRUE(got) << c.request;
    EXPECT_EQ(member_of(got->json, "message"), c.message) << c.request;
    EXPECT_EQ(member_of(got->json, "code"), c.code) << c.request;
  }
  auto quote = r.ask(*hub, req_json("quote_insert", 20, sid(bash) + ",\"text\":\"q\",\"source\":\"s\""), 20);
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->name, "quote_inserted");
  EXPECT_NE(quote->json.find("\"kind\":\"not_taken\""), std::string::npos) << quote->json;
  r.shut_down();
}

namespace {

std::string chunk_frame(const Uuid& upload, std::uint64_t n, const std::string& bytes) {
  std::string f(1, '\x05');
  f.append(reinterpret_cast<const char*>(upload.data()), upload.size());
  for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
  return f + bytes;
}

}  // namespace

// A file handed to a session: opened, filled in order, closed with its path
// in the session's transfer folder; a chunk out of order drops the upload
// and its file.
TEST(Uploads, BeginChunksEndAndABadChunk) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {requests::testing::bash_type()}, real_clock);
  auto hub = r.connect();
  auto f = r.ask(*hub, req_json("spawn", 1, ",\"session_type\":\"bash\",\"cwd\":\"" + dir.path().string() + "\""), 1);
  ASSERT_TRUE(f && f->name == "spawned");
  auto bash = *member_of(f->json, "session_id");

  auto begin = [&](std::uint64_t id, const std::string& name) -> std::optional<Uuid> {
    auto ready = r.ask(*hub, req_json("upload_begin", id, sid(bash) + ",\"filename\":\"" + name + "\",\"total_len\":10"), id);
    EXPECT_TRUE(ready && ready->name == "upload_ready") << (ready ? ready->json : "no reply");
    if (!ready || ready->name != "upload_ready") return std::nullopt;
    return parse_uuid(*member_of(ready->json, "upload_id"));
  };
  auto up = begin(2, "../shot: 1.png");
  ASSERT_TRUE(up);
  r(hub->raw(chunk_frame(*up, 0, "hello ")));
  r(hub->raw(chunk_frame(*up, 1, "world")));
  auto done = r.ask(*hub, req_json("upload_end", 3, ",\"upload_id\":\"" + uuid_text(*up) + "\""), 3);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->name, "upload_done") << done->json;
  std::filesystem::path path = *member_of(done->json, "path");
  EXPECT_EQ(path.parent_path().filename(), "session-" + bash);
  EXPECT_TRUE(path.filename().string().ends_with("-shot 1.png")) << path;
  EXPECT_EQ(requests::testing::read_text(path), "hello world");

  auto bad = begin(4, "x.txt");
  ASSERT_TRUE(bad);
  r(hub->raw(chunk_frame(*bad, 1, "late")));
  auto refused = r(hub->reply(0));
  ASSERT_TRUE(refused);
  EXPECT_EQ(member_of(refused->json, "message"), "upload out of order (expected 0, got 1)");
  auto gone = r.ask(*hub, req_json("upload_end", 5, ",\"upload_id\":\"" + uuid_text(*bad) + "\""), 5);
  ASSERT_TRUE(gone);
  EXPECT_EQ(member_of(gone->json, "message"), "no such upload");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  auto too_big = r.ask(*hub, req_json("upload_begin", 6, sid(bash) + ",\"filename\":\"a\",\"total_len\":5242881"), 6);
  ASSERT_TRUE(too_big);
  EXPECT_EQ(member_of(too_big->json, "message"), "file is too large (5242881 B > 5242880 B limit)");

  // A connection holds at most 16 open uploads; ending one frees a place.
  std::vector<Uuid> open;
  for (std::uint64_t id = 10; id < 26; ++id)
    if (auto u = begin(id, "f" + std::to_string(id))) open.push_back(*u);
  ASSERT_EQ(open.size(), 16u);
  auto seventeenth = r.ask(*hub, req_json("upload_begin", 30, sid(bash) + ",\"filename\":\"g\",\"total_len\":1"), 30);
  ASSERT_TRUE(seventeenth);
  EXPECT_EQ(member_of(seventeenth->json, "message"), std::string(requests::kTooManyUploads));
  auto ended_one = r.ask(*hub, req_json("upload_end", 31, ",\"upload_id\":\"" + uuid_text(open[0]) + "\""), 31);
  ASSERT_TRUE(ended_one && ended_one->name == "upload_done") << (ended_one ? ended_one->json : "no reply");
  EXPECT_TRUE(begin(32, "h"));

  EXPECT_EQ(requests::sanitize_upload_suffix("C:\\x\\a<b>|c?.txt"), "abc.txt");
  EXPECT_EQ(requests::sanitize_upload_suffix(" .. "), "file");
  EXPECT_EQ(requests::sanitize_upload_suffix(std::string(300, 'a') + ".png"), std::string(124, 'a') + ".png");
  r.shut_down();
}

// The sessions kept from the last run: an empty restore list no longer
// clears the offer unless the request asks for it; one entry is restored,
// dismissed or refused by restore_session.
TEST(Restore, EmptyListKeepsTheOfferUnlessAsked) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto kept = [&](int n) {
    PersistedSession p;
    p.session_id = wire::Uuid{uuid(n)};
    p.session_type = "agent";
    p.cwd = dir.path().string();
    p.prior = "conversation-" + std::to_string(n);
    p.last_ts = static_cast<std::int64_t>(runtime::now_ms());
    return p;
  };
  std::filesystem::create_directories(*config_common::paths::config_dir());
  open_sessions::write(*config_common::paths::config_dir() / open_sessions::kFileName, {kept(1), kept(2)});
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {fake_agent(dir.path())}, real_clock);
  auto hub = r.connect();
  ASSERT_EQ(r.state.restorable->entries().size(), 2u);

  auto none = r.ask(*hub, req_json("restore_sessions", 1, ",\"session_ids\":[]"), 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->name, "ok");
  EXPECT_EQ(r.state.restorable->entries().size(), 2u);

  auto one = r.ask(*hub, req_json("restore_session", 2, sid(uuid_text(uuid(1))) + ",\"mode\":\"resume\""), 2);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->name, "spawned") << one->json;
  EXPECT_EQ(r.state.restorable->entries().size(), 1u);
  auto again = r.ask(*hub, req_json("restore_session", 3, sid(uuid_text(uuid(1))) + ",\"mode\":\"resume\""), 3);
  ASSERT_TRUE(again);
  EXPECT_EQ(member_of(again->json, "message"), "nothing to restore for that id");

  auto all = r.ask(*hub, req_json("restore_sessions", 4, ",\"session_ids\":[],\"dismiss_all\":true"), 4);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->name, "ok");
  EXPECT_TRUE(r.state.restorable->entries().empty());
  r.shut_down();
}

namespace {

// A program standing for an agent the user runs in another terminal, with
// the record Claude Code keeps of it.
struct OutsideAgent {
  pid_t pid = -1;
  OutsideAgent() {
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~OutsideAgent() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool running() const {
    auto st = platform::read_proc_stat(pid);
    return st && !st->ended();
  }
  void record(const std::filesystem::path& claude_dir, const std::string& conversation, const std::string& status,
              std::optional<std::string> start = std::nullopt) const {
    if (!start) start = agent_state::claude_state::process_start(static_cast<std::uint32_t>(pid));
    std::filesystem::create_directories(claude_dir / "sessions");
    std::ofstream(claude_dir / "sessions" / (std::to_string(pid) + ".json"))
        << "{\"pid\":" << pid << ",\"sessionId\":\"" << conversation << "\",\"status\":\"" << status
        << "\",\"procStart\":\"" << start.value_or("") << "\"}";
  }
};

std::string grab_json(std::uint64_t id, const std::string& conversation, const std::filesystem::path& cwd) {
  return req_json("grab", id, ",\"session_type\":\"agent\",\"prior_session_id\":\"" + conversation + "\",\"cwd\":\"" +
                                  cwd.string() + "\"");
}

// A runner of the fake agent whose Claude Code folder lies in the test's
// folder, with one connection.
struct AgentRunner {
  testkit::TempHome home;
  testkit::TempDir dir;
  std::filesystem::path claude = dir.path() / "claude";
  std::shared_ptr<runtime::BlockingPool> pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r{pool, {fake_agent(dir.path())}, [this](RunnerConfig& c) {
                real_clock(c);
                c.claude_dir = claude;
              }};
  std::unique_ptr<HubDriver> hub = r.connect();
};

}  // namespace

// Taking over a conversation that runs elsewhere: refused while nothing
// holds it, while its holder works or cannot be confirmed; an idle holder
// is ended and the conversation resumed here, after which it counts as open
// here. A record naming the runner itself is never acted on, and a
// stopping runner takes nothing over.
TEST(Grab, TakesOverOnlyAnIdleConfirmedHolder) {
  using Reason = pty::TakeOverRefusal::Reason;
  auto text = [](Reason reason, std::uint32_t pid = 0) { return pty::TakeOverRefusal{reason, pid}.text(); };
  AgentRunner a;
  auto& r = a.r;
  auto& hub = a.hub;
  auto& dir = a.dir;
  auto& claude = a.claude;
  auto message = [](const std::optional<FrameView>& f) { return f ? member_of(f->json, "message") : std::nullopt; };

  auto none = r.ask(*hub, grab_json(1, "c-none", dir.path()), 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(message(none), text(Reason::NothingRunning));
  EXPECT_FALSE(member_of(none->json, "code"));

  OutsideAgent outside;
  auto pid = static_cast<std::uint32_t>(outside.pid);
  outside.record(claude, "c-1", "Busy");
  auto busy = r.ask(*hub, grab_json(2, "c-1", dir.path()), 2);
  EXPECT_EQ(message(busy), text(Reason::Working, pid));
  EXPECT_NE(message(busy).value_or("").find("(pid " + std::to_string(pid) + ")"), std::string::npos);

  // The record's start time is not the process's: someone else has its id.
  outside.record(claude, "c-1", "idle", "12345");
  auto other = r.ask(*hub, grab_json(3, "c-1", dir.path()), 3);
  EXPECT_EQ(message(other), text(Reason::Unconfirmed, pid));
  EXPECT_TRUE(outside.running());
  EXPECT_EQ(r.state.sessions->size(), 0u);

  // A record that names the runner's own process is never acted on.
  std::ofstream(claude / "sessions" / "self.json")
      << "{\"pid\":" << ::getpid() << ",\"sessionId\":\"c-self\",\"status\":\"idle\"}";
  auto self = r.ask(*hub, grab_json(7, "c-self", dir.path()), 7);
  EXPECT_EQ(message(self), text(Reason::Unconfirmed, static_cast<std::uint32_t>(::getpid())));

  outside.record(claude, "c-1", "idle");
  // Resumed beside its outside holder it would have two agents: refused.
  auto beside = r.ask(*hub, req_json("resume", 8, ",\"session_type\":\"agent\",\"prior_session_id\":\"c-1\",\"cwd\":\"" +
                                                       dir.path().string() + "\""),
                      8);
  EXPECT_EQ(message(beside), requests::session_conflict_message(requests::conflict::External{pid, ""}));
  auto taken = r.ask(*hub, grab_json(4, "c-1", dir.path()), 4);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->name, "spawned") << taken->json;
  EXPECT_FALSE(outside.running());
  auto here = r.live->find(*member_of(taken->json, "session_id"));
  ASSERT_TRUE(here);
  EXPECT_EQ(here->stored().origin.prior, std::optional<std::string>("c-1"));

  auto twice = r.ask(*hub, grab_json(5, "c-1", dir.path()), 5);
  EXPECT_EQ(message(twice), text(Reason::AlreadyOpen));
  EXPECT_EQ(r.state.sessions->size(), 1u);

  r.shut_down();
  auto stopping = r.ask(*hub, grab_json(6, "c-2", dir.path()), 6);
  ASSERT_TRUE(stopping);
  EXPECT_EQ(message(stopping), "the runner is stopping, so no session was started");
  EXPECT_EQ(member_of(stopping->json, "code"), "machine_stopping");
}

// The maintenance agent's conversation is never taken up as an ordinary
// session: not in its folder, nor where Claude Code keeps the transcript of
// it for that folder. Others are.
TEST(Resume, MaintainerConversationIsNotTakenUp) {
  using requests::kMaintainerConversation;
  using requests::kMaintainerNotForked;
  AgentRunner a;
  auto& r = a.r;
  auto& hub = a.hub;
  auto& dir = a.dir;
  auto& claude = a.claude;
  auto maintainer = *config_common::paths::config_dir() / "maintainer";
  std::filesystem::create_directories(maintainer);
  auto project = agent_state::claude_state::project_folder_name(std::filesystem::canonical(maintainer).string());
  ASSERT_TRUE(project);
  std::filesystem::create_directories(claude / "projects" / *project);
  std::ofstream(claude / "projects" / *project / "m-1.jsonl") << "{}\n";

  struct Case {
    std::string op;
    std::string conversation;
    std::filesystem::path cwd;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"resume", "c-1", maintainer, kMaintainerConversation},
      {"fork", "c-1", maintainer, kMaintainerNotForked},
      {"grab", "c-1", maintainer, kMaintainerConversation},
      {"resume", "m-1", dir.path(), kMaintainerConversation},
      {"fork", "m-1", dir.path(), kMaintainerNotForked},
      {"grab", "m-1", dir.path(), kMaintainerConversation},
  };
  std::uint64_t id = 1;
  for (const auto& c : cases) {
    auto f = r.ask(*hub, req_json(c.op, id, ",\"session_type\":\"agent\",\"prior_session_id\":\"" + c.conversation +
                                                "\",\"cwd\":\"" + c.cwd.string() + "\""),
                   id);
    ++id;
    ASSERT_TRUE(f) << c.op;
    EXPECT_EQ(member_of(f->json, "message"), std::string(c.text)) << c.op << " " << c.conversation;
    EXPECT_FALSE(member_of(f->json, "code")) << f->json;
  }
  EXPECT_EQ(r.state.sessions->size(), 0u);

  auto other = r.ask(*hub, req_json("fork", 99, ",\"session_type\":\"agent\",\"prior_session_id\":\"c-2\",\"cwd\":\"" +
                                                    dir.path().string() + "\""),
                     99);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "spawned") << other->json;
  r.shut_down();
}

// File views come back after a restart: a live view is kept like any other
// session; a kept Tail is opened again on its file under a fresh id with its
// name and first start; a kept Watch whose file went, or a record that names
// no file, stays on offer with the reason.
TEST(Restore, FileViewsComeBackOnTheirFiles) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto root = std::filesystem::canonical(dir.path());
  auto log = root / "app.log";
  std::ofstream(log) << "one\n";
  auto view = [&](int n, std::string type, std::vector<std::pair<std::string, std::string>> params) {
    PersistedSession p;
    p.session_id = wire::Uuid{uuid(n)};
    p.session_type = std::move(type);
    p.params = std::move(params);
    p.prior = "0123456789abcdef0123456789abcde" + std::to_string(n);
    p.user_name = "build log";
    p.started_ms = 1700000000000;
    p.last_ts = static_cast<std::int64_t>(runtime::now_ms());
    return p;
  };
  std::filesystem::create_directories(*config_common::paths::config_dir());
  open_sessions::write(*config_common::paths::config_dir() / open_sessions::kFileName,
                       {view(1, "tail", {{"path", log.string()}, {"from", "local"}}),
                        view(2, "watch", {{"path", (root / "gone.md").string()}}), view(3, "tail", {})});
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {bash_type()}, real_clock);
  auto hub = r.connect();
  ASSERT_EQ(r.state.restorable->entries().size(), 3u);

  auto all = r.ask(*hub,
                   req_json("restore_sessions", 1,
                            ",\"session_ids\":[\"" + uuid_text(uuid(1)) + "\",\"" + uuid_text(uuid(2)) + "\",\"" +
                                uuid_text(uuid(3)) + "\"]"),
                   1);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->name, "ok") << all->json;
  auto left = r.state.restorable->entries();
  ASSERT_EQ(left.size(), 2u);
  std::map<std::string, std::optional<std::string>> why;
  for (const auto& e : left) why[e.record.session_id.to_string()] = e.refused;
  EXPECT_EQ(why[uuid_text(uuid(2))], "no such file");
  EXPECT_EQ(why[uuid_text(uuid(3))], "this session does not say which file it showed");

  auto table = r.state.sessions->handles();
  ASSERT_EQ(table.size(), 1u);
  auto tail = r.live->find(table.front()->id());
  ASSERT_TRUE(tail);
  EXPECT_NE(tail->id(), uuid_text(uuid(1)));
  EXPECT_EQ(tail->stored().origin.session_type, "tail");
  EXPECT_EQ(tail->stored().origin.prior, view(1, "", {}).prior);
  EXPECT_EQ(tail->stored().origin.first_start_ms, 1700000000000);
  ASSERT_TRUE(tail->stored().file_view);
  EXPECT_EQ(tail->stored().file_view->path(), log.string());
  EXPECT_TRUE(testkit::wait_until([&] { return tail->handle().name() == "build log"; }));

  // Kept in its turn: the next run gets it back the same way.
  auto kept = runner_state::snapshot(r.state);
  auto it = std::find_if(kept.begin(), kept.end(), [](const PersistedSession& p) { return p.session_type == "tail"; });
  ASSERT_NE(it, kept.end());
  EXPECT_EQ(it->params, (std::vector<std::pair<std::string, std::string>>{{"path", log.string()}, {"from", "local"}}));
  r.shut_down();
}

// A restarted file view keeps its id, its file and its name; a view whose
// file went is refused before the running view is touched.
TEST(Restore, RestartOfAFileViewChecksItsFileFirst) {
  testkit::TempHome home;
  testkit::TempDir dir;
  auto root = std::filesystem::canonical(dir.path());
  auto log = root / "app.log";
  std::ofstream(log) << "one\n";
  auto pool = std::make_shared<runtime::BlockingPool>(4);
  RunnerRig r(pool, {bash_type()}, real_clock);
  auto hub = r.connect();
  auto opened = r.ask(*hub, req_json("open_file", 1, ",\"path\":\"" + log.string() + "\",\"mode\":\"tail\""), 1);
  ASSERT_TRUE(opened && opened->name == "spawned") << (opened ? opened->json : "no reply");
  auto id = *member_of(opened->json, "session_id");
  auto first = r.live->find(id);
  ASSERT_TRUE(first);
  // Named after its file; a conversation of its own keeps it across restarts.
  EXPECT_EQ(first->handle().name(), "app.log");
  ASSERT_TRUE(first->stored().origin.prior);
  EXPECT_EQ(first->stored().origin.prior->size(), 32u);

  auto restarted = r.ask(*hub, req_json("restart", 2, sid(id)), 2);
  ASSERT_TRUE(restarted);
  ASSERT_EQ(restarted->name, "spawned") << restarted->json;
  EXPECT_EQ(member_of(restarted->json, "session_id"), id);
  auto second = r.live->find(id);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->exited());
  ASSERT_TRUE(second->stored().file_view);
  EXPECT_EQ(second->stored().file_view->path(), log.string());
  EXPECT_EQ(second->stored().origin.prior, first->stored().origin.prior);
  EXPECT_EQ(r.state.sessions->size(), 1u);

  std::filesystem::remove(log);
  auto refused = r.ask(*hub, req_json("restart", 3, sid(id)), 3);
  ASSERT_TRUE(refused);
  EXPECT_EQ(member_of(refused->json, "message"), "no such file") << refused->json;
  EXPECT_EQ(r.live->find(id), second);
  EXPECT_FALSE(second->exited());
  r.shut_down();
}
