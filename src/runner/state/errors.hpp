#pragma once
// The runner's error kinds that reach the user as text: one fixed display per
// case, lower-case, no closing full stop. Raising code builds the values; the
// refusal record takes the display as its message.
#include <cstdint>
#include <string>

namespace brisel::runner {

// Why a folder named in settings (browse roots, default folder) is refused.
struct FolderRefusal {
  enum class Case { PathTooLong, HiddenCharacter, NetworkOrDevice, NotAbsoluteOrNotNormal } kind;
  std::string path{};
  std::string display() const;
};

// Why a depot backup is not restored.
struct RestoreRefusal {
  enum class Case {
    Archive,
    TargetFolder,
    TargetNotEmpty,
    TargetInUse,
    ArchiveRefused,
    RestoreRunning,
    Git,
    GitLfsOverlap,
    TranscriptInProject,
    CodexConversationHere,
    FolderCannotStart,
    Other,
  } kind;
  std::string text{};  // the text or the path the case carries
  std::string display() const;
};

// Why a path may not be an entry of a depot archive.
struct EntryRefusal {
  enum class Case { NotRelative, NotNfc, Outside, NotPlain, ThroughLink } kind;
  std::string path{};  // NotPlain: the target
  std::string step{};  // NotPlain only
  std::string display() const;
};

// Why one of the runner's small state files was not read.
struct StateFileError {
  enum class Case { FolderNotPlain, Io, FileNotPlain, ContentDoesNotParse } kind;
  std::string text{};  // Io: the I/O error's text; ContentDoesNotParse: what
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string display() const;
};

// Why a Claude session could not be renamed through its live instance.
struct RenameError {
  enum class Case {
    KeyFileMoreThanOne,
    KeyFileUnreadable,
    KeyFileUnexpected,
    NoLiveInstance,
    NoRenameChannel,
    NoKeyFile,
    ConnectionRefused,
    WriteFailed,
    NotShownInTime,
  } kind;
  std::string display() const;
};

// A version of an agent program: major.minor.patch.
struct AgentVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  std::string display() const;
  friend bool operator==(const AgentVersion&, const AgentVersion&) = default;
};

// Why an agent plug-in is not set up or not installed.
struct PluginRefusal {
  enum class Case {
    NotClaudeType,
    WrongPart,
    TurnedOff,
    NoVersion,
    TooOld,
    Unreadable,
    NotJson,
    AlreadyInstalled,
    Forbidden,
    Other,
  } kind;
  std::string text{};  // path, name, reason or text, as the case carries
  AgentVersion found{}, needed{};
  std::string display() const;
};

// Why a stopped session is not taken up again.
struct ResumeRefusal {
  enum class Case { NoRecord, StartFailed, SpawnFailed, Stopping, Gone, Fixed } kind;
  std::string text{};  // the failure text of StartFailed/SpawnFailed, or the fixed text
  std::string display() const;
  // Refusal code the runner's code table gives, empty where none.
  std::string code() const;
};

// Why a file the runner writes for an agent program was not handled.
struct AgentFilesError {
  enum class Case { Message, DoesNotParse, Unreadable } kind;
  std::string text{};  // message or path
  std::string io_error{};
  std::string display() const;
};

// Why an agent's proposal is not put to the user.
struct ProposalRefusal {
  enum class Case { ReasonTooLong, ReasonNotPlain, NoChange, AlreadyWaiting, HourlyLimit } kind;
  std::string display() const;
};
inline constexpr std::size_t kMaxProposalReason = 300;
// Whether a proposal's reason keeps to the length rule (counted in characters).
bool proposal_reason_fits(const std::string& reason_utf8);

// Why the parameters of a start do not fit its session type.
struct SessionTypeParamError {
  enum class Case { TakesNone, Unknown, Missing, Invalid } kind;
  std::string name{};  // TakesNone: the type id
  std::string param_kind{};
  std::string detail{};
  std::string display() const;
};

// Why a bus message cannot be handed to a Codex session.
struct CodexDeliveryError {
  enum class Case { TooLong, Other } kind;
  std::uint64_t excess = 0;
  std::string text{};
  std::string display() const;
};

// An error with one fixed text.
struct FixedMessage {
  std::string text{};
  std::string display() const { return text; }
};

}  // namespace brisel::runner
