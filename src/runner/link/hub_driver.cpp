#include "runner/link/hub_driver.hpp"

#include <cstring>

#include "runner/link/json_read.hpp"

namespace brisel::runner::link {

namespace asio = boost::asio;

std::optional<FrameView> view_frame(std::string_view frame) {
  if (frame.empty()) return std::nullopt;
  wire::Document doc;
  auto obj = parse_object(frame.substr(1), doc);
  if (!obj) return std::nullopt;
  FrameView v;
  v.opcode = static_cast<std::uint8_t>(frame[0]);
  v.json.assign(frame.substr(1));
  for (auto it = obj->map_begin(); !it.done(); it.advance()) {
    if (it.name() == "op" || it.name() == "ev")
      if (auto t = text_value(it.value())) v.name = std::string(*t);
    if (it.name() == "id")
      if (auto n = unsigned_value(it.value())) v.id = *n;
  }
  return v;
}

std::optional<std::string> member_of(std::string_view body, std::string_view key) {
  wire::Document doc;
  auto obj = parse_object(body, doc);
  if (!obj) return std::nullopt;
  for (auto it = obj->map_begin(); !it.done(); it.advance()) {
    if (it.name() != key) continue;
    auto v = it.value();
    switch (v.kind()) {
      case wire::Kind::string:
        return std::string(v.as_string());
      case wire::Kind::uinteger:
        return std::to_string(v.as_uint());
      case wire::Kind::sinteger:
        return std::to_string(v.as_sint());
      case wire::Kind::boolean:
        return std::string(v.as_bool() ? "true" : "false");
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

asio::awaitable<bool> HubDriver::request(std::string_view json) {
  co_return co_await end_->send(Message::binary(reply_frame(json)));
}

asio::awaitable<bool> HubDriver::order(std::string_view json) {
  std::string f(1, static_cast<char>(Opcode::HubControl));
  f.append(json);
  co_return co_await end_->send(Message::binary(std::move(f)));
}

asio::awaitable<bool> HubDriver::input(const Uuid& session, std::string_view bytes, std::uint64_t number) {
  co_return co_await end_->send(Message::binary(binary_frame(Opcode::Stdin, session, number, bytes)));
}

asio::awaitable<bool> HubDriver::resize(std::string_view json) {
  std::string f(1, static_cast<char>(Opcode::Resize));
  f.append(json);
  co_return co_await end_->send(Message::binary(std::move(f)));
}

asio::awaitable<bool> HubDriver::raw(std::string frame) {
  co_return co_await end_->send(Message::binary(std::move(frame)));
}

asio::awaitable<std::optional<std::string>> HubDriver::read_one() {
  for (;;) {
    auto m = co_await end_->receive();
    if (!m) co_return std::nullopt;
    if (m->kind == MessageKind::Close) saw_close_ = true;
    if (m->kind == MessageKind::Binary) co_return std::move(m->bytes);
  }
}

asio::awaitable<std::optional<std::string>> HubDriver::next_frame() {
  if (!kept_.empty()) {
    std::string f = std::move(kept_.front());
    kept_.pop_front();
    co_return f;
  }
  co_return co_await read_one();
}

asio::awaitable<std::optional<FrameView>> HubDriver::json_frame(std::uint8_t opcode, std::string_view name,
                                                               std::optional<std::uint64_t> id) {
  auto wanted = [&](const std::optional<FrameView>& v) {
    return v && v->opcode == opcode && (id ? v->id == *id : v->name == name);
  };
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    auto v = view_frame(*it);
    if (wanted(v)) {
      kept_.erase(it);
      co_return v;
    }
  }
  for (;;) {
    auto f = co_await read_one();
    if (!f) co_return std::nullopt;
    auto v = view_frame(*f);
    if (wanted(v)) co_return v;
    kept_.push_back(std::move(*f));
  }
}

asio::awaitable<std::optional<FrameView>> HubDriver::reply(std::uint64_t id) {
  co_return co_await json_frame(3, {}, id);
}

asio::awaitable<std::optional<FrameView>> HubDriver::event(std::string_view ev) {
  co_return co_await json_frame(2, ev, std::nullopt);
}

asio::awaitable<std::optional<std::string>> HubDriver::output_until(const Uuid& session, std::string_view needle) {
  std::string seen;
  auto take = [&](const std::string& f) {
    if (f.size() < kHeaderLen || f[0] != static_cast<char>(Opcode::Stdout)) return false;
    if (std::memcmp(f.data() + 1, session.data(), 16) != 0) return false;
    seen.append(f, kHeaderLen);
    return true;
  };
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (take(*it)) {
      it = kept_.erase(it);
      if (seen.find(needle) != std::string::npos) co_return seen;
    } else {
      ++it;
    }
  }
  for (;;) {
    auto f = co_await read_one();
    if (!f) co_return std::nullopt;
    if (!take(*f)) {
      kept_.push_back(std::move(*f));
      continue;
    }
    if (seen.find(needle) != std::string::npos) co_return seen;
  }
}

}  // namespace brisel::runner::link
