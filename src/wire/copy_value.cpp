#include "wire/copy_value.hpp"

#include "wire/errors.hpp"

namespace brisel::wire {

void copy_value(ValueRef v, Writer& w) {
  switch (v.kind()) {
    case Kind::null: w.null(); break;
    case Kind::boolean: w.boolean(v.as_bool()); break;
    case Kind::uinteger: w.uinteger(v.as_uint()); break;
    case Kind::sinteger: w.sinteger(v.as_sint()); break;
    case Kind::floating: w.raw(format_float(v.as_float())); break;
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

}  // namespace brisel::wire
