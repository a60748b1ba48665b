#include <gtest/gtest.h>

#include "runner/link/frames.hpp"
#include "runner/link/replies.hpp"
#include "testkit/testkit.hpp"

using namespace brisel::runner::link;

TEST(Replies, ErrorReplyShapes) {
  EXPECT_EQ(error_reply_json(7, "no"), R"({"op":"error","id":7,"message":"no"})");
  EXPECT_EQ(error_reply_json(7, "no", "c"), R"({"op":"error","id":7,"message":"no","code":"c"})");
  EXPECT_EQ(error_reply_json(7, "no", "c", {{"rel", "a"}, {"max", "b"}, {"rel", "c"}, {"Z", "d"}, {"re", "e"}}),
            R"({"op":"error","id":7,"message":"no","code":"c","params":{"Z":"d","max":"b","re":"e","rel":"c"}})");
  EXPECT_EQ(error_reply_frame(3, "x")[0], '\x03');
}

TEST(Replies, AReplyThatCannotBeWrittenIsAnErrorForItsId) {
  EXPECT_EQ(reply_frame_or_error(4, brisel::Result<std::string>(std::string(R"({"op":"ok","id":4})"))),
            "\x03{\"op\":\"ok\",\"id\":4}");
  auto f = reply_frame_or_error(4, brisel::Result<std::string>(brisel::err("invalid UTF-8")));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f, reply_frame(R"({"op":"error","id":4,"message":"the reply could not be written"})"));
}

TEST(Replies, RefusalCodesMatchWholeTexts) {
  EXPECT_EQ(refusal_code_of("unknown session"), "session_gone");
  EXPECT_EQ(refusal_code_of("unknown session."), std::nullopt);
  EXPECT_EQ(refusal_code_of("Unknown session"), std::nullopt);
  EXPECT_EQ(refusal_code_of("that session is being restarted"), "being_restarted");
  EXPECT_EQ(refusal_code_of(kStoppingNoStart), "machine_stopping");
  EXPECT_EQ(refusal_code_of(kStoppingNotAgain), "machine_stopping");
  EXPECT_EQ(refusal_code_of(kStoppingEnded), "machine_stopping");
  EXPECT_EQ(Refusal::of_text("unknown session").into_reply_json(5),
            R"({"op":"error","id":5,"message":"unknown session","code":"session_gone"})");
  Refusal plain{"nope", {{"k", "v"}}, std::nullopt};
  EXPECT_EQ(plain.into_reply_json(5), R"({"op":"error","id":5,"message":"nope"})");
  EXPECT_EQ(cannot_handle_text("frobnicate"), "runner 0.14.0 cannot handle request `frobnicate`");
}

TEST(Replies, StartAndSpawnErrorTexts) {
  EXPECT_EQ(start_error_text(SpawnError{spawn_error::NotInstalled{"codex", "codex"}}),
            "Codex is not installed on this runner (`codex` is not on its PATH)");
  EXPECT_EQ(start_error_text(SpawnError{spawn_error::NotInstalled{"ssh", std::nullopt}}),
            "ssh is not installed on this runner (`ssh` is not on its PATH)");
  EXPECT_EQ(spawn_error_text(spawn_error::NotInstalled{"claude", "claude"}).substr(0, 12), "Claude Code ");
  EXPECT_EQ(spawn_error_text(spawn_error::Io{"No such file"}), "spawn failed: No such file");
  EXPECT_EQ(spawn_error_text(spawn_error::PtyClosed{}), "pty channel closed");
  EXPECT_EQ(start_error_text(start_error::Stopping{}), "the runner is stopping, so no session was started");
  EXPECT_EQ(start_error_text(start_error::Updating{}), "the runner is being updated right now — try again in a moment");
  EXPECT_EQ(start_error_text(start_error::Refused{"x"}), "x");
}

TEST(FitOutgoing, RepliesOverTheCeilingAreAnsweredOthersDropped) {
  brisel::testkit::LogCapture logs("debug");
  auto big_reply = [](std::uint64_t id) {
    std::string body = "{\"op\":\"sessions\",\"id\":" + std::to_string(id) + ",\"pad\":\"";
    body += std::string(kFrameCeiling, 'x');
    body += "\"}";
    return reply_frame(body);
  };
  auto r = fit_outgoing(big_reply(42));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, reply_frame(R"({"op":"error","id":42,"message":"the reply is too large for one frame"})"));
  EXPECT_FALSE(fit_outgoing(big_reply(0)));
  EXPECT_FALSE(fit_outgoing(event_frame("{\"ev\":\"x\",\"pad\":\"" + std::string(kFrameCeiling, 'y') + "\"}")));
  EXPECT_FALSE(fit_outgoing(reply_frame(std::string(kFrameCeiling + 5, 'z'))));  // not JSON
  EXPECT_FALSE(fit_outgoing(reply_frame("{\"id\":5,\"pad\":\"" + std::string(kFrameCeiling, 'y') + "\"}")));
  EXPECT_EQ(logs.count("a frame over the ceiling is not sent"), 5u);
  EXPECT_EQ(logs.count("answered=true"), 1u);
}
