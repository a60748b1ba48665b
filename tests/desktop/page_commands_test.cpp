#include "desktop/page_commands.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <future>
#include <thread>

#include "app/permissions.hpp"
#include "desktop/data_lock.hpp"
#include "desktop/page_scripts.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::desktop;

namespace {

// A hub that echoes every frame of a leg back down, prefixed with the leg's kind.
class EchoHub final : public HubPort {
 public:
  explicit EchoHub(boost::asio::io_context& io) : io_(io) {}
  brisel::Result<LegQueues> open_control_leg() override { return open("control"); }
  brisel::Result<LegQueues> open_app_leg(std::string runner, bool view_only) override {
    return open(runner + (view_only ? "/ro" : "/full"));
  }
  void add_custom_type(CustomTypeRequest type, std::function<void(brisel::Status<>)> done) override {
    added.push_back(type);
    done(add_answer);
  }
  std::shared_ptr<FrameQueue> last_up;
  bool echo = true;
  std::vector<CustomTypeRequest> added;
  brisel::Status<> add_answer = brisel::Ok{};

 private:
  brisel::Result<LegQueues> open(std::string tag) {
    LegQueues q{std::make_shared<FrameQueue>(kLegQueueItems), std::make_shared<FrameQueue>(kLegQueueItems)};
    last_up = q.up;
    if (echo) {
      auto loop = [](LegQueues q, std::string tag) -> boost::asio::awaitable<void> {
        bool hello = co_await q.down->send("open:" + tag);
        (void)hello;
        for (;;) {
          auto f = co_await q.up->recv();
          if (!f) break;
          bool ok = co_await q.down->send(tag + ":" + *f);
          if (!ok) break;
        }
        q.down->close();
      };
      boost::asio::co_spawn(io_, loop(q, tag), boost::asio::detached);
    }
    return q;
  }
  boost::asio::io_context& io_;
};

struct Sink final : ChannelSink {
  std::mutex mu;
  std::vector<std::pair<std::uint64_t, std::string>> got;
  bool deliver(const std::string&, std::uint32_t, std::uint64_t index, std::string bytes) override {
    std::lock_guard lk(mu);
    got.emplace_back(index, std::move(bytes));
    return true;
  }
  std::vector<std::string> frames() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (auto& g : got) out.push_back(g.second);
    return out;
  }
};

struct Window final : WindowOps {
  std::vector<std::string> calls;
  brisel::Status<> window_command(std::string_view c) override {
    calls.emplace_back(c);
    return brisel::Ok{};
  }
  brisel::Status<> open_path(const std::filesystem::path& p) override {
    calls.push_back("open file " + p.filename().string());
    return brisel::Ok{};
  }
  brisel::Status<> open_url(std::string_view url) override {
    calls.push_back("open " + std::string(url));
    return brisel::Ok{};
  }
  // The dialog's answer; none: the dialog goes away without one.
  std::optional<Picked> pick;
  void pick_file(std::string title, std::function<void(Picked)> done) override {
    calls.push_back("pick: " + title);
    if (pick) done(*pick);
  }
};

struct Fixture : ::testing::Test {
  boost::asio::io_context io;
  EchoHub hub{io};
  Sink sink;
  Window window;
  brisel::app::PermissionAuthority perms;
  webstore::Store store;
  std::unique_ptr<PageCommandHost> host;
  std::thread runner;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};

  void SetUp() override {
    host = std::make_unique<PageCommandHost>(HostServices{io.get_executor(), &hub, &sink, &window, &perms, &store});
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    host.reset();
    work.reset();
    io.stop();
    runner.join();
  }
  Answer call(std::string_view cmd, std::string_view args, Caller caller = {}) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    host->invoke(caller, cmd, args, [p](Answer a) { p->set_value(std::move(a)); });
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Answer::error("no answer");
    return f.get();
  }
};

}  // namespace

