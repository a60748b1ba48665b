#include <gtest/gtest.h>

#include "runner/state/errors.hpp"

using namespace brisel::runner;

TEST(ErrorTexts, DisplaysAreExact) {
  using F = FolderRefusal::Case;
  using S = StateFileError::Case;
  using P = SessionTypeParamError::Case;
  struct Case {
    std::string got, want;
  };
  std::vector<Case> cases = {
      {FolderRefusal{F::NetworkOrDevice, "//server/share"}.display(),
       "a folder rejected (UNC/device path): //server/share"},
      {FolderRefusal{F::PathTooLong, "x"}.display(), "a folder's path is too long"},
      {StateFileError{S::ContentDoesNotParse, "JSON", 3, 14}.display(), "not JSON (line 3, column 14)"},
      {SessionTypeParamError{P::Invalid, "port", "number", ""}.display(), "invalid number 'port': "},
      {SessionTypeParamError{P::TakesNone, "shell"}.display(), "session_type 'shell' takes no parameters"},
      {CodexDeliveryError{CodexDeliveryError::Case::TooLong, 12}.display(),
       "too long for a codex session on Windows: shorten it by at least 12 characters"},
      {AgentVersion{2, 1, 37}.display(), "2.1.37"},
      {PluginRefusal{PluginRefusal::Case::TooOld, "", {1, 0, 3}, {2, 1, 0}}.display(),
       "Claude Code 1.0.3 is older than 2.1.0"},
      {PluginRefusal{PluginRefusal::Case::NotClaudeType}.display(),
       "the session type does not say agent = \"claude\""},
      {EntryRefusal{EntryRefusal::Case::NotPlain, "a/b", "c"}.display(), "a/b: c is not a plain name"},
      {RestoreRefusal{RestoreRefusal::Case::TargetNotEmpty, "/t"}.display(),
       "/t is there and is not an empty folder; choose another folder"},
      {ProposalRefusal{ProposalRefusal::Case::ReasonTooLong}.display(), "the reason is longer than 300 characters"},
      {AgentFilesError{AgentFilesError::Case::Unreadable, "/f", "Permission denied"}.display(),
       "/f cannot be read: Permission denied"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
  ResumeRefusal stopping{ResumeRefusal::Case::Stopping};
  EXPECT_EQ(stopping.code(), "machine_stopping");
  EXPECT_EQ(ResumeRefusal{ResumeRefusal::Case::Gone}.code(), "");
}

TEST(ErrorTexts, ProposalReasonLengthCountsCharacters) {
  EXPECT_TRUE(proposal_reason_fits(std::string(300, 'a')));
  EXPECT_FALSE(proposal_reason_fits(std::string(301, 'a')));
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\xc3\xa4";
  EXPECT_TRUE(proposal_reason_fits(umlauts));
}
