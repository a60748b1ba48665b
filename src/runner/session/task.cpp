#include "runner/session/task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utf8proc.h>

#include <algorithm>
#include <random>

#include "platform/proc_info.hpp"
#include "runner/session/dump.hpp"
#include "runner/session/osc.hpp"
#include "runtime/log.hpp"
#include "runtime/supervised.hpp"

namespace brisel::runner::session {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kTarget = "brisel_runner::session";
// One pass's output: at most one reader chunk's worth of bytes.
constexpr std::size_t kBatchBytes = 32768;
constexpr std::size_t kBatchChunks = 16;
using Instant = runtime::Clock::steady_point;
using Duration = std::chrono::nanoseconds;

std::string size_text(Size s) { return std::to_string(s.cols) + "x" + std::to_string(s.rows); }

// Removes Unicode white space; used on the last screen rows.
std::string without_space(std::string_view text) {
  std::string out;
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp;
    auto len = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (len <= 0) {
      out.push_back(text[i++]);
      continue;
    }
    auto cat = utf8proc_category(cp);
    bool space = (cp >= 9 && cp <= 13) || cp == 0x85 || cat == UTF8PROC_CATEGORY_ZS ||
                 cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
    if (!space) out.append(text.substr(i, static_cast<std::size_t>(len)));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

struct UnreadTimer {
  enum class State { Idle, Armed, Fired };
  State state = State::Idle;
  Instant deadline{};
  std::uint64_t since_ms = 0;
  bool stamp_at_fire = false;
  bool idle() const { return state == State::Idle; }
};

// Where the pumps leave what arrived, for the task to take. Everything here
// lives on the session's strand.
struct Inlets {
  runtime::Watch<std::uint64_t> wake{0};
  std::optional<OutputChunk> out;
  bool out_end = false;
  // The output pump is inside a receive: a chunk it took off the queue may
  // be on its way to `out`, so nobody else may take from the queue now.
  bool out_receiving = false;
  runtime::Watch<std::uint64_t> out_taken{0};
  std::optional<PtyExit> exit;
  std::optional<SessionCommand> cmd;
  bool cmd_end = false;
  bool cmd_receiving = false;
  runtime::Watch<std::uint64_t> cmd_taken{0};
  bool stopped = false;
  void ping() {
    wake.modify([](std::uint64_t& v) {
      ++v;
      return true;
    });
  }
  static void bump(runtime::Watch<std::uint64_t>& w) {
    w.modify([](std::uint64_t& v) {
      ++v;
      return true;
    });
  }
};

// Each pump holds at most one item and waits until the task took it, so the
// bounded queues still hold back a program (or senders) the task cannot
// keep up with, and no item is ever lost to a cancelled wait.
template <class T>
asio::awaitable<void> pump(std::shared_ptr<Inlets> in, runtime::Channel<T> ch, std::optional<T> Inlets::*slot,
                           bool Inlets::*end, runtime::Watch<std::uint64_t> Inlets::*taken,
                           bool Inlets::*receiving) {
  for (;;) {
    auto seen = ((*in).*taken).version();
    (*in).*receiving = true;
    auto v = co_await ch.recv();
    (*in).*receiving = false;
    if (in->stopped) co_return;
    if (!v) {
      (*in).*end = true;
      in->ping();
      co_return;
    }
    (*in).*slot = std::move(*v);
    in->ping();
    co_await ((*in).*taken).changed(seen);
  }
}

asio::awaitable<void> pump_exit(std::shared_ptr<Inlets> in, runtime::OneshotReceiver<PtyExit> rx) {
  auto v = co_await rx.wait();
  if (in->stopped) co_return;
  // An exit slot dropped without a record means the wait for the program failed.
  in->exit = v.value_or(PtyExit{0, false, true});
  in->ping();
}

}  // namespace

bool typed_input(std::string_view b) {
  // Terminal reports a view sends on the program's behalf: cursor position,
  // device attributes and status, focus changes, and OSC answers.
  std::size_t i = 0;
  while (i < b.size()) {
    if (b[i] != '\033' || i + 1 >= b.size()) return true;
    if (b[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < b.size() && (std::isdigit(static_cast<unsigned char>(b[j])) || b[j] == ';' || b[j] == '?' ||
                              b[j] == '>'))
        ++j;
      if (j >= b.size()) return true;
      char f = b[j];
      bool report = (f == 'R' && j > i + 2) || f == 'c' || f == 'n' || ((f == 'I' || f == 'O') && j == i + 2);
      if (!report) return true;
      i = j + 1;
    } else if (b[i + 1] == ']') {
      std::size_t j = i + 2;
      while (j < b.size() && b[j] != '\a' && !(b[j] == '\033' && j + 1 < b.size() && b[j + 1] == '\\')) ++j;
      if (j >= b.size()) return true;
      i = j + (b[j] == '\a' ? 1 : 2);
    } else {
      return true;
    }
  }
  return false;
}

class SessionTask {
 public:
  struct Start {
    std::optional<Duration> start_period;
    std::uint64_t alert_since = 0;
    bool alert_quiet = false;
    bool last_waiting = false;
    bool starting = false;
  };
  SessionTask(SessionId id, ProgramLink program, const SessionLaunch& l, SessionEnv env,
              std::shared_ptr<SessionCells> cells, CommandQueue commands, const Start& st, Duration unread_delay,
              Duration reminder_period)
      : id_(id),
        env_(std::move(env)),
        clock_(*env_.clock),
        cells_(std::move(cells)),
        control_(std::move(program.control)),
        output_(std::move(program.output)),
        exit_rx_(std::move(program.exit)),
        commands_(std::move(commands)),
        history_(l.carried_history ? *l.carried_history : OutputHistory()),
        applied_(l.size),
        activity_from_output_(l.activity_from_output),
        is_codex_(l.is_codex),
        no_waiting_(l.no_waiting),
        unread_delay_(unread_delay),
        reminder_period_(reminder_period),
        pictures_(hex32(id)) {
    start_period_ = st.start_period;
    start_unread_delay_ = l.start_unread_delay;
    initial_screen_ = l.initial_screen;
    alert_since_ms_ = st.alert_since;
    alert_quiet_ = st.alert_since != 0 && st.alert_quiet;
    muted_ = l.muted;
    starting_ = st.starting;
    carried_ = st.last_waiting;
  }

  asio::awaitable<void> run();

