// The diagnostics switches through the page commands: the list in table
// order, the environment's forced switches, what reads as on, and diag_set
// storing and applying at once.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>
#include <set>

#include "desktop/page_commands.hpp"
#include "ondo/diag.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using brisel::desktop::Answer;

namespace {

struct DiagFixture {
  testkit::TempHome home;
  std::shared_ptr<runner::session::DiagnosticSwitches> flags = std::make_shared<runner::session::DiagnosticSwitches>();
  std::set<std::string> env;  // variables present
  std::optional<ondo::diag::Switches> switches;
  boost::asio::io_context io;
  std::unique_ptr<desktop::PageCommandHost> host;

  explicit DiagFixture(bool with_store = true) {
    auto store = with_store ? ondo::diag::load_switches(home.home()) : ondo::diag::Store{};
    switches.emplace(std::move(store), flags, [this](std::string_view n) { return env.count(std::string(n)) > 0; });
    desktop::HostServices svc;
    svc.ex = io.get_executor();
    svc.diag = &*switches;
    host = std::make_unique<desktop::PageCommandHost>(svc);
  }
  Answer call(std::string_view cmd, std::string_view args) {
    std::optional<Answer> got;
    host->invoke(desktop::Caller{}, cmd, args, [&](Answer a) { got = std::move(a); });
    return got.value_or(Answer::error("no answer"));
  }
  // The switch's file holds exactly `content`.
  void store_raw(std::string_view key, std::string_view content) {
    auto s = config_common::microstore::open(home.home(), "diag");
    ASSERT_TRUE(s);
    std::ofstream(s->folder() / std::string(key), std::ios::binary) << content;
  }
};

std::string records(const std::vector<std::pair<bool, const char*>>& states) {
  const char* keys[][2] = {{"hub.debug_log", "hub"},     {"runner.attach_log", "runner"},
                           {"runner.state_log", "runner"}, {"runner.osc_log", "runner"},
                           {"runner.raw_dump", "runner"},  {"runner.debug_log", "runner"}};
  std::string out = "[";
  for (std::size_t i = 0; i < 6; ++i) {
    if (i) out += ",";
    out += std::string("{\"key\":\"") + keys[i][0] + "\",\"group\":\"" + keys[i][1] + "\",\"on\":" +
           (states[i].first ? "true" : "false") + ",\"forced_by\":" +
           (states[i].second ? "\"" + std::string(states[i].second) + "\"" : std::string("null")) + "}";
  }
  return out + "]";
}

}  // namespace

TEST(DiagSwitches, ListedInTableOrderAndForcedByTheEnvironment) {
  DiagFixture f;
  auto all_off = records({{false, nullptr}, {false, nullptr}, {false, nullptr},
                          {false, nullptr}, {false, nullptr}, {false, nullptr}});
  EXPECT_EQ(f.call("diag_switches", "{}").body, all_off);

  f.store_raw("runner.osc_log", "0");
  f.env = {"BRISEL_OSC_LOG", "BRISEL_DUMP_DIR"};
  f.switches->apply();
  EXPECT_EQ(f.call("diag_switches", "{}").body,
            records({{false, nullptr}, {false, nullptr}, {false, nullptr},
                     {true, "BRISEL_OSC_LOG"}, {true, "BRISEL_DUMP_DIR"}, {false, nullptr}}));
  EXPECT_TRUE(f.flags->osc_log.load());
  EXPECT_TRUE(f.flags->raw_dump.load());
  // Turning a forced switch off stores it, but the flag and the list stay on.
  EXPECT_EQ(f.call("diag_set", R"({"key":"runner.osc_log","on":false})").kind, Answer::Kind::Json);
  EXPECT_TRUE(f.flags->osc_log.load());
  EXPECT_NE(f.call("diag_switches", "{}").body.find(R"({"key":"runner.osc_log","group":"runner","on":true,)"),
            std::string::npos);
}

TEST(DiagSwitches, OnlyAStoredOneReadsAsOn) {
  struct Case {
    std::string stored;
    bool on;
  } cases[] = {{"1", true},      {"1\n", true},   {"1\n\n", false}, {"true", false},
               {"yes", false},   {"10", false},   {"0\n", false},   {"", false}};
  for (const auto& c : cases) {
    DiagFixture f;
    f.store_raw("runner.state_log", c.stored);
    f.switches->apply();
    EXPECT_EQ(f.flags->state_log.load(), c.on) << c.stored;
    auto list = f.switches->list();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[2].key, "runner.state_log");
    EXPECT_EQ(list[2].on, c.on) << c.stored;
  }
}

TEST(DiagSwitches, SetStoresAndAppliesAtOnce) {
  DiagFixture f;
  auto on = f.call("diag_set", R"({"key":"runner.attach_log","on":true})");
  ASSERT_EQ(on.kind, Answer::Kind::Json) << on.body;
  EXPECT_EQ(on.body, records({{false, nullptr}, {true, nullptr}, {false, nullptr},
                              {false, nullptr}, {false, nullptr}, {false, nullptr}}));
  EXPECT_TRUE(f.flags->attach_log.load());
  EXPECT_EQ(ondo::diag::load_switches(f.home.home())->get("runner.attach_log"), "1");
  EXPECT_EQ(f.call("diag_set", R"({"key":"runner.attach_log","on":false})").kind, Answer::Kind::Json);
  EXPECT_FALSE(f.flags->attach_log.load());
  EXPECT_EQ(f.call("diag_set", R"({"key":"hub.debug_log","on":true})").kind, Answer::Kind::Json);
  EXPECT_TRUE(f.switches->list()[0].on);

  // Refusals store nothing.
  EXPECT_EQ(f.call("diag_set", R"({"key":"runner.raw_dump ","on":true})").body,
            "unknown developer switch runner.raw_dump ");
  EXPECT_TRUE(f.call("diag_set", R"({"key":"runner.raw_dump","on":"true"})")
                  .body.starts_with("invalid args `on` for command `diag_set`"));
  EXPECT_FALSE(ondo::diag::load_switches(f.home.home())->get("runner.raw_dump"));
  EXPECT_FALSE(f.flags->raw_dump.load());
}

TEST(DiagSwitches, WithoutAStoreNothingCanBeSaved) {
  DiagFixture f(false);
  EXPECT_EQ(f.call("diag_set", R"({"key":"runner.state_log","on":true})").body,
            "developer switches cannot be saved here");
  // The key is looked up before the store is checked.
  EXPECT_EQ(f.call("diag_set", R"({"key":"nope","on":true})").body, "unknown developer switch nope");
  EXPECT_FALSE(f.flags->state_log.load());
  EXPECT_EQ(f.switches->list()[2].on, false);
}
