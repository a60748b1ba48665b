#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "fakes.hpp"
#include "runner/state/ended.hpp"
#include "testkit/testkit.hpp"

using namespace brisel;
using namespace brisel::runner;
using namespace brisel::test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

TEST(EndedStates, NewerRecordsWinAndClearsHoldBackOlderOnes) {
  auto store = EndedStates::open(std::nullopt);
  store->record("k", LastState::Done, 100);
  store->record("k", LastState::Failed, 90);
  EXPECT_EQ(store->lookup("k"), std::make_pair(LastState::Done, std::int64_t{100}));
  store->record("k", LastState::Idle, 100);  // an equal time: the later call wins
  EXPECT_EQ(store->lookup("k"), std::make_pair(LastState::Idle, std::int64_t{100}));
  store->record("c", LastState::Clear, 100);
  store->record("c", LastState::Idle, 99);
  EXPECT_EQ(store->lookup("c"), std::make_pair(LastState::Clear, std::int64_t{0}));
  store->record("c", LastState::Idle, 100);
  EXPECT_EQ(store->lookup("c"), std::make_pair(LastState::Idle, std::int64_t{100}));
  EXPECT_EQ(store->lookup("nobody"), std::make_pair(LastState::Clear, std::int64_t{0}));
}

TEST(EndedStates, KeepsThe500Latest) {
  auto store = EndedStates::open(std::nullopt);
  store->record("b", LastState::Done, 1);
  store->record("a", LastState::Done, 1);
  for (int i = 0; i < 499; ++i) store->record("k" + std::to_string(i), LastState::Done, 10 + i);
  auto m = store->states();
  EXPECT_EQ(m.size(), 500u);
  EXPECT_FALSE(m.count("a"));  // equal times: the smallest key goes first
  EXPECT_TRUE(m.count("b"));
}

TEST(EndedStates, FileRoundTripOwnerOnlyAndNoWriteWhenNothingChanged) {
  testkit::TempDir dir;
  auto path = dir.path() / "ended-states.json";
  auto store = EndedStates::open(path);
  EXPECT_TRUE(store->loaded());
  EXPECT_TRUE(store->states().empty());
  EXPECT_FALSE(fs::exists(path));  // nothing written before the first record
  store->record("s1", LastState::Done, 100);
  EXPECT_EQ(slurp(path), R"({"s1":{"state":"done","at_ms":100}})");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove(path);
  store->record("s1", LastState::Failed, 90);  // older: nothing changes, nothing written
  EXPECT_FALSE(fs::exists(path));
  store->record("s2", LastState::Dead, -3);
  auto again = EndedStates::open(path);
  EXPECT_EQ(again->states(), (EndedMap{{"s1", {100, LastState::Done}}, {"s2", {-3, LastState::Dead}}}));
}

TEST(EndedStates, UnknownStatesAreDroppedAndMalformedFilesSetAside) {
  testkit::TempDir dir;
  auto path = dir.path() / "ended-states.json";
  put(path, R"({"a":{"state":"crashed","at_ms":1},"b":{"state":"idle","at_ms":2,"extra":true}})");
  EXPECT_EQ(ended::load(path), (EndedMap{{"b", {2, LastState::Idle}}}));

  testkit::LogCapture logs;
  put(path, R"({"a":{"state":"done"}})");
  auto store = EndedStates::open(path);
  EXPECT_TRUE(store->states().empty());
  EXPECT_TRUE(store->loaded());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(slurp(dir.path() / "ended-states.json.bad"), R"({"a":{"state":"done"}})");
  EXPECT_EQ(logs.count("ended states: not an end map, kept aside"), 1u);
  store->record("x", LastState::Done, 5);  // the next write replaces the file
  EXPECT_EQ(slurp(path), R"({"x":{"state":"done","at_ms":5}})");
}

TEST(EndedStates, UnreadableFileIsNeverOverwrittenUntilItReads) {
  testkit::TempDir dir;
  auto path = dir.path() / "ended-states.json";
  fs::create_directory(path);  // reading fails with something other than "not found"
  testkit::LogCapture logs;
  auto store = EndedStates::open(path);
  EXPECT_FALSE(store->loaded());
  EXPECT_EQ(logs.count("ended states: cannot read, not written until it can be"), 1u);
  store->record("k", LastState::Done, 200);
  EXPECT_EQ(store->lookup("k"), std::make_pair(LastState::Done, std::int64_t{200}));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(fs::exists(dir.path() / "ended-states.json.bad"));

  // Once it reads, its entries merge (newer win, cleared keys respected).
  fs::remove(path);
  put(path, R"({"k":{"state":"failed","at_ms":100},"old":{"state":"idle","at_ms":50},"new":{"state":"dead","at_ms":300}})");
  store->record("old", LastState::Clear, 60);
  EXPECT_TRUE(store->loaded());
  EXPECT_EQ(store->states(), (EndedMap{{"k", {200, LastState::Done}}, {"new", {300, LastState::Dead}}}));
  EXPECT_EQ(slurp(path), R"({"k":{"state":"done","at_ms":200},"new":{"state":"dead","at_ms":300}})");
}

TEST(EndedStates, WorkerSavesTakenEndsAndCarriesOnAfterALag) {
  asio::io_context io;
  runtime::VirtualClock clock;
  runtime::BlockingPool pool(1);
  auto sessions = std::make_shared<SessionTable>();
  auto with_key = std::make_shared<FakeSession>(clock, "a", "claude", FakeSession::Mode::Polite);
  with_key->set_end({"conv-1", LastState::Done, 100});
  auto without_key = std::make_shared<FakeSession>(clock, "b", "shell", FakeSession::Mode::Polite);
  without_key->set_end({"", LastState::Failed, 100});
  sessions->insert(with_key);
  sessions->insert(without_key);
  auto store = EndedStates::open(std::nullopt);
  runtime::Broadcast<std::uint64_t> changes(2);
  auto rx = changes.subscribe();
  for (int i = 0; i < 10; ++i) changes.send(0);  // far behind before it starts
  bool finished = false;
  asio::co_spawn(io, ended::worker(sessions, store, std::move(rx), pool), [&](std::exception_ptr) { finished = true; });
  ASSERT_TRUE(testkit::wait_until([&] {
    io.restart();
    io.poll();
    return store->lookup("conv-1").first == LastState::Done;
  }));
  EXPECT_FALSE(with_key->take_end());  // taken once
  with_key->set_end({"conv-1", LastState::Idle, 300});
  changes.send(0);
  ASSERT_TRUE(testkit::wait_until([&] {
    io.restart();
    io.poll();
    return store->lookup("conv-1").first == LastState::Idle;
  }));
  EXPECT_EQ(store->states().size(), 1u);
  changes.close();  // the worker ends when the channel closes
  EXPECT_TRUE(testkit::wait_until([&] {
    io.restart();
    io.poll();
    return finished;
  }));
}