 private:
  // ---- small helpers
  Instant now() const { return clock_.now(); }
  std::uint64_t now_ms() const { return runtime::now_ms(clock_); }
  void event(const Event& ev) { broadcast_event(views_, ev); }
  void changed() {
    if (env_.changed) env_.changed();
  }
  std::optional<AgentStatus> agent() const {
    return cells_->locked([](SessionCells& c) { return c.agent_status; });
  }
  bool unprompted() const { return cells_->unprompted_turn.load(); }
  bool state_log() const { return env_.switches && env_.switches->state_log.load(); }
  asio::awaitable<bool> pty(PtyCommand&& c) {
    if (!control_) co_return false;
    bool sent = co_await control_->send(std::move(c));
    co_return sent;
  }
  // The exit as the views are told it: a signed code, as the wire has it.
  ExitEvent exit_event() const {
    std::optional<std::int32_t> code;
    if (exit_code_) code = static_cast<std::int32_t>(*exit_code_);
    return ExitEvent{wire_id(id_), code, ended_state_};
  }
  void status_event(SessionState s) { event(StatusEvent{wire_id(id_), s, std::nullopt, starting_}); }
  void set_status_cell(SessionState s) {
    cells_->status.set(s);
    auto t = now();
    cells_->locked([&](SessionCells& c) {
      if (s == SessionState::waiting) c.record.waiting_since = t;
      else c.record.waiting_since.reset();
      return 0;
    });
  }
  bool within_interrupt_window() const {
    if (!user_interrupt_at_) return false;
    auto limit = std::min<Duration>(interrupt_window_ + 3s, 15s);
    return now() - *user_interrupt_at_ < limit;
  }
  bool bridge() const { return bridge_turn(agent(), turn_boundary_ms_); }

  // ---- unread state
  void arm_timer(Duration delay, std::uint64_t since, bool stamp) {
    timer_ = {UnreadTimer::State::Armed, now() + delay, since, stamp};
    timer_restored_ = false;
  }
  void set_unread_cells() {
    cells_->quiet.store(quiet_);
    cells_->unread_since.store(unread_since_ms_);
  }
  void clear_unread() {
    unread_ = false;
    unread_since_ms_ = 0;
    quiet_ = false;
    set_unread_cells();
    event(unread_event(id_, 0, false, now_ms()));
    changed();
  }
  void mark_unread(std::uint64_t since, bool quiet) {
    unread_ = true;
    unread_since_ms_ = since;
    quiet_ = quiet;
    set_unread_cells();
    event(unread_event(id_, since, quiet, now_ms()));
    changed();
  }
  void carry_alert(std::uint64_t since, bool quiet) {
    cells_->locked([&](SessionCells& c) {
      c.carried_alert = {since, quiet};
      return 0;
    });
  }
  // The agent compacted its context since the boundary and began no turn after.
  bool compacted_only() const {
    auto st = agent();
    if (!st || !st->report.compaction_at || *st->report.compaction_at < turn_boundary_ms_) return false;
    auto t = plugin_turn(st);
    return !t || t->turn_at < *st->report.compaction_at;
  }
  bool unread_timer_check() const {
    if (timer_restored_ || unprompted()) return true;
    if (compacted_only()) return false;
    auto stamp = cells_->timer_stamp.load();
    if (stamp >= 1 && stamp >= waiting_since_ms_ && !timer_armed_at_turn_) return false;
    return true;
  }
  bool quiet_rule() const {
    auto t = plugin_turn(agent());
    return t && !unprompted() && t->turn_at >= turn_boundary_ms_ &&
           (t->turn_by == TurnBy::Peer || t->turn_by == TurnBy::Bus);
  }
  void reminder_check() {
    if (unread_ && !compacted_only()) {
      auto t = plugin_turn(agent());
      bool others = t && (t->turn_by == TurnBy::Peer || t->turn_by == TurnBy::Bus || t->turn_by == TurnBy::Plugin ||
                          t->turn_by == TurnBy::Task);
      if (!t || t->turn_at < turn_boundary_ms_ || !others) clear_unread();
    }
    auto saved = std::exchange(saved_, UnreadTimer{});
    if (!saved.idle() && compacted_only()) {
      timer_ = saved;
      timer_restored_ = true;
    }
  }
  void carry_pending_unread() {
    if (!timer_.idle() && unread_timer_check()) carry_alert(timer_.since_ms, quiet_rule());
  }

