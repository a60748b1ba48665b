#include "runner/state/errors.hpp"

namespace brisel::runner {

std::string FolderRefusal::display() const {
  switch (kind) {
    case Case::PathTooLong: return "a folder's path is too long";
    case Case::HiddenCharacter: return "a folder with a hidden character: " + path;
    case Case::NetworkOrDevice: return "a folder rejected (UNC/device path): " + path;
    case Case::NotAbsoluteOrNotNormal: return "a folder must be an absolute path without . or ..: " + path;
  }
  return {};
}

std::string RestoreRefusal::display() const {
  switch (kind) {
    case Case::Archive: return "the archive: " + text;
    case Case::TargetFolder: return "the target folder: " + text;
    case Case::TargetNotEmpty: return text + " is there and is not an empty folder; choose another folder";
    case Case::TargetInUse:
      return text +
             " is in use: a session of this runner runs in it or under it, another restore fills it, or a program "
             "holds it open or the runner has no access to it";
    case Case::ArchiveRefused: return "the archive is refused: " + text;
    case Case::RestoreRunning: return "a restore of this conversation is running already";
    case Case::Git: return "git: " + text;
    case Case::GitLfsOverlap:
      return text + " is in the archive and in the repository; only a Git LFS file is written over";
    case Case::TranscriptInProject:
      return "the conversation's transcript already lies in the project of that folder; choose another folder";
    case Case::CodexConversationHere:
      return "the Codex conversation is on this runner already; a second copy of it cannot be restored";
    case Case::FolderCannotStart: return text + ", which the backup's agent starts with, cannot start on this runner";
    case Case::Other: return text;
  }
  return {};
}

std::string EntryRefusal::display() const {
  switch (kind) {
    case Case::NotRelative: return path + " is not a relative path";
    case Case::NotNfc: return path + " is not in NFC";
    case Case::Outside: return path + " points outside the folder";
    case Case::NotPlain: return path + ": " + step + " is not a plain name";
    case Case::ThroughLink: return "it goes through another link";
  }
  return {};
}

std::string StateFileError::display() const {
  switch (kind) {
    case Case::FolderNotPlain: return "its folder is not a plain folder";
    case Case::Io: return text;
    case Case::FileNotPlain: return "not a plain file";
    case Case::ContentDoesNotParse:
      return "not " + text + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
  }
  return {};
}

std::string RenameError::display() const {
  switch (kind) {
    case Case::KeyFileMoreThanOne: return "more than one key file for that claude";
    case Case::KeyFileUnreadable: return "the claude's key file cannot be read";
    case Case::KeyFileUnexpected: return "the claude's key file is not what was expected";
    case Case::NoLiveInstance: return "no live claude for the session";
    case Case::NoRenameChannel: return "the claude takes no rename (no messaging socket, or another protocol)";
    case Case::NoKeyFile: return "the claude has no key file";
    case Case::ConnectionRefused: return "the claude's socket did not take the connection";
    case Case::WriteFailed: return "the rename could not be written to the claude's socket";
    case Case::NotShownInTime: return "the claude's record did not show the name in time";
  }
  return {};
}

std::string AgentVersion::display() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string PluginRefusal::display() const {
  switch (kind) {
    case Case::NotClaudeType: return "the session type does not say agent = \"claude\"";
    case Case::WrongPart: return "the plugin is not for the part this session plays";
    case Case::TurnedOff: return "turned off in the runner's settings";
    case Case::NoVersion: return "`claude --version` gave no version";
    case Case::TooOld: return "Claude Code " + found.display() + " is older than " + needed.display();
    case Case::Unreadable: return text + " exists and cannot be read";
    case Case::NotJson: return text + " is no JSON and names the plugin";
    case Case::AlreadyInstalled: return "a plugin named " + text + " is already installed";
    case Case::Forbidden: return "the organisation forbids it (" + text + ")";
    case Case::Other: return text;
  }
  return {};
}

std::string ResumeRefusal::display() const {
  switch (kind) {
    case Case::NoRecord: return "the record does not say how the session ran";
    case Case::StartFailed:
    case Case::SpawnFailed:
    case Case::Fixed: return text;
    case Case::Stopping: return "the runner is stopping, so the session was not started again";
    case Case::Gone: return "the stopped session is no longer in the list";
  }
  return {};
}

std::string ResumeRefusal::code() const { return kind == Case::Stopping ? "machine_stopping" : std::string(); }

std::string AgentFilesError::display() const {
  switch (kind) {
    case Case::Message: return text;
    case Case::DoesNotParse: return text + " does not parse";
    case Case::Unreadable: return text + " cannot be read: " + io_error;
  }
  return {};
}

std::string ProposalRefusal::display() const {
  switch (kind) {
    case Case::ReasonTooLong: return "the reason is longer than " + std::to_string(kMaxProposalReason) + " characters";
    case Case::ReasonNotPlain:
      return "the reason holds a character that is not shown as text (a control, format or invisible one, or a "
             "line break): write it as plain text on one line";
    case Case::NoChange: return "not proposed: the setting is so already";
    case Case::AlreadyWaiting: return "limit: changes wait for the user already; propose again once they answered";
    case Case::HourlyLimit: return "limit: at most 3 proposed changes an hour";
  }
  return {};
}

bool proposal_reason_fits(const std::string& reason) {
  std::size_t chars = 0;
  for (unsigned char c : reason) chars += (c & 0xC0) != 0x80;  // count lead bytes only
  return chars <= kMaxProposalReason;
}

std::string SessionTypeParamError::display() const {
  switch (kind) {
    case Case::TakesNone: return "session_type '" + name + "' takes no parameters";
    case Case::Unknown: return "unknown parameter: '" + name + "'";
    case Case::Missing: return "missing required parameter: '" + name + "'";
    case Case::Invalid: return "invalid " + param_kind + " '" + name + "': " + detail;
  }
  return {};
}

std::string CodexDeliveryError::display() const {
  if (kind == Case::TooLong)
    return "too long for a codex session on Windows: shorten it by at least " + std::to_string(excess) +
           " characters";
  return text;
}

}  // namespace brisel::runner