TEST_F(Fixture, LegsRoundTripInOrderAndCountFromOne) {
  auto a = call("brisel_open", R"({"kind":"control","runner":"x","role":"ro","onFrame":{"__channel":1}})");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  EXPECT_EQ(a.body, "1");
  auto b = call("brisel_open", R"({"kind":"ws","runner":"local","role":" View_Only ","onFrame":{"__channel":2}})");
  EXPECT_EQ(b.body, "2");
  auto c = call("brisel_open", R"({"kind":"Control","runner":"local","role":"","onFrame":{"__channel":3}})");
  EXPECT_EQ(c.body, "3");
  EXPECT_EQ(call("brisel_send", R"({"conn":1,"data":[104,105]})").body, "null");
  EXPECT_EQ(call("brisel_send", R"({"conn":1,"data":[]})").body, "null");
  ASSERT_TRUE(brisel::testkit::wait_until([&] { return sink.frames().size() >= 5; }));
  auto f = sink.frames();
  EXPECT_NE(std::find(f.begin(), f.end(), "open:control"), f.end());
  EXPECT_NE(std::find(f.begin(), f.end(), "open:local/ro"), f.end());
  EXPECT_NE(std::find(f.begin(), f.end(), "open:local/full"), f.end());
  auto hi = std::find(f.begin(), f.end(), "control:hi");
  auto empty = std::find(f.begin(), f.end(), "control:");
  ASSERT_NE(hi, f.end());
  ASSERT_NE(empty, f.end());
  EXPECT_LT(hi, empty);
  EXPECT_EQ(host->open_legs(), 3u);
  EXPECT_EQ(call("brisel_close", R"({"conn":1})").body, "null");
  EXPECT_EQ(call("brisel_close", R"({"conn":1})").body, "null");
  EXPECT_EQ(call("brisel_send", R"({"conn":1,"data":[1]})").body, "null");
  EXPECT_EQ(call("brisel_send", R"({"conn":99,"data":[1]})").body, "null");
  EXPECT_EQ(host->open_legs(), 2u);
}

TEST_F(Fixture, ArgumentsAreCheckedBeforeAnythingRuns) {
  const char* bad[][2] = {
      {"brisel_send", R"({"conn":1,"data":[256]})"},
      {"brisel_send", R"({"conn":1,"data":[-1]})"},
      {"brisel_send", R"({"conn":1,"data":[1.5]})"},
      {"brisel_close", R"({"conn":-1})"},
      {"brisel_close", R"({"conn":4294967296})"},
      {"brisel_close", R"({})"},
      {"brisel_open", R"({"kind":"control","runner":"","role":"","onFrame":5})"},
      {"webstore_save", R"({"json":5})"},
      {"brisel_channel_fetch", R"({"id":"1"})"},
  };
  for (auto& b : bad) {
    auto a = call(b[0], b[1]);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << b[0] << " " << b[1];
    EXPECT_NE(a.body.find(b[0]), std::string::npos) << a.body;
  }
  EXPECT_EQ(host->open_legs(), 0u);
}

TEST_F(Fixture, NamesGateAndNotImplemented) {
  EXPECT_EQ(call("diag_se", "{}").body, "command diag_se not found");
  EXPECT_EQ(call("Brisel_open", "{}").body, "command Brisel_open not found");
  EXPECT_EQ(call("brisel_close ", "{}").body, "command brisel_close  not found");
  EXPECT_EQ(call("diag_switches", "{}").body, "state `diag` not managed for command `diag_switches`");
  EXPECT_EQ(call("update_check_now", "{}").body, "not implemented");
  EXPECT_EQ(call("brisel_close", R"({"conn":1})", Caller{"web-3", true, false}).body, "not available to a web pane");
  EXPECT_EQ(call("brisel_close", R"({"conn":1})", Caller{"main", true, true}).body,
            "not available to a page shown in Watch");
  EXPECT_EQ(call("plugin:window|set_focus", "{}").body, "null");
  EXPECT_EQ(call("plugin:window|hide", "{}").body, "plugin:window|hide not allowed");
  EXPECT_EQ(call("plugin:window|is_focused", "{}").body, "not implemented");
  EXPECT_EQ(window.calls, std::vector<std::string>{"set_focus"});
}