  // ---- status moves
  void apply_step(SessionState target, StepKind kind, std::uint8_t bits) {
    if (state_log())
      log::info(kTarget, "state: step",
                {log::text("session", hex32(id_)), log::display("from", last_ ? state_name(*last_) : "none"),
                 log::display("to", state_name(target)), log::display("kind", step_kind_name(kind))});
    set_status_cell(target);
    status_event(target);
    waited_during_start_ = bits & kWaitedInStart;
    last_step_user_interrupt_ = kind == StepKind::UserInterrupt;
    interrupt_pending_at_step_ = kind == StepKind::UserInterrupt ? interrupt_pending_ : false;
    if (bits & kEndInitial) in_initial_period_ = false;
    if (target == SessionState::waiting) {
      waiting_since_ms_ = now_ms();
    } else if (bits & kLeftWaiting) {
      auto t = plugin_turn(agent());
      if (!(t && t->working && t->turn_at < waiting_since_ms_)) {
        turn_boundary_ms_ = waiting_since_ms_;
        timer_armed_at_turn_ = timer_.state == UnreadTimer::State::Armed;
      }
    }
    if ((bits & (kArmUnread | kArmUnreadRemote)) && (!timer_restored_ || timer_.idle())) {
      bool remote = bits & kArmUnreadRemote;
      arm_timer(remote ? Duration(120s) : unread_delay_, waiting_since_ms_, remote);
    } else if (bits & kLeftWaiting) {
      if (!agent() || timer_.idle()) {
        saved_ = {};
      } else {
        saved_ = timer_;
        if (!reminder_) reminder_ = now() + reminder_period_;
      }
      timer_ = {};
    }
    if ((bits & kClearUnread) && unread_) clear_unread();
    else if ((bits & kRearmReminder) && unread_) reminder_ = now() + reminder_period_;
    last_ = target;
  }
  void step_to(SessionState target) {
    StepFlags f;
    f.starting = starting_;
    f.start_period_given = start_period_given_;
    f.in_initial_period = in_initial_period_;
    f.ending = ending_;
    f.muted = muted_;
    f.interrupt = interrupt_pending_ || within_interrupt_window();
    f.agent_state = agent().has_value();
    f.bridge_turn = bridge();
    f.unprompted = unprompted();
    auto e = step_effects(last_, target, f, unread_);
    apply_step(target, e.kind, e.bits);
  }
  // Moves a waiting session back to Working while the agent works in the background.
  void hold_back() {
    if (state_log()) log::info(kTarget, "state: held for the background", {log::text("session", hex32(id_))});
    set_status_cell(SessionState::working);
    status_event(SessionState::working);
    timer_ = {};
    last_ = SessionState::working;
    held_ = true;
  }
  // The decision for a title or a Codex report, with the background hold.
  void decide_target(std::optional<SessionState> target, bool working_overrides_no_waiting) {
    bool overridden = false;
    if (target == SessionState::waiting && background_work(agent(), now()) && !unprompted() && !bell_waiting_) {
      overridden = true;
      if (last_ == SessionState::waiting) {
        hold_back();
        return;
      }
      target = SessionState::working;
    }
    if (target && target != last_ &&
        ((working_overrides_no_waiting && *target == SessionState::working) || *target != SessionState::waiting ||
         !no_waiting_))
      step_to(*target);
    held_ = overridden;
  }
  void end_start_period() {
    starting_ = false;
    cells_->starting.store(false);
    auto s = cells_->status.get();
    event(StatusEvent{wire_id(id_), s, std::nullopt, false});
    if (s == SessionState::waiting && waited_during_start_ && !muted_ && !unread_ && !ending_ && timer_.idle()) {
      bool b = bridge();
      arm_timer(b ? Duration(120s) : unread_delay_, waiting_since_ms_, b);
    }
    waited_during_start_ = false;
    changed();
  }
  void activity_rule(bool echo) {
    if (!activity_from_output_ || echo) return;
    if (starting_ || title_state_ == TitleState::Idle ||
        plugin_verdict(title_state_, plugin_phase(agent(), started_ms_, now())) == PluginVerdict::Idle)
      return;
    activity_at_ = now();
    if (exited_ || bell_waiting_) return;
    if (!last_ || *last_ == SessionState::waiting || *last_ == SessionState::running ||
        *last_ == SessionState::dead || *last_ == SessionState::unknown)
      step_to(SessionState::active);
  }
  void waiting_rule(bool echo_bell) {
    if (echo_bell) {
      if (env_.client_events) env_.client_events(BellEvent{wire_id(id_)});
      return;
    }
    bell_waiting_ = true;
    user_interrupt_at_.reset();
    if (last_step_user_interrupt_ && last_ == SessionState::waiting && !unread_ && !muted_ && timer_.idle()) {
      last_step_user_interrupt_ = false;
      bool b = bridge();
      arm_timer(b ? Duration(120s) : unread_delay_, now_ms(), b);
    }
    if (no_waiting_ || last_ == SessionState::waiting) return;
    if (reminder_) {
      reminder_.reset();
      reminder_check();
    }
    step_to(SessionState::waiting);
  }
  void codex_rule(const osc::CodexState& r) {
    std::optional<SessionState> target;
    switch (r.state) {
      case CodexReport::Blocked:
        reported_ = SessionState::waiting;
        waiting_rule(false);
        return;
      case CodexReport::Working:
        reported_ = SessionState::working;
        bell_waiting_ = false;
        target = SessionState::working;
        break;
      case CodexReport::Done:
      case CodexReport::Error:
        reported_ = SessionState::waiting;
        target = SessionState::waiting;
        break;
      case CodexReport::Idle:
        if (!reported_) return;
        if (reported_ == SessionState::working && last_typed_at_ && now() - *last_typed_at_ < 250ms)
          user_interrupt_at_ = now();
        reported_ = SessionState::waiting;
        bell_waiting_ = false;
        target = SessionState::waiting;
        break;
      case CodexReport::Clear:
        reported_.reset();
        return;
    }
    decide_target(target, false);
  }
  void title_rule(const std::string& t) {
    title_state_ = title_state_of(t);
    bool ends_start = title_state_ != TitleState::Unknown || !activity_from_output_;
    if (!exited_ && !reported_) {
      std::optional<SessionState> target;
      if (title_state_ == TitleState::Working) target = SessionState::working;
      else if (title_state_ == TitleState::Idle) target = SessionState::waiting;
      else if (!activity_from_output_ && last_ == SessionState::working) target = SessionState::waiting;
      decide_target(target, true);
    }
    if (ends_start && starting_) end_start_period();
    if (cells_->title.get() != t) {
      cells_->title.set(t);
      event(TitleEvent{wire_id(id_), t});
    }
  }

  // ---- output
  PipelineContext pipeline() { return PipelineContext{*term_, history_, views_, id_, applied_, now()}; }
  asio::awaitable<void> write_answers(std::vector<std::string> blocks) {
    for (auto& b : blocks) {
      PtyCommand c = pty_cmd::Input{std::move(b)};
      co_await pty(std::move(c));
    }
  }
  void cursor_update() {
    bool visible = !term_->cursor_hidden();
    if (visible == cursor_visible_) cursor_pending_.reset();
    else if (!cursor_pending_ || cursor_pending_->first != visible) cursor_pending_ = {visible, now()};
  }
  asio::awaitable<void> on_output(OutputChunk chunk) {
    auto t = now();
    cells_->locked([&](SessionCells& c) {
      c.record.last_output_at = t;
      return 0;
    });
    bool echo = last_input_at_ && t - *last_input_at_ < 250ms;
    records_.clear();
    scanner_.scan(*chunk, records_);
    bool only_titles = std::all_of(records_.begin(), records_.end(),
                                   [](const OscRecord& r) { return std::holds_alternative<osc::Title>(r); });
    if (only_titles) {
      last_output_at_ = t;
      activity_rule(echo);
    }
    const osc::Title* last_title = nullptr;
    for (auto& r : records_) {
      if (auto* title = std::get_if<osc::Title>(&r)) {
        last_title = title;
        continue;
      }
      // A title takes effect before what follows it in the same read: a
      // spinner title and then the turn's bell must end in waiting.
      if (last_title) {
        title_rule(last_title->text);
        last_title = nullptr;
      }
      bool bell_like = std::holds_alternative<osc::Bell>(r) || std::holds_alternative<osc::Notification>(r);
      if (reported_ && bell_like) {
        log::debug(kTarget, "codex reports its state: its BEL or notification left alone",
                   {log::text("session", hex32(id_))});
      } else if (auto* n = std::get_if<osc::Notification>(&r)) {
        log::info(kTarget, "agent sent an OSC notification",
                  {log::text("session", hex32(id_)), log::unum("osc", n->osc)});
        waiting_rule(false);
      } else if (std::holds_alternative<osc::Bell>(r)) {
        log::info(kTarget, "agent rang the terminal bell (BEL)", {log::text("session", hex32(id_))});
        waiting_rule(last_input_at_ && now() - *last_input_at_ < 250ms);
      } else if (auto* c = std::get_if<osc::CodexState>(&r)) {
        if (!is_codex_ || exited_) {
          log::debug(kTarget, "OSC 7501 from a session that is not Codex, left alone",
                     {log::text("session", hex32(id_))});
        } else {
          log::info(kTarget, "codex reported where it is (OSC 7501)",
                    {log::text("session", hex32(id_)), log::display("state", codex_report_name(c->state)),
                     log::text("kind", c->kind.value_or(""))});
          codex_rule(*c);
        }
      }
    }
    if (last_title) title_rule(last_title->text);
    if (dump_) dump_->write(*chunk);
    if (env_.switches && env_.switches->osc_log.load()) {
      for (auto& p : probe_osc(*chunk))
        log::info(kTarget, "OSC probe: received sequence",
                  {log::text("session", hex32(id_)), log::text("osc", p.osc), log::display("term", p.term),
                   log::text("payload", p.payload)});
    }
    auto ctx = pipeline();
    auto answers = handle_pty_chunk(ctx, *chunk);
    cursor_update();
    co_await write_answers(std::move(answers));
  }
  // Output the task may take from the queue itself: the pump is not in the
  // middle of a receive, so nothing taken earlier is still on its way.
  bool queued_output() const { return !in_->out_receiving && !in_->out && output_.size() > 0; }
  // The next chunk in arrival order: the pump's slot holds one taken from
  // the queue before anything still queued.
  std::optional<OutputChunk> next_chunk() {
    if (in_->out) {
      auto chunk = std::move(*in_->out);
      in_->out.reset();
      Inlets::bump(in_->out_taken);
      return chunk;
    }
    if (in_->out_receiving) return std::nullopt;
    return output_.try_recv();
  }
  // Something besides output waits: a command, the exit, or a timer due.
  bool others_ready() const {
    if (in_->cmd || in_->cmd_end || commands_.size() > 0 || (!exited_ && in_->exit)) return true;
    auto t = now();
    auto due = [&](const std::optional<Instant>& d) { return d && t >= *d; };
    return (starting_ && t >= start_grace_deadline_) || due(sync_deadline()) || due(redraw_restore_) ||
           (timer_.state == UnreadTimer::State::Armed && t >= timer_.deadline) || due(reminder_) ||
           (cursor_pending_ && t >= cursor_pending_->second + 500ms);
  }
  // Takes the output that is ready in one pass while nothing else waits,
  // up to one full chunk's worth of bytes, so a pass never runs longer than
  // the largest single chunk would and a flood of small chunks costs one
  // pass per batch, not one per chunk.
  asio::awaitable<void> on_output_batch() {
    std::size_t bytes = 0;
    for (std::size_t n = 0; n < kBatchChunks; ++n) {
      auto chunk = next_chunk();
      if (!chunk) break;
      bytes += (*chunk)->size();
      co_await on_output(std::move(*chunk));
      if (bytes >= kBatchBytes || others_ready()) break;
    }
  }
  void screen_checks_after_output(std::uint32_t code) {
    std::optional<HostKeyProblem> problem;
    if (code == 255 && env_.host_key_problem) problem = env_.host_key_problem(term_->last_lines_text(60));
    bool tmux = code == 127 && without_space(term_->last_lines_text(3)).find("tmux") != std::string::npos;
    cells_->tmux_missing.store(tmux);
    if (!problem && !tmux) return;
    cells_->locked([&](SessionCells& c) {
      c.host_key_problem = problem;
      return 0;
    });
    changed();
  }
  void on_output_end() {
    if (auto held = term_->flush_sync()) {
      auto ctx = pipeline();
      feed_and_publish(ctx, *held);
    }
    output_open_ = false;
    if (exited_) screen_checks_after_output(exit_code_.value_or(0));
  }

