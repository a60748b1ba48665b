#include "runner/files/file_view.hpp"

#include "protocol/events.hpp"
#include "runner/files/asset.hpp"
#include "runner/files/watch.hpp"

namespace brisel::runner::file_view {

const std::vector<std::string>& WatchDocument::references() const {
  std::call_once(refs_once_, [this] { refs_ = asset::reference_variants(text); });
  return refs_;
}

SharedFileView::SharedFileView(std::string path, protocol::FileMode mode, bool whole_machine)
    : path_(std::move(path)),
      mode_(mode),
      whole_machine_(whole_machine),
      format_(mode == protocol::FileMode::watch ? watch::format_of_path(path_) : protocol::TextFormat::text) {}

ViewCell SharedFileView::cell() const {
  std::lock_guard lk(mu_);
  return cell_;
}

bool SharedFileView::replace(ViewCell next) {
  std::lock_guard lk(mu_);
  bool changed = next.state != cell_.state || next.rev != cell_.rev || next.len != cell_.len ||
                 next.document != cell_.document;
  cell_ = std::move(next);
  return changed;
}

protocol::FileState SharedFileView::set_state(protocol::FileState s) {
  std::lock_guard lk(mu_);
  return std::exchange(cell_.state, s);
}

protocol::FileView SharedFileView::snapshot() const {
  std::lock_guard lk(mu_);
  return protocol::FileView{path_, mode_, format_, cell_.state, cell_.rev, cell_.len};
}

void FileActivity::report(std::optional<std::int64_t> modified_ms) {
  if (modified_ms && static_cast<std::uint64_t>(*modified_ms) != last_modified_) {
    last_modified_ = static_cast<std::uint64_t>(*modified_ms);
    auto now = static_cast<std::int64_t>(runtime::to_unix_ms(clock_.wall_now()));
    // A last-write time in the future is reported as now.
    auto change = now > 0 ? std::min(*modified_ms, now) : *modified_ms;
    view_->last_change.store(static_cast<std::uint64_t>(change));
  }
  auto c = view_->last_change.load();
  if (c == last_sent_) return;
  auto mono = clock_.now();
  if (last_sent_at_ && (mono < *last_sent_at_ || mono - *last_sent_at_ < std::chrono::seconds(1))) return;
  last_sent_ = c;
  last_sent_at_ = mono;
  if (!send_) return;
  protocol::event::Activity e{session_id_, static_cast<std::int64_t>(c),
                              static_cast<std::int64_t>(runtime::to_unix_ms(clock_.wall_now()))};
  send_(protocol::write_event(protocol::Event{e}));
}

}  // namespace brisel::runner::file_view
