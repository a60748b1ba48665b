#include "hub/records/stores.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <toml++/toml.h>

namespace brisel::hub {

namespace {

// ---- writing ---------------------------------------------------------------

void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <class T>
Status<> put_value(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    put_string(out, v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err("a number beyond the TOML integer range: " + std::to_string(v));
    }
    out += std::to_string(v);
  } else {
    static_assert(wire::DeclaredEnum<T>);
    put_string(out, wire::text_of(v));
  }
  return Ok{};
}

// A list as an array of tables, one line per field in declared order; an
// empty list is the line `name = []` when `always`, else nothing.
template <class Row>
Status<> put_rows(std::string& out, std::string_view list, const std::vector<Row>& rows, bool always) {
  if (rows.empty()) {
    if (always) {
      out += list;
      out += " = []\n";
    }
    return Ok{};
  }
  for (const auto& row : rows) {
    if (!out.empty()) out += '\n';
    out += "[[";
    out += list;
    out += "]]\n";
    Status<> st = Ok{};
    std::apply(
        [&](const auto&... f) {
          (([&] {
             const auto& v = row.*(f.ptr);
             if constexpr (requires { v.empty(); }) {
               if (f.write == wire::WriteRule::skip_empty && v.empty()) return true;
             }
             out += f.name;
             out += " = ";
             st = put_value(out, v);
             out += '\n';
             return st.ok();
           }() &&
            ...));
        },
        wire::Declared<Row>::members);
    if (!st) return st;
  }
  return Ok{};
}

// ---- reading ---------------------------------------------------------------

// A field's TOML value as JSON for the row's reader. Anything but a string,
// an integer, a float or a boolean (a date, a time, an array, a table) is
// given as an empty list, which no field of these rows takes.
void put_json(wire::Writer& w, const toml::node& n) {
  if (const auto* s = n.as_string()) {
    w.string(s->get());
  } else if (const auto* i = n.as_integer()) {
    const std::int64_t v = i->get();
    if (v < 0) {
      w.sinteger(v);
    } else {
      w.uinteger(static_cast<std::uint64_t>(v));
    }
  } else if (const auto* f = n.as_floating_point()) {
    w.floating(f->get());
  } else if (const auto* b = n.as_boolean()) {
    w.boolean(b->get());
  } else {
    w.begin_list();
    w.end_list();
  }
}

// One element of a list: a table (standard or inline) by field names, or an
// array of the row's values in order, values past the last field passed over.
template <class Row>
std::optional<Row> read_row(const toml::node& el) {
  std::string json;
  wire::Writer w(json);
  if (const auto* t = el.as_table()) {
    w.begin_object();
    for (auto&& [k, v] : *t) {
      w.key(k.str());
      put_json(w, v);
    }
    w.end_object();
  } else if (const auto* a = el.as_array()) {
    constexpr std::size_t n = wire::detail::member_count<Row>();
    w.begin_list();
    std::size_t i = 0;
    for (auto&& v : *a) {
      if (i++ == n) break;
      put_json(w, v);
    }
    w.end_list();
  } else {
    return std::nullopt;
  }
  auto r = wire::read_json<Row>(json);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::string refusal(std::string_view path, const toml::source_position& at) {
  std::string out(path);
  out += " does not parse";
  if (at) {
    out += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
  }
  return out;
}

// Reads the list `name` of the top table; a missing list is empty.
template <class Row>
Status<> read_list(const toml::table& top, std::string_view name, std::vector<Row>& out, std::string_view path) {
  const toml::node* node = top.get(name);
  if (!node) return Ok{};
  const auto* arr = node->as_array();
  if (!arr) return err(refusal(path, node->source().begin));
  for (auto&& el : *arr) {
    auto row = read_row<Row>(el);
    if (!row) return err(refusal(path, el.source().begin));
    out.push_back(std::move(*row));
  }
  return Ok{};
}

Result<toml::table> parse(std::string_view text, std::string_view path) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return err(refusal(path, e.source().begin));
  }
}

}  // namespace

std::string write_user_store(const UserStore& s) {
  std::string out;
  (void)put_rows(out, "users", s.users, true);  // texts and roles always write
  return out;
}

Result<std::string> write_device_store(const DeviceStore& s) {
  std::string out;
  if (auto st = put_rows(out, "devices", s.devices, true); !st) return err(std::move(st).error());
  return out;
}

Result<std::string> write_registry(const RegistryFile& r) {
  std::string out;
  Status<> st = put_rows(out, "clients", r.clients, true);
  if (st) st = put_rows(out, "bus_runners", r.bus_runners, false);
  if (st) st = put_rows(out, "bus_approved", r.bus_approved, false);
  if (!st) return err(std::move(st).error());
  return out;
}

Result<UserStore> read_user_store(std::string_view text, std::string_view path) {
  auto top = parse(text, path);
  if (!top) return err(std::move(top).error());
  UserStore s;
  if (auto st = read_list(*top, "users", s.users, path); !st) return err(std::move(st).error());
  return s;
}

Result<DeviceStore> read_device_store(std::string_view text, std::string_view path) {
  auto top = parse(text, path);
  if (!top) return err(std::move(top).error());
  DeviceStore s;
  if (auto st = read_list(*top, "devices", s.devices, path); !st) return err(std::move(st).error());
  return s;
}

Result<RegistryFile> read_registry(std::string_view text, std::string_view path) {
  auto top = parse(text, path);
  if (!top) return err(std::move(top).error());
  RegistryFile r;
  Status<> st = read_list(*top, "clients", r.clients, path);
  if (st) st = read_list(*top, "bus_runners", r.bus_runners, path);
  if (st) st = read_list(*top, "bus_approved", r.bus_approved, path);
  if (!st) return err(std::move(st).error());
  return r;
}

}  // namespace brisel::hub