TEST_F(Fixture, EveryCommandNotBuiltHereReadsItsArgumentsAndAnswersClearly) {
  struct Case {
    const char* cmd;
    const char* args;
    std::string want;  // the error text; "arg:<name>" for an argument error naming that argument
  } cases[] = {
      // Managed states this program never holds, named before any argument is read.
      {"diag_set", R"({"key":"hub.debug_log","on":"true"})", "state `diag` not managed for command `diag_set`"},
      {"update_state", "{}", "state `state` not managed for command `update_state`"},
      {"attention_prefs", "{}", "state `state` not managed for command `attention_prefs`"},
      {"attention_set_prefs", R"({"notify":1})", "state `state` not managed for command `attention_set_prefs`"},
      {"notify_session", "{}", "state `state` not managed for command `notify_session`"},
      {"attention_rumble", "{}", "state `style` not managed for command `attention_rumble`"},
      {"web_pane_ticket", "{}", "state `panes` not managed for command `web_pane_ticket`"},
      {"web_pane_open", "{}", "state `panes` not managed for command `web_pane_open`"},
      // No web pane is ever opened, so none is found.
      {"web_pane_close", R"({"label":"web-1"})", "no web pane web-1 in this window"},
      {"web_pane_snapshot", R"({"label":"web-2"})", "no web pane web-2 in this window"},
      {"web_pane_visible", R"({"label":"web-1","visible":"yes"})", "arg:visible"},
      {"web_pane_visible", R"({"label":"web-1","visible":false})", "no web pane web-1 in this window"},
      {"web_pane_bounds", R"({"label":"web-1","rect":[1,2,3]})", "arg:rect"},
      {"web_pane_bounds", R"({"label":"web-1","rect":{"x":1,"y":2,"width":3}})", "arg:rect"},
      {"web_pane_bounds", R"({"label":"web-1","rect":[1,2.5,3,4]})", "no web pane web-1 in this window"},
      {"web_pane_bounds", R"({"label":"web-1","rect":{"x":-1,"y":2,"width":3,"height":4.5}})",
       "no web pane web-1 in this window"},
      // Not built: the arguments are still checked first.
      {"raise_agent_window", R"({"pid":1,"hints":null})", "arg:hints"},
      {"raise_agent_window", R"({"pid":-1,"hints":[]})", "arg:pid"},
      {"raise_agent_window", R"({"pid":1,"hints":[]})", "not implemented"},
      {"brisel_add_custom_type", R"({"id":"x","label":5,"args":[]})", "arg:label"},
      {"brisel_add_custom_type", R"({"id":"x","args":["a",1]})", "arg:args"},
      {"open_legal", "{}", "arg:which"},
      {"update_install", R"({"version":1})", "arg:version"},
      {"update_set_channel", R"({"channel":"beta"})", "not implemented"},
      {"update_check_now", "{}", "not implemented"},
      {"update_age_snooze", "{}", "not implemented"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << c.cmd << " " << c.args;
    if (std::string_view(c.want).starts_with("arg:")) {
      EXPECT_TRUE(a.body.starts_with("invalid args `" + c.want.substr(4) + "` for command `" + c.cmd + "`"))
          << c.cmd << " " << c.args << ": " << a.body;
    } else {
      EXPECT_EQ(a.body, c.want) << c.cmd << " " << c.args;
    }
  }
}

TEST_F(Fixture, KeymapMenuReadsItsTwoShortcuts) {
  struct Case {
    const char* args;
    bool ok;
  } cases[] = {
      {R"({"keys":{"pane.close":null}})", true},
      {R"({"keys":{"pane.close":"Ctrl+Shift+KeyW","window.close":"Alt+F4","other":5}})", true},
      {R"({"keys":{}})", true},
      {R"({"keys":["Ctrl+KeyW",null]})", true},
      {R"({"keys":["Ctrl+KeyW"]})", false},
      {R"({"keys":[null,null,null]})", false},
      {R"({"keys":{"window.close":5}})", false},
      {R"({"keys":{"pane.close":"a","pane.close":"b"}})", false},
      {R"({"keys":"Ctrl+KeyW"})", false},
      {"{}", false},
  };
  for (const auto& c : cases) {
    auto a = call("keymap_menu", c.args);
    if (c.ok) {
      EXPECT_EQ(a.kind, Answer::Kind::Json) << c.args << ": " << a.body;
      EXPECT_EQ(a.body, "null");
    } else {
      EXPECT_TRUE(a.body.starts_with("invalid args `keys` for command `keymap_menu`")) << c.args << ": " << a.body;
    }
  }
}

TEST_F(Fixture, OpenPictureStoresThePictureAndOpensIt) {
  EXPECT_TRUE(call("open_picture", R"({"png":"iVBORw0KGgo="})").body.starts_with("no cache folder: "));
  brisel::testkit::TempDir cache;
  HostServices svc{io.get_executor(), &hub, &sink, &window, &perms, &store};
  svc.cache = cache.path();
  host = std::make_unique<PageCommandHost>(svc);
  EXPECT_EQ(call("open_picture", R"({"png":"R0lGODlh"})").body, "not a PNG");
  EXPECT_TRUE(call("open_picture", R"({"png":5})").body.starts_with("invalid args `png`"));
  EXPECT_TRUE(window.calls.empty());
  // The eight bytes of the PNG signature.
  EXPECT_EQ(call("open_picture", R"({"png":"iVBORw0KGgo="})").body, "null");
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0], "open file 4caece539b039b16e16206ea2478f8c5ffb2ca05.png");
  EXPECT_TRUE(std::filesystem::exists(cache.path() / "pictures" / "4caece539b039b16e16206ea2478f8c5ffb2ca05.png"));
}

