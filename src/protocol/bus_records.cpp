#include "protocol/bus_records.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

namespace brisel {

namespace {

using wire::Kind;
using wire::ReadCtx;
using wire::ValueRef;

// The reading and writing of a declared record, for the records whose codec
// is instantiated here once.
template <class S>
Status<> read_declared(ValueRef v, S& s, ReadCtx ctx) {
  if (v.kind() == Kind::map) return wire::read_record_map(v, s, ctx);
  if (v.kind() == Kind::list) return wire::read_record_list(v.list_begin(), s, ctx, wire::Expect{{}, wire::Declared<S>::name});
  return err(wire::errors::invalid_type(v, wire::Expect{{}, wire::Declared<S>::name}.text()));
}

template <class S>
void write_declared(wire::Writer& w, const S& s) {
  w.begin_object();
  wire::write_record_members(w, s);
  w.end_object();
}

// A tagged record of an open set of kinds: a tag text it does not know, and
// a position past the known kinds, read as its catch-all kind.
template <class V>
Status<> open_tag_index(ValueRef tag, int& idx) {
  constexpr std::size_t fallback = wire::Declared<V>::fallback;
  if (tag.kind() == Kind::uinteger) {
    idx = static_cast<int>(tag.as_uint() < fallback ? tag.as_uint() : fallback);
    return Ok{};
  }
  if (tag.kind() != Kind::string) return err(wire::errors::invalid_type(tag, "variant identifier"));
  idx = wire::tag_table<V>().find(tag.as_string());
  if (idx < 0) idx = static_cast<int>(fallback);
  return Ok{};
}

template <class V>
Status<> read_open_tagged(ValueRef v, V& out, ReadCtx ctx) {
  const auto& table = wire::tag_table<V>();
  int idx = -1;
  if (v.kind() == Kind::map) {
    ValueRef tag;
    if (auto r = wire::find_tag<V>(v, tag, ctx); !r) return r;
    if (auto r = open_tag_index<V>(tag, idx); !r) return r;
    return table.entries[static_cast<std::size_t>(idx)].read_map(v, out, ctx);
  }
  if (v.kind() == Kind::list) {
    auto it = v.list_begin();
    if (it.done()) return err(wire::errors::missing_field(wire::Declared<V>::tag));
    if (auto r = open_tag_index<V>(it.value(), idx); !r) return r;
    it.advance();
    return table.entries[static_cast<std::size_t>(idx)].read_list(it, out, ctx);
  }
  std::string wanted = "internally tagged enum ";
  wanted += wire::Declared<V>::name;
  return err(wire::errors::invalid_type(v, wanted));
}

}  // namespace

Status<> wire::Codec<protocol::BusAskKind>::read(ValueRef v, protocol::BusAskKind& out, ReadCtx ctx) {
  return read_open_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusAskKind>::write(Writer& w, const protocol::BusAskKind& v) { write_tagged(w, v); }

// An ask is one object: the common members, then "kind" and its members.
Status<> wire::Codec<protocol::BusAsk>::read(ValueRef v, protocol::BusAsk& out, ReadCtx ctx) {
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "struct BusAsk"));
  if (auto r = read_record_map(v, out, ctx); !r) return r;
  return read_open_tagged(v, out.kind, ctx);
}
void wire::Codec<protocol::BusAsk>::write(Writer& w, const protocol::BusAsk& v) {
  w.begin_object();
  write_record_members(w, v);
  const auto& e = tag_table<protocol::BusAskKind>().entries[v.kind.index()];
  w.key("kind");
  w.string(e.tag);
  e.write_members(w, v.kind);
  w.end_object();
}