  // ---- the end
  void latch() {
    if (!latched_state_) latched_state_ = cells_->status.get();
  }
  void carry_unread_mark() {
    if (unread_) carry_alert(unread_since_ms_, quiet_);
    else carry_pending_unread();
  }
  // A kill or a console close: the state is latched, a pending reminder
  // is settled now and the unread mark travels with the end.
  void begin_ending() {
    ending_ = true;
    latch();
    if (reminder_) {
      reminder_.reset();
      reminder_check();
    }
    carry_unread_mark();
  }
  void on_exit(PtyExit x) {
    exited_ = true;
    reported_.reset();
    bool asked = stop_requested_ || ending_;
    ended_state_ = decide_last_state(
        {asked, latched_state_ ? latched_state_ : std::optional(cells_->status.get()), x.success, x.wait_failed});
    auto at = now_ms();
    cells_->locked([&](SessionCells& c) {
      c.end_cell = EndRecord{ended_state_, at};
      c.ended_state = ended_state_;
      return 0;
    });
    cells_->ended.store(true);
    starting_ = false;
    cells_->starting.store(false);
    timer_ = {};
    saved_ = {};
    if (reminder_) {
      reminder_.reset();
      reminder_check();
    }
    if (unread_) {
      if (stop_requested_) carry_alert(unread_since_ms_, quiet_);
      clear_unread();
    }
    exit_code_ = x.code;
    if (!output_open_) {
      std::optional<HostKeyProblem> problem;
      if (x.code == 255 && env_.host_key_problem) problem = env_.host_key_problem(term_->last_lines_text(60));
      cells_->locked([&](SessionCells& c) {
        c.host_key_problem = problem;
        return 0;
      });
      cells_->tmux_missing.store(x.code == 127 &&
                                 without_space(term_->last_lines_text(3)).find("tmux") != std::string::npos);
    }
    event(exit_event());
    cells_->status.set(SessionState::dead);
    cells_->locked([](SessionCells& c) {
      c.record.waiting_since.reset();
      return 0;
    });
    event(StatusEvent{wire_id(id_), SessionState::dead, std::nullopt, false});
    changed();
  }

  // ---- size
  asio::awaitable<void> apply_size(Size next, bool attach_form) {
    log::debug(kTarget, "pty resize",
               {log::text("session", hex32(id_)), log::display("from", size_text(applied_)),
                log::display("to", size_text(next))});
    if (dump_) dump_->write(resize_marker(next.cols, next.rows));
    if (env_.switches && env_.switches->attach_log.load())
      log::info(kTarget, "resize: applying",
                {log::text("session", hex32(id_)), log::display("from", size_text(applied_)),
                 log::display("to", size_text(next)), log::unum("scrollback_before", term_->scrollback_rows(1000)),
                 log::display("alt", term_->alt_screen() ? "true" : "false")});
    applied_ = next;
    PtyCommand resize = pty_cmd::Resize{next.cols, next.rows};
    co_await pty(std::move(resize));
    term_->resize(next);
    event(ResizeAppliedEvent{wire_id(id_), next});
    if (term_->alt_screen() && history_.next_seq() >= 2)
      publish_output(history_, views_, id_, term_->snapshot());
    if (!attach_form) send_presence(views_, id_, owner_, next);
  }
  asio::awaitable<void> after_view_change() {
    auto next = effective_size_of(views_, owner_, applied_);
    if (next == applied_) send_presence(views_, id_, owner_, applied_);
    else co_await apply_size(next, false);
  }

  // ---- commands
  asio::awaitable<void> on_command(SessionCommand c);
  asio::awaitable<void> on_attach(cmd::AttachView a);
  asio::awaitable<void> on_close_console(cmd::CloseConsole cc);
  void on_write_input_state(const std::string& bytes);
  void on_tick(const cmd::StateTick& t);