TEST_F(Fixture, OpenLegalOpensOnlyTheInstalledDocuments) {
  brisel::testkit::TempDir res;
  std::ofstream(res.path() / "LICENSE.txt") << "license";
  std::filesystem::create_directory(res.path() / "THIRD-PARTY-NOTICES.html");
  HostServices svc{io.get_executor(), &hub, &sink, &window, &perms, &store};
  svc.resources = res.path();
  host = std::make_unique<PageCommandHost>(svc);
  auto notices = (res.path() / "THIRD-PARTY-NOTICES.html").string();
  struct Case {
    const char* which;
    std::string want;
  } cases[] = {
      {"license", "null"},
      {"License", "unknown legal file: License"},
      {"notices ", "unknown legal file: notices "},
      {"notices", notices + " is not in this installation"},  // a folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("open_legal", R"({"which":")" + std::string(c.which) + R"("})").body, c.want) << c.which;
  }
  EXPECT_EQ(window.calls, std::vector<std::string>{"open file LICENSE.txt"});
  // A link is not a file of the installation, nor is a missing one.
  std::filesystem::remove(notices);
  EXPECT_EQ(call("open_legal", R"({"which":"notices"})").body, notices + " is not in this installation");
  std::filesystem::create_symlink(res.path() / "LICENSE.txt", notices);
  EXPECT_EQ(call("open_legal", R"({"which":"notices"})").body, notices + " is not in this installation");
  // No resource folder: the file's name and the reason.
  svc.resources = brisel::err("cannot resolve the app's resources: gone");
  host = std::make_unique<PageCommandHost>(svc);
  EXPECT_EQ(call("open_legal", R"({"which":"license"})").body, "LICENSE.txt: cannot resolve the app's resources: gone");
  EXPECT_EQ(window.calls.size(), 1u);
}

