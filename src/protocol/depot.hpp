#pragma once
// Depot records that runner and hub both carry: the summary of a stored
// backup and the reasons a runner refuses a depot step.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/codec.hpp"

namespace brisel::protocol {

// Which size limit a too-large backup ran into.
enum class DepotSizeCap : std::uint8_t { max_size, hub, hard, unrecognized };

// The short description of one backup archive.
struct DepotSummary {
  std::string name;
  std::string runner;
  std::string folder;
  std::string conversation;
  std::uint64_t created_ms = 0;
  std::uint64_t size = 0;
  std::optional<std::string> origin;
  std::optional<std::string> branch;
  std::optional<std::string> commit;
  std::vector<std::string> whole;
  std::uint64_t changed = 0;
  std::uint64_t left_out = 0;
  friend bool operator==(const DepotSummary&, const DepotSummary&) = default;
};

namespace depot_refusal {
#define BRISEL_UNIT(N) \
  struct N {           \
    friend bool operator==(const N&, const N&) = default; \
  };
#define BRISEL_TEXT(N, M) \
  struct N {              \
    std::string M;        \
    friend bool operator==(const N&, const N&) = default; \
  };
BRISEL_UNIT(DepotOff)
BRISEL_UNIT(UnknownSession)
BRISEL_UNIT(NotClaude)
BRISEL_TEXT(Home, folder)
BRISEL_TEXT(Folder, detail)
BRISEL_TEXT(Out, detail)
BRISEL_TEXT(Rules, detail)
BRISEL_UNIT(NoTranscript)
BRISEL_UNIT(LinkedTranscript)
struct TranscriptTooLarge {
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  friend bool operator==(const TranscriptTooLarge&, const TranscriptTooLarge&) = default;
};
struct TooLarge {
  std::uint64_t bytes = 0;
  std::uint64_t limit = 0;
  DepotSizeCap cap = DepotSizeCap::unrecognized;
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};
BRISEL_UNIT(NoRules)
BRISEL_TEXT(RulesThere, path)
BRISEL_UNIT(PatchLink)
BRISEL_TEXT(Source, detail)
BRISEL_TEXT(Target, detail)
BRISEL_TEXT(TargetTaken, path)
BRISEL_TEXT(TargetInUse, path)
BRISEL_TEXT(Archive, detail)
BRISEL_UNIT(Busy)
BRISEL_TEXT(Git, detail)
BRISEL_TEXT(Conflict, path)
BRISEL_UNIT(TranscriptThere)
BRISEL_TEXT(StartFailed, detail)
BRISEL_TEXT(AgentMissing, program)
BRISEL_TEXT(Io, detail)
struct NoSpace {
  std::uint64_t need = 0;
  std::uint64_t free = 0;
  friend bool operator==(const NoSpace&, const NoSpace&) = default;
};
BRISEL_UNIT(Unknown)
#undef BRISEL_UNIT
#undef BRISEL_TEXT
}  // namespace depot_refusal

// Why a runner refused a depot step; a code this side does not know reads as Unknown.
using DepotRefusal = std::variant<
    depot_refusal::DepotOff, depot_refusal::UnknownSession, depot_refusal::NotClaude, depot_refusal::Home,
    depot_refusal::Folder, depot_refusal::Out, depot_refusal::Rules, depot_refusal::NoTranscript,
    depot_refusal::LinkedTranscript, depot_refusal::TranscriptTooLarge, depot_refusal::TooLarge,
    depot_refusal::NoRules, depot_refusal::RulesThere, depot_refusal::PatchLink, depot_refusal::Source,
    depot_refusal::Target, depot_refusal::TargetTaken, depot_refusal::TargetInUse, depot_refusal::Archive,
    depot_refusal::Busy, depot_refusal::Git, depot_refusal::Conflict, depot_refusal::TranscriptThere,
    depot_refusal::StartFailed, depot_refusal::AgentMissing, depot_refusal::Io, depot_refusal::NoSpace,
    depot_refusal::Unknown>;

}  // namespace brisel::protocol

