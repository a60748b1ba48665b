#include "hub/records/control_event.hpp"

namespace brisel {

Status<> wire::Codec<hub::ControlEvent>::read(ValueRef v, hub::ControlEvent& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}

void wire::Codec<hub::ControlEvent>::write(Writer& w, const hub::ControlEvent& v) { write_tagged(w, v); }

namespace hub {

std::string write_control_event(const ControlEvent& e) {
  std::string out;
  out.reserve(128);
  wire::Writer w(out);
  wire::write(w, e);
  return out;
}

std::string control_event_frame(const ControlEvent& e) {
  std::string out(1, kControlEventTag);
  out.reserve(128);
  wire::Writer w(out);
  wire::write(w, e);
  return out;
}

Result<ControlEvent> read_control_event(std::string_view text) { return wire::read_json<ControlEvent>(text); }

std::string_view control_event_kind(const ControlEvent& e) { return wire::Declared<ControlEvent>::tags[e.index()]; }

}  // namespace hub
}  // namespace brisel
