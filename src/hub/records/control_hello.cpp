#include "hub/records/control_hello.hpp"

namespace brisel {

Status<> wire::Codec<hub::ControlHello>::read(ValueRef v, hub::ControlHello& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}

void wire::Codec<hub::ControlHello>::write(Writer& w, const hub::ControlHello& v) { write_tagged(w, v); }

namespace hub {

Result<ControlHello> read_control_hello(std::string_view text) { return wire::read_json<ControlHello>(text); }

std::string write_control_hello(const ControlHello& h) { return wire::to_json(h); }

std::string_view control_op(const ControlHello& h) { return wire::Declared<ControlHello>::tags[h.index()]; }

}  // namespace hub
}  // namespace brisel