  // ---- timers
  void on_unread_timer() {
    auto since = timer_.stamp_at_fire ? now_ms() : timer_.since_ms;
    timer_.state = UnreadTimer::State::Idle;
    if (!unread_timer_check()) return;
    if (ending_) {
      timer_.state = UnreadTimer::State::Fired;
      timer_.since_ms = since;
      return;
    }
    mark_unread(since, quiet_rule());
  }
  void on_cursor_timer() {
    if (now() - cursor_pending_->second < 500ms) return;
    auto visible = cursor_pending_->first;
    cursor_pending_.reset();
    if (visible == cursor_visible_) return;
    cursor_visible_ = visible;
    event(CursorVisibilityEvent{wire_id(id_), visible});
  }
  void on_sync_timeout() {
    if (auto bytes = term_->sync_tick(now())) {
      auto ctx = pipeline();
      feed_and_publish(ctx, *bytes);
      cursor_update();
    }
  }
  std::optional<Instant> sync_deadline() const {
    auto d = term_->sync_deadline();
    if (d) return *d + 12ms;
    return std::nullopt;
  }

  void setup();
  void finish();

  // identity and links
  SessionId id_;
  SessionEnv env_;
  runtime::Clock& clock_;
  std::shared_ptr<SessionCells> cells_;
  std::unique_ptr<PtyControl> control_;
  OutputChannel output_;
  runtime::OneshotReceiver<PtyExit> exit_rx_;
  CommandQueue commands_;
  std::shared_ptr<Inlets> in_ = std::make_shared<Inlets>();

  // screen and output
  std::unique_ptr<TerminalModel> term_;
  OutputHistory history_;
  ViewTable views_;
  std::optional<ViewId> owner_;
  Size applied_;
  std::unique_ptr<DumpWriter> dump_;
  OscScanner scanner_;
  std::vector<OscRecord> records_;
  std::string initial_screen_;

  // launch values
  bool activity_from_output_;
  bool is_codex_;
  bool no_waiting_;
  std::optional<Duration> start_period_;
  Duration unread_delay_;
  Duration reminder_period_;
  std::optional<Duration> start_unread_delay_;
  std::uint64_t alert_since_ms_ = 0;
  bool alert_quiet_ = false;
  bool carried_ = false;
  PicturesWarning pictures_;