TEST_F(Fixture, AddCustomTypeAsksForTheProgramThenTheRunner) {
  using Picked = WindowOps::Picked;
  const std::string args = R"({"id":" a.b ","label":null,"args":["-l"]})";
  // Closed without a pick: false, and the id is not even looked at.
  window.pick = Picked(std::optional<std::filesystem::path>());
  auto closed = call("brisel_add_custom_type", args);
  EXPECT_EQ(closed.kind, Answer::Kind::Json);
  EXPECT_EQ(closed.body, "false");
  EXPECT_EQ(window.calls, std::vector<std::string>{"pick: Pick the program for this session type"});
  // The dialog went away without an answer, or gave no local file.
  window.pick.reset();
  EXPECT_EQ(call("brisel_add_custom_type", args).body, "file dialog closed");
  window.pick = Picked(brisel::err("sftp://h/x has no local path"));
  EXPECT_EQ(call("brisel_add_custom_type", args).body, "not a local file: sftp://h/x has no local path");
  EXPECT_TRUE(hub.added.empty());
  // A pick goes to the runner with the page's arguments; its refusal is the answer.
  window.pick = Picked(std::optional<std::filesystem::path>("/opt/t/tool"));
  hub.add_answer = brisel::err("invalid session type id (allowed: A-Za-z0-9_-)");
  EXPECT_EQ(call("brisel_add_custom_type", args).body, "invalid session type id (allowed: A-Za-z0-9_-)");
  hub.add_answer = brisel::Ok{};
  auto added = call("brisel_add_custom_type", R"({"id":"tool","label":"Tool","args":[]})");
  EXPECT_EQ(added.kind, Answer::Kind::Json);
  EXPECT_EQ(added.body, "true");
  ASSERT_EQ(hub.added.size(), 2u);
  EXPECT_EQ(hub.added[0].id, " a.b ");
  EXPECT_FALSE(hub.added[0].label);
  EXPECT_EQ(hub.added[0].args, std::vector<std::string>{"-l"});
  EXPECT_EQ(hub.added[1].label, "Tool");
  EXPECT_EQ(hub.added[1].program, "/opt/t/tool");
  EXPECT_TRUE(hub.added[1].args.empty());
}

TEST_F(Fixture, OpenerChecksTheAddressNatively) {
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"https://example.org/a"})").body, "null");
  EXPECT_EQ(call("plugin:opener|open_url", R"({"url":"mailto:a@b.c?subject=hi"})").body, "null");
  for (const char* url : {"file:///etc/passwd", "tel:123", "mailto:a@b.c?attach=/etc/passwd",
                          "mailto:a@b.c?bcc=x@y.z", "https://a\nb", "javascript:alert(1)", "https:"}) {
    std::string args = std::string(R"({"url":)") + json_string(url) + "}";
    EXPECT_EQ(call("plugin:opener|open_url", args).kind, Answer::Kind::Error) << url;
  }
  EXPECT_EQ(window.calls, (std::vector<std::string>{"open https://example.org/a", "open mailto:a@b.c?subject=hi"}));
}

TEST_F(Fixture, ChannelFetchAndHtmlPages) {
  auto id = host->frames().park("main", FrameBody{FrameBody::Kind::Raw, std::string(2000, 'q')});
  auto other = call("brisel_channel_fetch", "{\"id\":" + std::to_string(id) + "}", Caller{"second", true, false});
  EXPECT_EQ(other.body, "no such frame");
  auto mine = call("brisel_channel_fetch", "{\"id\":" + std::to_string(id) + "}");
  EXPECT_EQ(mine.kind, Answer::Kind::Binary);
  EXPECT_EQ(mine.body, std::string(2000, 'q'));
  EXPECT_EQ(call("brisel_channel_fetch", "{\"id\":" + std::to_string(id) + "}").body, "no such frame");

  auto page = call("html_page_register", R"({"text":"<b>x</b>"})");
  ASSERT_EQ(page.kind, Answer::Kind::Json) << page.body;
  EXPECT_TRUE(page.body.starts_with("\"hpage://localhost/"));
  EXPECT_EQ(call("html_page_register", R"({"text":"x"})", Caller{"second", true, false}).body,
            "not available to this webview");
}

