#include "runner/state/json_layout.hpp"

#include "wire/errors.hpp"

namespace brisel::runner {

std::string indent_json(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  int depth = 0;
  bool in_string = false;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < in.size()) {
        out += in[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out += c;
        break;
      case '{':
      case '[':
        out += c;
        if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
          out += in[++i];  // empty container stays on its line
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out += c;
        break;
      case ',':
        out += c;
        newline();
        break;
      case ':': out += ": "; break;
      default: out += c;
    }
  }
  return out;
}

void copy_value(wire::ValueRef v, wire::Writer& w) {
  using wire::Kind;
  switch (v.kind()) {
    case Kind::null: w.null(); break;
    case Kind::boolean: w.boolean(v.as_bool()); break;
    case Kind::uinteger: w.uinteger(v.as_uint()); break;
    case Kind::sinteger: w.sinteger(v.as_sint()); break;
    case Kind::floating: w.raw(wire::format_float(v.as_float())); break;
    case Kind::string: w.string(v.as_string()); break;
    case Kind::list:
      w.begin_list();
      for (auto it = v.list_begin(); !it.done(); it.advance()) copy_value(it.value(), w);
      w.end_list();
      break;
    case Kind::map:
      w.begin_object();
      for (auto it = v.map_begin(); !it.done(); it.advance()) {
        w.key(it.name());
        copy_value(it.value(), w);
      }
      w.end_object();
      break;
  }
}

}  // namespace brisel::runner
