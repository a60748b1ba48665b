#include "protocol/replies.hpp"

#include <algorithm>

#include "protocol/reply_tags.hpp"

namespace brisel {

template <>
const wire::TagTable<protocol::Reply>& wire::tag_table<protocol::Reply>() {
  using namespace protocol::reply_tags;
  static const TagTable<protocol::Reply> t =
      protocol::join_tag_parts<protocol::Reply>(fill_0, fill_1, fill_2, fill_3);
  return t;
}

Status<> wire::Codec<protocol::ErrorParams>::read(ValueRef v, protocol::ErrorParams& out, ReadCtx) {
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "a map"));
  std::vector<std::pair<std::string, std::string>> details;
  details.reserve(v.size());
  for (auto it = v.map_begin(); !it.done(); it.advance()) {
    ValueRef value = it.value();
    if (value.kind() != Kind::string) return err(errors::invalid_type(value, "a string"));
    details.emplace_back(std::string(it.name()), std::string(value.as_string()));
  }
  out = protocol::ErrorParams::from(std::move(details));
  return Ok{};
}

void wire::Codec<protocol::ErrorParams>::write(Writer& w, const protocol::ErrorParams& v) {
  w.begin_object();
  for (const auto& [key, value] : v.entries) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
}

Status<> wire::Codec<protocol::Reply>::read(ValueRef v, protocol::Reply& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}

void wire::Codec<protocol::Reply>::write(Writer& w, const protocol::Reply& v) { write_tagged(w, v); }

namespace protocol {

ErrorParams ErrorParams::from(std::vector<std::pair<std::string, std::string>> details) {
  // std::string compares by bytes (char_traits<char> compares as unsigned char).
  std::stable_sort(details.begin(), details.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ErrorParams p;
  p.entries.reserve(details.size());
  for (std::size_t k = 0; k < details.size(); ++k) {
    if (k + 1 < details.size() && details[k].first == details[k + 1].first) continue;
    p.entries.push_back(std::move(details[k]));
  }
  return p;
}

reply::Error error_reply(std::uint64_t id, std::string message) {
  reply::Error e;
  e.id = id;
  e.message = std::move(message);
  return e;
}

reply::Error error_reply_with_code(std::uint64_t id, std::string message, std::string code,
                                   std::vector<std::pair<std::string, std::string>> details) {
  reply::Error e = error_reply(id, std::move(message));
  e.code = std::move(code);
  e.params = ErrorParams::from(std::move(details));
  return e;
}

std::string_view reply_op(const Reply& r) { return wire::Declared<Reply>::tags[r.index()]; }

std::uint64_t reply_id(const Reply& r) {
  return std::visit([](const auto& v) { return v.id; }, r);
}

void write_reply(const Reply& r, std::string& out) {
  wire::Writer w(out);
  wire::write(w, r);
}

std::string write_reply(const Reply& r) {
  std::string out;
  out.reserve(128);
  write_reply(r, out);
  return out;
}

std::string write_reply_within(const Reply& r, std::size_t max_bytes) {
  std::string out = write_reply(r);
  if (out.size() <= max_bytes) return out;
  return write_reply(error_reply(reply_id(r), std::string(kReplyTooLarge)));
}

Result<Reply> read_reply(std::string_view text) { return wire::read_json<Reply>(text); }

}  // namespace protocol
}  // namespace brisel