TEST_F(Fixture, WebstoreSave) {
  EXPECT_EQ(call("webstore_save", R"({"json":"{}"})").body, "no backup store");
  brisel::testkit::TempHome home;
  store = webstore::open(home.home());
  ASSERT_TRUE(store);
  EXPECT_EQ(call("webstore_save", R"({"json":"[1]"})").body, "backup is not an object");
  EXPECT_EQ(call("webstore_save", R"({"json":"{\"a\":1}"})").body, "backup values must be strings");
  EXPECT_EQ(call("webstore_save", R"({"json":"{ \"brisel-x\" :\n \"1\" }"})").body, "null");
  EXPECT_EQ(webstore::load_backup(&store), "{ \"brisel-x\" :\n \"1\" }");
  std::string big(webstore::kMaxBackup + 1, ' ');
  EXPECT_EQ(webstore::save_backup(store, big).error(), "backup too large (4194305 bytes)");
}

TEST_F(Fixture, SendWaitsWhileTheUpQueueIsFull) {
  hub.echo = false;
  ASSERT_EQ(call("brisel_open", R"({"kind":"control","runner":"","role":"","onFrame":{"__channel":1}})").body, "1");
  for (std::size_t i = 0; i < kLegQueueItems; ++i) ASSERT_EQ(call("brisel_send", R"({"conn":1,"data":[1]})").body, "null");
  std::promise<Answer> p;
  auto f = p.get_future();
  host->invoke({}, "brisel_send", R"({"conn":1,"data":[2]})", [&](Answer a) { p.set_value(std::move(a)); });
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  auto taken = hub.last_up;
  EXPECT_EQ(taken->size(), kLegQueueItems);
  auto recv = [](std::shared_ptr<FrameQueue> q) -> boost::asio::awaitable<std::optional<std::string>> {
    co_return co_await q->recv();
  };
  auto got = boost::asio::co_spawn(io, recv(taken), boost::asio::use_future).get();
  EXPECT_EQ(got, std::string("\x01", 1));
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get().body, "null");
}

TEST(DataLock, MessagesAndSeparateHomes) {
  EXPECT_EQ(another_app_message(Edition::unknown),
            "Another Brisel Tamo app is running and has your sessions. Quit it first, then start Brisel Tamo.");
  EXPECT_EQ(another_app_message(Edition::vey),
            "Brisel Tamo Vey is running and has your sessions. Quit it first, then start Brisel Tamo.");
  brisel::testkit::TempHome home;
  auto never = [](const LockOutcome&) { return false; };
  auto first = lock_data_home(home.home(), std::chrono::seconds(0), never);
  EXPECT_EQ(first.kind, LockOutcome::Kind::Locked);
  // Another data home has locks of its own.
  auto other = lock_data_home(home.home() / "other", std::chrono::seconds(0), never);
  EXPECT_EQ(other.kind, LockOutcome::Kind::Locked);
  EXPECT_NE(other.mutex_name, first.mutex_name);
}

TEST(PageScripts, StartUpScript) {
  EXPECT_EQ(page_init_script("ondo", "Brisel Tamo", "ipc", false),
            "window.__BRISEL__={edition:\"ondo\",transport:\"ipc\"};addEventListener(\"DOMContentLoaded\","
            "function(){document.title=\"Brisel Tamo\"});");
  EXPECT_EQ(page_init_script("ondo", "a\"b\\c", "ipc", true),
            "window.__BRISEL__={edition:\"ondo\",transport:\"ipc\",features:{noThirdPartyMarks:true}};"
            "addEventListener(\"DOMContentLoaded\",function(){document.title=\"a\\\"b\\\\c\"});");
  auto t1 = random_token(), t2 = random_token();
  EXPECT_EQ(t1.size(), 32u);
  EXPECT_NE(t1, t2);
  EXPECT_NE(webkit_bridge_script(t1).find("\"" + t1 + "\""), std::string::npos);
}