namespace brisel {

template <>
struct wire::Declared<protocol::DepotSizeCap> {
  static constexpr std::string_view name = "DepotSizeCap";
  static constexpr std::array<std::string_view, 4> texts{"max_size", "hub", "hard", "unrecognized"};
  static constexpr protocol::DepotSizeCap fallback = protocol::DepotSizeCap::unrecognized;
};

template <>
struct wire::Declared<protocol::DepotSummary> {
  using S = protocol::DepotSummary;
  static constexpr std::string_view name = "DepotSummary";
  static constexpr auto members = wire::Fields{
      wire::field("name", &S::name, wire::defaulted),
      wire::field("runner", &S::runner, wire::defaulted),
      wire::field("folder", &S::folder),
      wire::field("conversation", &S::conversation),
      wire::field("created_ms", &S::created_ms),
      wire::field("size", &S::size),
      wire::field("origin", &S::origin, wire::defaulted, wire::skip_none),
      wire::field("branch", &S::branch, wire::defaulted, wire::skip_none),
      wire::field("commit", &S::commit, wire::defaulted, wire::skip_none),
      wire::field("whole", &S::whole, wire::defaulted, wire::skip_empty),
      wire::field("changed", &S::changed, wire::defaulted),
      wire::field("left_out", &S::left_out, wire::defaulted),
  };
};

#define BRISEL_DECLARE_UNIT(N)                                          \
  template <>                                                           \
  struct wire::Declared<protocol::depot_refusal::N> {                   \
    static constexpr std::string_view name = #N;                        \
    static constexpr auto members = wire::Fields{};                       \
  };
#define BRISEL_DECLARE_ONE(N, M)                                        \
  template <>                                                           \
  struct wire::Declared<protocol::depot_refusal::N> {                   \
    static constexpr std::string_view name = #N;                        \
    static constexpr auto members = wire::Fields{wire::field(#M, &protocol::depot_refusal::N::M)}; \
  };
BRISEL_DECLARE_UNIT(DepotOff)
BRISEL_DECLARE_UNIT(UnknownSession)
BRISEL_DECLARE_UNIT(NotClaude)
BRISEL_DECLARE_ONE(Home, folder)
BRISEL_DECLARE_ONE(Folder, detail)
BRISEL_DECLARE_ONE(Out, detail)
BRISEL_DECLARE_ONE(Rules, detail)
BRISEL_DECLARE_UNIT(NoTranscript)
BRISEL_DECLARE_UNIT(LinkedTranscript)
BRISEL_DECLARE_UNIT(NoRules)
BRISEL_DECLARE_ONE(RulesThere, path)
BRISEL_DECLARE_UNIT(PatchLink)
BRISEL_DECLARE_ONE(Source, detail)
BRISEL_DECLARE_ONE(Target, detail)
BRISEL_DECLARE_ONE(TargetTaken, path)
BRISEL_DECLARE_ONE(TargetInUse, path)
BRISEL_DECLARE_ONE(Archive, detail)
BRISEL_DECLARE_UNIT(Busy)
BRISEL_DECLARE_ONE(Git, detail)
BRISEL_DECLARE_ONE(Conflict, path)
BRISEL_DECLARE_UNIT(TranscriptThere)
BRISEL_DECLARE_ONE(StartFailed, detail)
BRISEL_DECLARE_ONE(AgentMissing, program)
BRISEL_DECLARE_ONE(Io, detail)
BRISEL_DECLARE_UNIT(Unknown)
#undef BRISEL_DECLARE_UNIT
#undef BRISEL_DECLARE_ONE

template <>
struct wire::Declared<protocol::depot_refusal::TranscriptTooLarge> {
  static constexpr std::string_view name = "TranscriptTooLarge";
  static constexpr auto members = wire::Fields{
      wire::field("bytes", &protocol::depot_refusal::TranscriptTooLarge::bytes),
      wire::field("limit", &protocol::depot_refusal::TranscriptTooLarge::limit),
  };
};
template <>
struct wire::Declared<protocol::depot_refusal::TooLarge> {
  static constexpr std::string_view name = "TooLarge";
  static constexpr auto members = wire::Fields{
      wire::field("bytes", &protocol::depot_refusal::TooLarge::bytes),
      wire::field("limit", &protocol::depot_refusal::TooLarge::limit),
      wire::field("cap", &protocol::depot_refusal::TooLarge::cap,
                  wire::defaults_to(protocol::DepotSizeCap::unrecognized)),
  };
};
template <>
struct wire::Declared<protocol::depot_refusal::NoSpace> {
  static constexpr std::string_view name = "NoSpace";
  static constexpr auto members = wire::Fields{
      wire::field("need", &protocol::depot_refusal::NoSpace::need),
      wire::field("free", &protocol::depot_refusal::NoSpace::free),
  };
};

template <>
struct wire::Declared<protocol::DepotRefusal> {
  static constexpr std::string_view name = "DepotRefusal";
  static constexpr std::string_view tag = "code";
  static constexpr std::array<std::string_view, 28> tags{
      "depot_off", "unknown_session", "not_claude", "home", "folder", "out", "rules", "no_transcript",
      "linked_transcript", "transcript_too_large", "too_large", "no_rules", "rules_there", "patch_link",
      "source", "target", "target_taken", "target_in_use", "archive", "busy", "git", "conflict",
      "transcript_there", "start_failed", "agent_missing", "io", "no_space", "unknown"};
  static constexpr std::size_t fallback = 27;
  static constexpr bool numeric_tags = true;
};

}  // namespace brisel
