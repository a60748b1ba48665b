#include "protocol/events.hpp"

namespace brisel {

Status<> wire::Codec<protocol::Event>::read(ValueRef v, protocol::Event& out, ReadCtx ctx) {
  return read_tagged(v, out, ctx);
}

void wire::Codec<protocol::Event>::write(Writer& w, const protocol::Event& v) { write_tagged(w, v); }

namespace protocol {

std::string write_event(const Event& e) {
  std::string out;
  out.reserve(128);
  wire::Writer w(out);
  wire::write(w, e);
  return out;
}

namespace {
// The JSON reader's texts for a text that does not parse.
std::string syntax_error_text(std::string_view text, std::string reason) {
  if (reason == "trailing characters") return reason;
  bool blank = true;
  for (char c : text) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  if (blank || reason.find("incomplete") != std::string::npos) return "EOF while parsing a value";
  if (reason.find("deep") != std::string::npos || reason.find("depth") != std::string::npos)
    return "recursion limit exceeded";
  return reason;
}
}  // namespace

Result<Event> event_from_json(std::string_view text) {
  wire::Document doc;
  if (auto p = wire::parse(text, doc); !p) return err(syntax_error_text(text, std::move(p).error()));
  return wire::read<Event>(doc.root());
}

std::string_view event_kind(const Event& e) { return wire::Declared<Event>::tags[e.index()]; }

}  // namespace protocol
}  // namespace brisel