  // status
  bool starting_ = false;
  std::optional<SessionState> last_;
  std::optional<SessionState> reported_;
  TitleState title_state_ = TitleState::Unknown;
  bool bell_waiting_ = false;
  bool held_ = false;
  bool unread_ = false;
  std::uint64_t unread_since_ms_ = 0;
  bool quiet_ = false;
  bool muted_ = false;
  bool ending_ = false;
  bool stop_requested_ = false;
  std::optional<SessionState> latched_state_;
  bool in_initial_period_ = false;
  Instant initial_period_end_{};
  bool start_period_given_ = false;
  bool waited_during_start_ = false;
  std::uint64_t waiting_since_ms_ = 0;
  std::uint64_t turn_boundary_ms_ = 0;
  std::uint64_t started_ms_ = 0;
  UnreadTimer timer_;
  UnreadTimer saved_;
  bool timer_restored_ = false;
  bool timer_armed_at_turn_ = false;
  std::optional<Instant> reminder_;
  std::optional<Instant> user_interrupt_at_;
  Duration interrupt_window_ = 2s;
  bool interrupt_pending_ = false;
  bool last_step_user_interrupt_ = false;
  bool interrupt_pending_at_step_ = false;
  bool unprompted_at_last_tick_ = false;
  std::uint64_t last_mark_ms_ = 0;
  std::optional<Instant> last_output_at_;
  std::optional<Instant> activity_at_;
  std::optional<Instant> last_input_at_;
  std::optional<Instant> last_typed_at_;
  bool exited_ = false;
  bool output_open_ = true;
  std::optional<std::uint32_t> exit_code_;
  std::optional<LastState> ended_state_;
  bool cursor_visible_ = true;
  std::optional<std::pair<bool, Instant>> cursor_pending_;
  Instant start_grace_deadline_{};
  std::optional<Instant> redraw_restore_;
};

void SessionTask::setup() {
  term_ = env_.terminal(applied_);
  if (!initial_screen_.empty()) term_->feed(initial_screen_, applied_);
  unread_ = alert_since_ms_ != 0;
  unread_since_ms_ = alert_since_ms_;
  quiet_ = alert_quiet_;
  bell_waiting_ = unread_;
  in_initial_period_ = start_period_given_ = start_period_.has_value();
  started_ms_ = now_ms();
  auto t = now();
  initial_period_end_ = t + start_period_.value_or(Duration(0));
  start_grace_deadline_ = t + start_period_.value_or(Duration(60s));
  if (start_unread_delay_) timer_ = {UnreadTimer::State::Armed, t + *start_unread_delay_, now_ms(), true};
  if (carried_) last_ = SessionState::waiting;
  if (auto folder = raw_dump_folder(env_.switches && env_.switches->raw_dump.load(), env_.config_dir))
    dump_ = DumpWriter::open(*folder, id_);
}

void SessionTask::finish() {
  in_->stopped = true;
  dump_.reset();  // writes out its buffer
  // Closed, not only dropped: the connections read the queues until they
  // end, and only then let their views of this session go. What is queued
  // is still delivered.
  for (auto& [id, v] : views_) v.queue.close();
  views_.clear();
  // Dropping the receivers tells the program's threads nobody reads any more.
  output_.close();
  commands_.close();
  Inlets::bump(in_->out_taken);
  Inlets::bump(in_->cmd_taken);
}

void SessionTask::on_write_input_state(const std::string& bytes) {
  auto t = now();
  last_input_at_ = t;
  if (typed_input(bytes)) {
    bool had = cells_->locked([&](SessionCells& c) {
      c.record.last_typed_at = t;
      bool any = c.record.attention_texts || c.record.attention_text;
      c.record.attention_texts.reset();
      c.record.attention_text.reset();
      return any;
    });
    if (had) changed();
    last_typed_at_ = t;
    timer_ = {};
    saved_ = {};
    waited_during_start_ = false;
    cells_->last_input.store(now_ms());
  }
  if (bytes.size() == 1 && (bytes[0] == '\033' || bytes[0] == '\x03')) {
    user_interrupt_at_ = t;
    cells_->last_interrupt.store(now_ms());
  }
}

void SessionTask::on_tick(const cmd::StateTick& tk) {
  interrupt_window_ = tk.interval;
  interrupt_pending_ = tk.interrupt == 1;
  auto arm_after_interrupt = [&] {
    if (last_step_user_interrupt_ && !unread_ && !muted_ && timer_.idle()) {
      last_step_user_interrupt_ = false;
      bool b = bridge();
      arm_timer(b ? Duration(120s) : unread_delay_, now_ms(), b);
    }
  };
  if (tk.interrupt == 2 && interrupt_pending_at_step_ && last_ == SessionState::waiting) {
    interrupt_pending_at_step_ = false;
    user_interrupt_at_.reset();
    arm_after_interrupt();
  }
  if (exited_) {
    interrupt_pending_ = false;
    return;
  }
  bool u = unprompted();
  if (u && !unprompted_at_last_tick_) {
    user_interrupt_at_.reset();
    if (last_ == SessionState::waiting) arm_after_interrupt();
  }
  unprompted_at_last_tick_ = u;
  auto t = now();
  if (in_initial_period_ && t >= initial_period_end_) in_initial_period_ = false;
  auto st = agent();
  auto phase = plugin_phase(st, started_ms_, t);
  bool new_turn = phase && phase->new_turn;
  if (new_turn) in_initial_period_ = false;
  bool start_over = false;
  if (starting_) {
    start_over = new_turn;
    if (!start_period_given_)
      start_over = start_over || (tk.poll == SessionState::working && activity_from_output_) || u ||
                   (last_output_at_ && t - *last_output_at_ >= 2s && st.has_value());
  }
  DecideInputs in;
  in.activity_from_output = activity_from_output_;
  in.active = activity_at_ && t - *activity_at_ < 2s;
  in.in_initial_period = in_initial_period_;
  in.bell_waiting = bell_waiting_;
  in.background = background_work(st, t) && !u;
  auto verdict = plugin_verdict(title_state_, phase);
  in.plugin = verdict == PluginVerdict::Works;
  in.title = title_state_;
  in.poll = tk.poll;
  in.reported = reported_;
  auto d = decide_state(in);
  bell_waiting_ = d.keep_bell;
  if (state_log()) {
    static const char* const titles[] = {"working", "idle", "unknown"};
    static const char* const verdicts[] = {"nothing", "works", "idle"};
    log::info(kTarget, "state: tick",
              {log::text("session", hex32(id_)), log::display("poll", state_name(d.poll)),
               log::display("title", titles[static_cast<int>(title_state_)]),
               log::display("active", in.active ? "true" : "false"),
               log::display("activity_from_output", activity_from_output_ ? "true" : "false"),
               log::display("bell_waiting", bell_waiting_ ? "true" : "false"),
               log::display("background", in.background ? "true" : "false"),
               log::display("reported", reported_ ? state_name(*reported_) : "none"),
               log::display("plugin", verdicts[static_cast<int>(verdict)]),
               log::display("starting", starting_ ? "true" : "false"),
               log::display("last", last_ ? state_name(*last_) : "none"), log::display("decided", state_name(d.decided))});
  }
  bool held_before = held_;
  if (d.background_hold && last_ == SessionState::waiting) {
    hold_back();
  } else if (d.decided != last_ && (d.decided != SessionState::waiting || !no_waiting_)) {
    if (d.decided == SessionState::waiting && reminder_) {
      reminder_.reset();
      reminder_check();
    }
    step_to(d.decided);
    if (d.decided == SessionState::waiting && held_before) timer_restored_ = true;
  }
  held_ = d.background_hold;
  if (start_over && starting_) end_start_period();
  if (unread_ && quiet_ && unread_since_ms_ != last_mark_ms_ && unprompted()) {
    quiet_ = false;
    cells_->quiet.store(false);
    event(unread_event(id_, unread_since_ms_, false, now_ms()));
    changed();
  }
  if (title_state_ == TitleState::Idle) in_initial_period_ = false;
  interrupt_pending_ = false;
}

asio::awaitable<void> SessionTask::on_attach(cmd::AttachView a) {
  if (a.client_tab && a.client_load) {
    for (auto it = views_.begin(); it != views_.end();) {
      auto& v = it->second;
      if (v.client_tab == a.client_tab && v.client_load && *v.client_load < *a.client_load) {
        if (owner_ == it->first) owner_.reset();
        it = views_.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto vid = new_view_id(now_ms());
  auto base = history_.base_seq();
  bool full = !a.since_seq;
  // A view that asks for output beyond what this session ever numbered
  // outlived an earlier runner: its numbers mean nothing here.
  bool gap = a.since_seq && (*a.since_seq < base || *a.since_seq > history_.next_seq());
  views_.insert_or_assign(vid, View{a.client_load, a.label, a.client_tab, a.queue, a.size, a.kind, a.access});
  auto eff = effective_size_of(views_, owner_, applied_);
  if (eff != applied_) co_await apply_size(eff, true);
  ViewQueue queue = a.queue;
  std::vector<HistoryChunk> replay;
  if (!full && !gap) {
    auto from = std::max(*a.since_seq, base);
    replay = history_.chunks_since(from);
    auto free = free_slots(queue);
    std::size_t room = free > 8 ? free - 8 : 0;
    if (replay.size() > room) {
      gap = true;
      replay.clear();
    }
  }
  std::string snapshot;
  if ((full || gap) && history_.next_seq() >= 2) snapshot = term_->snapshot();
  if (env_.switches && env_.switches->attach_log.load()) {
    auto lines = static_cast<std::uint64_t>(std::count(snapshot.begin(), snapshot.end(), '\n'));
    std::vector<log::Field> f = {log::text("session", hex32(id_)), log::text("view", hex32(vid)),
                                 log::display("mode", full ? "full" : gap ? "gap" : "tail")};
    if (a.since_seq) f.push_back(log::unum("since", *a.since_seq));
    f.push_back(log::unum("snapshot_bytes", snapshot.size()));
    f.push_back(log::unum("snapshot_lines", lines));
    f.push_back(log::display("alt", term_->alt_screen() ? "true" : "false"));
    f.push_back(log::unum("eff_cols", eff.cols));
    f.push_back(log::unum("eff_rows", eff.rows));
    f.push_back(log::unum("base_seq", history_.base_seq()));
    f.push_back(log::unum("next_seq", history_.next_seq()));
    log::info(kTarget, "attach: snapshot built", std::move(f));
  }
  for (auto& c : replay)
    if (!offer(queue, ViewItem(c.frame))) gap = true;
  AttachOutcome out{presence_views(views_, owner_), std::move(snapshot), vid, history_.base_seq(),
                    history_.next_seq(), eff, gap, cursor_visible_};
  a.reply.send(std::move(out));
  send_presence(views_, id_, owner_, eff, vid);
  auto to_new = [&](const Event& ev) { offer(queue, ViewItem(std::make_shared<const Event>(ev))); };
  if (muted_) to_new(MuteEvent{wire_id(id_), true});
  if (unread_) to_new(unread_event(id_, unread_since_ms_, quiet_, now_ms()));
  if (exited_) {
    to_new(exit_event());
    to_new(StatusEvent{wire_id(id_), SessionState::dead, std::nullopt, false});
  }
}

asio::awaitable<void> SessionTask::on_close_console(cmd::CloseConsole cc) {
  auto slot = runtime::oneshot<bool>();
  auto answer = std::move(slot.second);
  bool started = false;
  PtyCommand close = pty_cmd::CloseConsole{std::move(slot.first)};
  bool sent = co_await pty(std::move(close));
  if (sent) {
    auto got = co_await answer.wait();
    started = got.value_or(false);
  }
  if (started) begin_ending();
  cc.reply.send(started);
}

asio::awaitable<void> SessionTask::on_command(SessionCommand c) {
  if (auto* a = std::get_if<cmd::AttachView>(&c)) {
    co_await on_attach(std::move(*a));
  } else if (auto* d = std::get_if<cmd::DetachView>(&c)) {
    views_.erase(d->view);
    if (owner_ == d->view) owner_.reset();
    co_await after_view_change();
  } else if (auto* w = std::get_if<cmd::WriteInput>(&c)) {
    on_write_input_state(w->bytes);
    PtyCommand input = pty_cmd::Input{std::move(w->bytes)};
    co_await pty(std::move(input));
  } else if (auto* r = std::get_if<cmd::ResizeView>(&c)) {
    if (auto it = views_.find(r->view); it != views_.end()) it->second.size = r->size;
    co_await after_view_change();
  } else if (auto* t = std::get_if<cmd::StateTick>(&c)) {
    on_tick(*t);
  } else if (auto* cl = std::get_if<cmd::ClaimSize>(&c)) {
    auto it = views_.find(cl->view);
    if (it == views_.end() || it->second.access == ViewAccess::ro) co_return;
    owner_ = cl->view;
    co_await after_view_change();
  } else if (std::holds_alternative<cmd::Seen>(c)) {
    bell_waiting_ = false;
    timer_ = {};
    saved_ = {};
    waited_during_start_ = false;
    reminder_.reset();
    carry_alert(0, false);
    if (unread_) clear_unread();
  } else if (auto* q = std::get_if<cmd::QuerySize>(&c)) {
    q->reply.send(applied_);
  } else if (auto* m = std::get_if<cmd::MarkUnread>(&c)) {
    if (last_ != SessionState::waiting || muted_ || ending_) co_return;
    last_mark_ms_ = m->at;
    mark_unread(m->at, true);
  } else if (auto* mu = std::get_if<cmd::SetMute>(&c)) {
    if (mu->on == muted_) co_return;
    muted_ = mu->on;
    cells_->muted.store(muted_);
    event(MuteEvent{wire_id(id_), muted_});
    if (muted_) {
      bell_waiting_ = false;
      timer_ = {};
      saved_ = {};
      reminder_.reset();
      carry_alert(0, false);
      if (unread_) {
        unread_ = false;
        unread_since_ms_ = 0;
        quiet_ = false;
        set_unread_cells();
        event(unread_event(id_, 0, false, now_ms()));
      }
    }
    changed();
  } else if (std::holds_alternative<cmd::Redraw>(c)) {
    if (!output_open_ || exited_ || redraw_restore_) co_return;
    Size nudge{static_cast<std::uint16_t>(applied_.cols > 3 ? applied_.cols - 1 : 2), applied_.rows};
    if (dump_) dump_->write(resize_marker(nudge.cols, nudge.rows));
    log::debug(kTarget, "redraw: nudge", {log::text("session", hex32(id_)), log::unum("cols", nudge.cols)});
    PtyCommand resize = pty_cmd::Resize{nudge.cols, nudge.rows};
    co_await pty(std::move(resize));
    redraw_restore_ = now() + 200ms;
  } else if (auto* s = std::get_if<cmd::SetText>(&c)) {
    cells_->name.set(std::move(s->text));
    changed();
  } else if (std::holds_alternative<cmd::CloseConsole>(c)) {
    co_await on_close_console(std::get<cmd::CloseConsole>(std::move(c)));
  } else if (std::holds_alternative<cmd::Release>(c)) {
    stop_requested_ = false;
    ending_ = false;
    latched_state_.reset();
    carry_alert(0, false);
    if (timer_.state == UnreadTimer::State::Fired) {
      auto since = timer_.since_ms;
      timer_ = {};
      mark_unread(since, quiet_rule());
    }
    PtyCommand release = pty_cmd::Release{};
    co_await pty(std::move(release));
  } else if (std::holds_alternative<cmd::Stop>(c)) {
    stop_requested_ = true;
    latch();
    if (!unread_) carry_pending_unread();
    PtyCommand end = pty_cmd::End{};
    co_await pty(std::move(end));
  } else if (std::holds_alternative<cmd::Kill>(c)) {
    begin_ending();
    PtyCommand kill = pty_cmd::Kill{};
    co_await pty(std::move(kill));
  }
}

asio::awaitable<void> SessionTask::run() {
  auto ex = co_await asio::this_coro::executor;
  setup();
  asio::co_spawn(ex, pump(in_, output_, &Inlets::out, &Inlets::out_end, &Inlets::out_taken, &Inlets::out_receiving),
                 asio::detached);
  asio::co_spawn(ex, pump(in_, commands_, &Inlets::cmd, &Inlets::cmd_end, &Inlets::cmd_taken, &Inlets::cmd_receiving),
                 asio::detached);
  asio::co_spawn(ex, pump_exit(in_, exit_rx_), asio::detached);
  std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> pick_start(0, 8);
  for (;;) {
    // One pass per turn of the run time, so that a busy session leaves
    // room to the other sessions sharing its threads.
    co_await asio::post(ex, asio::use_awaitable);
    auto t = now();
    auto sync_dl = sync_deadline();
    bool ready[9] = {
        starting_ && t >= start_grace_deadline_,
        output_open_ && (in_->out.has_value() || in_->out_end || queued_output()),
        !exited_ && in_->exit.has_value(),
        in_->cmd.has_value() || in_->cmd_end,
        sync_dl && t >= *sync_dl,
        redraw_restore_ && t >= *redraw_restore_,
        timer_.state == UnreadTimer::State::Armed && t >= timer_.deadline,
        reminder_ && t >= *reminder_,
        cursor_pending_ && t >= cursor_pending_->second + 500ms,
    };
    int first = pick_start(rng), pick = -1;
    for (int k = 0; k < 9 && pick < 0; ++k)
      if (ready[(first + k) % 9]) pick = (first + k) % 9;
    if (pick < 0) {
      std::optional<Instant> dl;
      auto consider = [&](std::optional<Instant> d) {
        if (d && (!dl || *d < *dl)) dl = d;
      };
      if (starting_) consider(start_grace_deadline_);
      consider(sync_dl);
      consider(redraw_restore_);
      if (timer_.state == UnreadTimer::State::Armed) consider(timer_.deadline);
      consider(reminder_);
      if (cursor_pending_) consider(cursor_pending_->second + 500ms);
      auto seen = in_->wake.version();
      if (dl) co_await (in_->wake.changed(seen) || clock_.sleep_until(*dl));
      else co_await in_->wake.changed(seen);
      continue;
    }
    switch (pick) {
      case 0:
        end_start_period();
        break;
      case 1:
        if (in_->out || queued_output()) co_await on_output_batch();
        else on_output_end();
        break;
      case 2:
        on_exit(*in_->exit);
        break;
      case 3:
        if (in_->cmd) {
          auto c = std::move(*in_->cmd);
          in_->cmd.reset();
          Inlets::bump(in_->cmd_taken);
          co_await on_command(std::move(c));
        } else {
          finish();
          co_return;
        }
        break;
      case 4:
        on_sync_timeout();
        break;
      case 5: {
        redraw_restore_.reset();
        if (!output_open_) break;
        if (dump_) dump_->write(resize_marker(applied_.cols, applied_.rows));
        PtyCommand resize = pty_cmd::Resize{applied_.cols, applied_.rows};
        co_await pty(std::move(resize));
        break;
      }
      case 6:
        on_unread_timer();
        break;
      case 7:
        reminder_.reset();
        reminder_check();
        break;
      case 8:
        on_cursor_timer();
        break;
    }
  }
}

namespace {
asio::awaitable<void> session_main(std::shared_ptr<SessionTask> task) { co_await task->run(); }
}  // namespace

SessionHandle start_session_task(const asio::any_io_executor& ex, ProgramLink program, const SessionLaunch& l,
                                 SessionEnv env, std::optional<PriorLife> prior, Duration unread_delay,
                                 Duration reminder_period) {
  bool carried = prior && prior->unread_since >= 1;
  CommandQueue commands(kCommandQueue);
  auto cells = std::make_shared<SessionCells>(*env.clock);
  auto state = carried ? SessionState::waiting : l.initial_state;
  cells->status.set(state);
  cells->title.set(l.title);
  cells->name.set(l.name);
  auto start = env.clock->now();
  cells->record.last_typed_at = start;
  if (carried || l.initial_state == SessionState::waiting) cells->record.waiting_since = start;
  bool starting = !carried && l.starting && l.alert_since == 0;
  cells->starting.store(starting);
  cells->muted.store(l.muted);
  cells->unread_since.store(carried ? static_cast<std::uint64_t>(prior->unread_since) : l.alert_since);
  cells->quiet.store(carried ? prior->quiet : (l.alert_since != 0 && l.quiet));

  SessionHandle h(l.session_id, cells, std::make_shared<CommandSender>(commands));
  h.process_id = program.pid;
  // Read from the process itself unless the caller already did; a process
  // that is gone or unreadable leaves it absent.
  h.process_started_at = program.started_at;
  if (!h.process_started_at && program.pid)
    h.process_started_at = platform::process_start_unix_ms(static_cast<pid_t>(*program.pid));
  h.console_closed_at = program.console_closed_at;
  h.forced_end_at = program.ended_at;
  h.created_at = runtime::now_ms(*env.clock);
  h.restored_time = prior && prior->restored_time >= 1 ? static_cast<std::uint64_t>(prior->restored_time) : 0;
  h.folder = l.folder;
  h.unread_delay = unread_delay;
  h.first_flag = l.first_flag;

  SessionTask::Start st;
  if (prior) st.start_period = prior->start_period;
  st.alert_since = carried ? static_cast<std::uint64_t>(prior->unread_since) : l.alert_since;
  st.alert_quiet = carried ? prior->quiet : l.quiet;
  st.last_waiting = carried;
  st.starting = starting;
  auto task = std::make_shared<SessionTask>(l.session_id, std::move(program), l, std::move(env), cells,
                                            std::move(commands), st, unread_delay, reminder_period);
  auto strand = asio::make_strand(ex);
  runtime::spawn_supervised(strand, "session pty", session_main(std::move(task)));
  return h;
}

SessionHandle launch(const asio::any_io_executor& ex, SessionId id, ProgramLink program, Size size, SessionEnv env) {
  SessionLaunch l;
  l.session_id = id;
  l.size = size;
  return start_session_task(ex, std::move(program), l, std::move(env), std::nullopt, 2s, 1s);
}

namespace {
// Waits until the session has ended or the limit has passed, looking every 25 ms.
asio::awaitable<void> wait_until_ended(const SessionHandle& h, Duration limit, runtime::Clock& clock) {
  auto end = clock.now() + limit;
  while (!h.ended() && clock.now() < end) co_await clock.sleep_for(25ms);
}
// An operation given one second; running out counts as false. The
// operation runs on its own and answers through a one-shot slot, so the
// only wait cut short by the time limit is the wait on that slot.
asio::awaitable<void> answer_into(asio::awaitable<bool> op, runtime::OneshotSender<bool> out) {
  bool v = co_await std::move(op);
  out.send(v);
}
asio::awaitable<bool> bounded(asio::awaitable<bool> op, runtime::Clock& clock) {
  auto slot = runtime::oneshot<bool>();
  auto rx = std::move(slot.second);
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, answer_into(std::move(op), std::move(slot.first)), asio::detached);
  auto r = co_await (rx.wait() || clock.sleep_for(std::chrono::seconds(1)));
  bool ok = r.index() == 0 && std::get<0>(r).value_or(false);
  co_return ok;
}
}  // namespace

asio::awaitable<bool> stop_session_and_wait(SessionHandle handle, std::function<bool()> runner_stopping,
                                            bool close_first, runtime::Clock& clock) {
  if (handle.ended()) co_return true;
  if (close_first) {
    bool closing = co_await bounded(handle.close_console(), clock);
    if (closing) {
      auto now = runtime::now_ms(clock);
      std::uint64_t age = now > handle.created_at ? now - handle.created_at : 0;
      Duration wait = age <= 12999 ? std::max<Duration>(12s - std::chrono::milliseconds(age), 2s) : Duration(2s);
      co_await wait_until_ended(handle, wait, clock);
    }
  }
  if (handle.ended()) co_return true;
  auto stop_ms = runtime::now_ms(clock);
  SessionCommand stop = cmd::Stop{};
  co_await bounded(handle.send(std::move(stop)), clock);
  auto start = clock.now();
  auto limit = start + 13s;
  std::optional<Instant> second;
  for (;;) {
    if (handle.ended()) break;
    auto t = clock.now();
    if (!second) {
      auto closed = handle.console_closed_at->load();
      if (closed != 0 && closed != UINT64_MAX && closed > stop_ms) {
        auto since_close = std::chrono::milliseconds(runtime::now_ms(clock) > closed ? runtime::now_ms(clock) - closed : 0);
        Duration d = std::min<Duration>(t - start, since_close);
        second = d >= 5s ? t : t + (Duration(5s) - d);
      }
    }
    if (t >= limit || (second && t >= *second)) break;
    co_await clock.sleep_for(25ms);
  }
  if (handle.ended()) co_return true;
  if (runner_stopping && runner_stopping()) co_return false;
  SessionCommand release = cmd::Release{};
  co_await bounded(handle.send(std::move(release)), clock);
  co_return handle.ended();
}

}  // namespace brisel::runner::session