Status<> wire::Codec<protocol::BusRunWhat>::read(ValueRef v, protocol::BusRunWhat& out, ReadCtx ctx) {
  return read_open_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusRunWhat>::write(Writer& w, const protocol::BusRunWhat& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::BusTurnOrigin>::read(ValueRef v, protocol::BusTurnOrigin& out, ReadCtx ctx) {
  return read_open_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusTurnOrigin>::write(Writer& w, const protocol::BusTurnOrigin& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::BusHubStanding>::read(ValueRef v, protocol::BusHubStanding& out, ReadCtx ctx) {
  return read_open_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusHubStanding>::write(Writer& w, const protocol::BusHubStanding& v) {
  write_tagged(w, v);
}

Status<> wire::Codec<protocol::BusReply>::read(ValueRef v, protocol::BusReply& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}
void wire::Codec<protocol::BusReply>::write(Writer& w, const protocol::BusReply& v) { write_tagged(w, v); }

Status<> wire::Codec<protocol::BusState>::read(ValueRef v, protocol::BusState& out, ReadCtx ctx) {
  return read_declared(v, out, ctx);
}
void wire::Codec<protocol::BusState>::write(Writer& w, const protocol::BusState& v) { write_declared(w, v); }

Status<> wire::Codec<protocol::BusProgram>::read(ValueRef v, protocol::BusProgram& out, ReadCtx ctx) {
  return read_declared(v, out, ctx);
}
void wire::Codec<protocol::BusProgram>::write(Writer& w, const protocol::BusProgram& v) { write_declared(w, v); }

Status<> wire::Codec<protocol::BusRule>::read(ValueRef v, protocol::BusRule& out, ReadCtx ctx) {
  constexpr std::size_t members = detail::member_count<protocol::BusRule>();
  auto r = read_declared(v, out, ctx);
  // A parsed value's array reports surplus elements in its own words.
  if (!r && v.kind() == Kind::list && v.size() > members && r.error() == errors::too_long(v.size(), members)) {
    return err(errors::invalid_length(v.size(), "fewer elements in array"));
  }
  return r;
}
void wire::Codec<protocol::BusRule>::write(Writer& w, const protocol::BusRule& v) { write_declared(w, v); }

// The store writes a sender as a JSON object value: "id" before "kind".
Status<> wire::Codec<protocol::Sender>::read(ValueRef v, protocol::Sender& out, ReadCtx) {
  static constexpr std::array<std::string_view, 4> kinds{"host", "mailbox", "provider", "remote"};
  if (v.kind() != Kind::map) return err(errors::invalid_type(v, "internally tagged enum Sender"));
  std::optional<ValueRef> kind;
  std::optional<ValueRef> id;
  for (auto it = v.map_begin(); !it.done(); it.advance()) {
    std::optional<ValueRef>* slot = it.name() == "kind" ? &kind : it.name() == "id" ? &id : nullptr;
    if (!slot) continue;
    if (*slot) return err(errors::duplicate_field(it.name()));
    *slot = it.value();
  }
  if (!kind) return err(errors::missing_field("kind"));
  if (kind->kind() != Kind::string) return err(errors::invalid_type(*kind, "variant identifier"));
  const auto k = kind->as_string();
  if (k == "host") {
    out = protocol::sender::Host{};
    return Ok{};
  }
  std::string address;
  auto with_id = [&]() -> Status<> {
    if (!id) return err(errors::missing_field("id"));
    return Codec<std::string>::read(*id, address, {});
  };
  if (k == "mailbox" || k == "provider" || k == "remote") {
    if (auto r = with_id(); !r) return r;
    if (k == "mailbox") out = protocol::sender::Mailbox{std::move(address)};
    if (k == "provider") out = protocol::sender::Provider{std::move(address)};
    if (k == "remote") out = protocol::sender::Remote{std::move(address)};
    return Ok{};
  }
  return err(errors::unknown_variant(k, kinds));
}
void wire::Codec<protocol::Sender>::write(Writer& w, const protocol::Sender& v) {
  w.begin_object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (!std::is_same_v<S, protocol::sender::Host>) {
          w.key("id");
          w.string(s.id);
        }
        w.key("kind");
        if constexpr (std::is_same_v<S, protocol::sender::Host>) w.string("host");
        if constexpr (std::is_same_v<S, protocol::sender::Mailbox>) w.string("mailbox");
        if constexpr (std::is_same_v<S, protocol::sender::Provider>) w.string("provider");
        if constexpr (std::is_same_v<S, protocol::sender::Remote>) w.string("remote");
      },
      v);
  w.end_object();
}

Status<> wire::Codec<protocol::Queued>::read(ValueRef v, protocol::Queued& out, ReadCtx ctx) {
  return read_declared(v, out, ctx);
}
void wire::Codec<protocol::Queued>::write(Writer& w, const protocol::Queued& v) { write_declared(w, v); }

namespace protocol {

Result<BusRule> read_bus_rule(wire::ValueRef v) { return wire::read<BusRule>(v, ReadCtx{wire::Order::parsed_whole}); }

Result<BusRuleOrigin> read_bus_rule_origin(wire::ValueRef v) {
  return wire::read<BusRuleOrigin>(v, ReadCtx{wire::Order::parsed_whole});
}

Result<RuleAction> read_rule_action(std::string_view text) {
  RuleAction a{};
  auto r = wire::detail::enum_from_text(text, a);
  if (!r) return err(std::move(r).error());
  return a;
}

void write_text_list(std::string& out, std::span<const std::string> texts) {
  wire::Writer w(out);
  w.begin_list();
  for (const auto& t : texts) w.string(t);
  w.end_list();
}

std::optional<std::string> HistoryRows::next() {
  wire::Document doc;
  while (!done_) {
    std::string_view line;
    if (const auto nl = rest_.find('\n'); nl == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, nl);
      rest_.remove_prefix(nl + 1);
    }
    if (line.empty() && done_) break;
    if (!wire::parse(line, doc)) continue;
    auto row = wire::read<HistoryRow>(doc.root());
    if (!row || row->session_id != session_id_) continue;
    return wire::to_json(*row);
  }
  return std::nullopt;
}

namespace {
// A real folder: a symbolic link is never followed, even to a folder.
bool plain_folder(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(p, ec);
  return !ec && st.type() == std::filesystem::file_type::directory;
}
}  // namespace

std::vector<std::filesystem::path> maintainer_extra_folders(std::span<const std::filesystem::path> leading,
                                                            const std::filesystem::path& home,
                                                            std::span<const std::filesystem::path> trailing,
                                                            const std::optional<std::filesystem::path>& last) {
  std::vector<std::filesystem::path> out;
  auto offer = [&](const std::filesystem::path& p) {
    if (plain_folder(p)) out.push_back(p);
  };
  for (const auto& p : leading) offer(p);
  offer(home / "logs");
  offer(home / "stones");
  for (const auto& p : trailing) offer(p);
  if (last) offer(*last);
  return out;
}

std::optional<BuiltinFile> find_unchanged_builtin(std::span<const std::string> names,
                                                  const std::filesystem::path& folder,
                                                  std::span<const BuiltinFile> builtins) {
  for (const auto& name : names) {
    const BuiltinFile* builtin = nullptr;
    for (const auto& b : builtins) {
      if (b.name == name) builtin = &b;
    }
    if (!builtin) continue;
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) continue;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    if (content == builtin->content) return *builtin;
  }
  return std::nullopt;
}

Result<std::string> write_aside_record(const std::filesystem::path& aside, const std::filesystem::path& place,
                                       std::optional<std::uint64_t> left) {
  std::string out;
  wire::Writer w(out);
  w.begin_object();
  w.key("aside");
  w.string(aside.native());
  w.key("place");
  w.string(place.native());
  if (left) {
    w.key("left");
    w.uinteger(*left);
  }
  w.end_object();
  // The writer passes bytes through; a path that is not UTF-8 leaves a text
  // that does not read back.
  wire::Document check;
  if (!wire::parse(out, check)) return err(std::string("path contains invalid UTF-8 characters"));
  return out;
}

Result<StoneControlHead> read_stone_control(std::string_view line, wire::Document& doc) {
  if (auto p = wire::parse(line, doc); !p) return err(std::move(p).error());
  const ValueRef root = doc.root();
  if (root.kind() != Kind::map) return err(wire::errors::invalid_type(root, "struct StoneControlRequest"));
  std::optional<std::uint32_t> v;
  for (auto it = root.map_begin(); !it.done(); it.advance()) {
    if (it.name() != "v") continue;
    if (v) return err(wire::errors::duplicate_field("v"));
    std::uint32_t n = 0;
    if (auto r = wire::Codec<std::uint32_t>::read(it.value(), n, {}); !r) return err(std::move(r).error());
    v = n;
  }
  if (!v) return err(wire::errors::missing_field("v"));
  return StoneControlHead{*v, root};
}

}  // namespace protocol

}  // namespace brisel
