#include "runner/session/status.hpp"

namespace brisel::runner::session {

namespace {
constexpr auto kFreshAge = std::chrono::seconds(1800);
}

TurnBy turn_by_from(const std::optional<std::string>& t) {
  if (!t) return TurnBy::Other;
  if (*t == "person") return TurnBy::Person;
  if (*t == "bridge") return TurnBy::Bridge;
  if (*t == "peer") return TurnBy::Peer;
  if (*t == "bus") return TurnBy::Bus;
  if (*t == "plugin") return TurnBy::Plugin;
  if (*t == "task") return TurnBy::Task;
  return TurnBy::Other;
}

std::optional<PluginTurn> plugin_turn(const std::optional<AgentStatus>& st) {
  if (!st || !st->report.turn_at) return std::nullopt;
  return PluginTurn{*st->report.turn_at, turn_by_from(st->report.turn_by), st->report.phase == "working"};
}

std::optional<PluginPhase> plugin_phase(const std::optional<AgentStatus>& st, std::uint64_t started_ms,
                                        runtime::Clock::steady_point now) {
  if (!st) return std::nullopt;
  PluginPhase p;
  p.phase = st->report.phase;
  p.new_turn = p.phase == "working" && st->report.turn_at && *st->report.turn_at > started_ms + 1000;
  if (now >= st->arrived) p.age = now - st->arrived;
  return p;
}

bool background_work(const std::optional<AgentStatus>& st, runtime::Clock::steady_point now) {
  if (!st || now - st->arrived >= kFreshAge) return false;
  std::uint64_t a = st->report.agents.value_or(0), f = st->report.forks.value_or(0);
  std::uint64_t sum = a + f < a ? UINT64_MAX : a + f;
  return sum > 0;
}

bool bridge_turn(const std::optional<AgentStatus>& st, std::uint64_t boundary) {
  auto t = plugin_turn(st);
  return t && t->turn_by == TurnBy::Bridge && t->turn_at >= boundary;
}

PluginVerdict plugin_verdict(TitleState title, const std::optional<PluginPhase>& phase) {
  if (title != TitleState::Unknown || !phase || !phase->age || *phase->age >= kFreshAge) return PluginVerdict::Nothing;
  if (phase->new_turn) return PluginVerdict::Works;
  if (phase->phase == "idle") return PluginVerdict::Idle;
  return PluginVerdict::Nothing;
}

StepEffects step_effects(std::optional<SessionState> last, SessionState target, const StepFlags& f, bool unread) {
  StepKind kind;
  switch (target) {
    case SessionState::working: kind = StepKind::Work; break;
    case SessionState::active: kind = StepKind::Activity; break;
    case SessionState::running: kind = StepKind::Running; break;
    case SessionState::dead: kind = StepKind::Ended; break;
    case SessionState::unknown: kind = StepKind::Unknown; break;
    case SessionState::waiting:
    default:
      if (f.start_period_given && (f.starting || f.in_initial_period) && !f.unprompted) kind = StepKind::Restoring;
      else if (!f.start_period_given && f.starting) kind = StepKind::Starting;
      else if (f.ending) kind = StepKind::Ending;
      else if (f.muted) kind = StepKind::Muted;
      else if (f.interrupt) kind = StepKind::UserInterrupt;
      else if (f.bridge_turn) kind = StepKind::RemoteEnded;
      else kind = StepKind::TurnEnded;
      break;
  }
  std::uint8_t bits = 0;
  bool was_waiting = last == SessionState::waiting;
  if (target == SessionState::waiting) {
    if (!was_waiting) {
      if (!unread) {
        if (kind == StepKind::TurnEnded) bits |= kArmUnread;
        if (kind == StepKind::RemoteEnded) bits |= kArmUnreadRemote;
      }
      if (kind == StepKind::Starting) bits |= kWaitedInStart;
    }
  } else if (was_waiting) {
    bits |= kLeftWaiting;
    if (target == SessionState::working || target == SessionState::active || target == SessionState::running)
      bits |= f.agent_state ? kRearmReminder : kClearUnread;
    else
      bits |= kClearUnread;
  }
  if (target == SessionState::working) bits |= kEndInitial;
  return {kind, bits};
}

Decision decide_state(const DecideInputs& in) {
  SessionState poll = in.poll;
  if (in.activity_from_output && in.in_initial_period && poll == SessionState::working) poll = SessionState::running;
  Decision d{SessionState::unknown, poll, in.bell_waiting, false};
  auto with_base = [&](SessionState base) {
    if (in.bell_waiting && base != SessionState::working) {
      d.decided = SessionState::waiting;
      d.keep_bell = true;
    } else if (in.background && base == SessionState::waiting) {
      d.decided = SessionState::working;
      d.background_hold = true;
      d.keep_bell = in.bell_waiting;
    } else {
      d.decided = base;
      d.keep_bell = false;
    }
    return d;
  };
  auto idle = [&] {
    if (in.bell_waiting) {
      d.decided = SessionState::waiting;
      d.keep_bell = true;
    } else if (in.background) {
      d.decided = SessionState::working;
      d.background_hold = true;
      d.keep_bell = false;
    } else {
      d.decided = SessionState::waiting;
      d.keep_bell = false;
    }
    return d;
  };
  auto activity = [&] {
    if (!in.active) return with_base(poll);
    if (in.bell_waiting) {
      d.decided = SessionState::waiting;
      d.keep_bell = true;
      return d;
    }
    d.decided = SessionState::active;
    d.keep_bell = false;
    return d;
  };
  auto working = [&] {
    d.decided = SessionState::working;
    d.keep_bell = false;
    return d;
  };
  if (in.reported) return with_base(*in.reported);
  if (in.title == TitleState::Working) return working();
  if (in.title == TitleState::Idle) return idle();
  if (in.plugin && in.activity_from_output) {
    if (poll == SessionState::working || (poll != SessionState::waiting && !in.bell_waiting)) return working();
    return activity();
  }
  if (in.activity_from_output) {
    if (poll == SessionState::working) return working();
    return activity();
  }
  if (poll == SessionState::working) return idle();
  return with_base(poll);
}

std::optional<LastState> last_state_for_asked_end(std::optional<SessionState> s) {
  if (!s) return LastState::done;
  switch (*s) {
    case SessionState::working:
    case SessionState::active: return LastState::dead;
    case SessionState::waiting: return LastState::idle;
    default: return std::nullopt;
  }
}

std::optional<LastState> decide_last_state(const ExitFacts& f) {
  if (f.end_asked) return last_state_for_asked_end(f.state);
  if (f.wait_failed) return LastState::dead;
  if (f.success) return LastState::done;
  return LastState::failed;
}

}  // namespace brisel::runner::session
