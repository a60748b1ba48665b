#include "desktop/page_channels.hpp"

#include "runtime/log.hpp"

namespace brisel::desktop {

namespace {
constexpr std::string_view kTarget = "brisel_client_core::channels";
}

bool Frames::note_channel(std::string_view owner, std::uint32_t callback, std::uint64_t index) {
  std::lock_guard lk(mu_);
  auto key = std::make_pair(std::string(owner), callback);
  if (index == 0) {
    channels_.insert(std::move(key));
    return true;
  }
  return channels_.count(key) != 0;
}

std::uint32_t Frames::park(std::string_view owner, FrameBody body) {
  std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lk(mu_);
  parked_[id] = Parked{std::string(owner), std::move(body)};
  return id;
}

std::optional<FrameBody> Frames::take(std::string_view owner, std::uint32_t id) {
  std::lock_guard lk(mu_);
  auto it = parked_.find(id);
  if (it == parked_.end() || it->second.owner != owner) return std::nullopt;
  FrameBody body = std::move(it->second.body);
  parked_.erase(it);
  return body;
}

void Frames::forget(std::string_view owner) {
  std::lock_guard lk(mu_);
  std::erase_if(parked_, [&](const auto& kv) { return kv.second.owner == owner; });
  std::erase_if(channels_, [&](const auto& c) { return c.first == owner; });
}

std::size_t Frames::parked_count() const {
  std::lock_guard lk(mu_);
  return parked_.size();
}

bool is_web_pane_label(std::string_view label) { return label.size() >= 4 && label.starts_with("web-"); }

namespace {

std::string dispatcher_call(std::uint32_t callback, std::uint64_t index, std::string_view payload) {
  std::string s;
  s.reserve(payload.size() + 80);
  s.append(kShellObject).append(".__deliver(").append(std::to_string(callback)).append(", { message: ");
  s.append(payload).append(", index: ").append(std::to_string(index)).append(" })");
  return s;
}

}  // namespace

std::string inline_script(std::uint32_t callback, std::uint64_t index, const FrameBody& body) {
  if (body.kind == FrameBody::Kind::Json) return dispatcher_call(callback, index, body.bytes);
  std::string payload = "new Uint8Array([";
  payload.reserve(16 + body.bytes.size() * 4);
  bool first = true;
  for (unsigned char c : body.bytes) {
    if (!first) payload.push_back(',');
    first = false;
    payload.append(std::to_string(c));
  }
  payload.append("]).buffer");
  return dispatcher_call(callback, index, payload);
}

std::string fetch_script(std::uint32_t callback, std::uint64_t index, std::uint32_t id) {
  std::string s(kShellObject);
  s.append(".invoke('brisel_channel_fetch', { id: ").append(std::to_string(id)).append(" }).then((response) => ");
  s.append(dispatcher_call(callback, index, "response")).append(").catch(console.error)");
  return s;
}

std::optional<std::string> deliver_frame(std::string_view owner, std::uint32_t callback, std::uint64_t index,
                                         FrameBody body, Frames& frames) {
  if (is_web_pane_label(owner)) {
    log::warn(kTarget, "a frame of a web pane's channel dropped", {log::text("owner", owner)});
    return std::nullopt;
  }
  if (!frames.note_channel(owner, callback, index)) {
    log::debug(kTarget, "a frame of a channel of a page that is gone dropped", {log::text("owner", owner)});
    return std::nullopt;
  }
  std::size_t limit = body.kind == FrameBody::Kind::Json ? kInlineJsonLimit : kInlineRawLimit;
  if (body.bytes.size() >= limit) {
    std::uint32_t id = frames.park(owner, std::move(body));
    return fetch_script(callback, index, id);
  }
  return inline_script(callback, index, body);
}

}  // namespace brisel::desktop
