// Frames of the C++ side for the page's codec tests (test-only).
//
//   web_frame_tool emit     one line per frame the runner or hub writes: "<name> <hex>"
//   web_frame_tool decode   reads hex lines of frames the page wrote and prints
//                           how the runner's frame decoder reads each one
#include <cstdio>
#include <iostream>
#include <string>
#include <variant>

#include "hub/engine/request_read.hpp"
#include "hub/records/control_event.hpp"
#include "protocol/events.hpp"
#include "protocol/replies.hpp"
#include "runner/link/frames.hpp"
#include "runner/link/request_ops.hpp"

using namespace brisel;
namespace rlink = brisel::runner::link;

namespace {

std::string hex(std::string_view b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

rlink::Uuid counting_id(std::uint8_t from) {
  rlink::Uuid id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(from + i);
  return id;
}

wire::Uuid wire_id(std::uint8_t from) {
  wire::Uuid u;
  u.bytes = counting_id(from);
  return u;
}

void emit() {
  auto line = [](const char* name, const std::string& frame) { std::printf("%s %s\n", name, hex(frame).c_str()); };
  line("stdout_big_seq", rlink::binary_frame(rlink::Opcode::Stdout, counting_id(0), (1ULL << 63) + 5, "hi\r\n"));
  line("graphics_empty", rlink::binary_frame(rlink::Opcode::Graphics, counting_id(0xf0), 0xFFFFFFFFFFFFFFFFULL, ""));
  line("stdout_max", rlink::binary_frame(rlink::Opcode::Stdout, counting_id(1), 7,
                                        std::string(rlink::kChunkData, 'x')));

  protocol::reply::Attached att;
  att.id = (123ULL << 32) + 9;
  att.view_id = wire_id(0x20);
  att.base_seq = (1ULL << 60);
  att.next_seq = (1ULL << 60) + 3;
  att.effective_size = {100, 30};
  att.cursor_visible = true;
  att.snapshot_b64 = "aGkNCg==";
  line("attached", rlink::reply_frame(protocol::write_reply(protocol::Reply{att})));

  auto err = protocol::error_reply_with_code(42, "The session is no longer on that machine.", "session_gone");
  line("error", rlink::reply_frame(protocol::write_reply(protocol::Reply{err})));

  protocol::event::Presence pres;
  pres.session_id = wire_id(0);
  pres.effective_size = {80, 24};
  protocol::ViewInfo v;
  v.view_id = wire_id(0x20);
  v.label = "web";
  v.size = {80, 24};
  v.is_size_owner = true;
  pres.views.push_back(v);
  line("presence", rlink::event_frame(protocol::write_event(protocol::Event{pres})));

  hub::control_event::HubRenamed renamed;
  renamed.hub = {"Žluťoučký kůň", "host", true, true};
  line("hub_renamed", hub::control_event_frame(hub::ControlEvent{renamed}));
}

void decode() {
  std::string text;
  while (std::getline(std::cin, text)) {
    auto f = unhex(text);
    if (f.size() > 1 && f[0] == 3) {
      // A request as the hub reads it from the page's leg.
      auto req = hub::read_app_request(std::string_view(f).substr(1));
      if (!req) {
        std::printf("refused %s\n", req.error().c_str());
        continue;
      }
      std::printf("request %s", std::string(rlink::op_name(static_cast<std::uint32_t>(req->index()))).c_str());
      std::visit([](const auto& r) { std::printf(" %llu", static_cast<unsigned long long>(r.id)); }, *req);
      if (auto* a = std::get_if<protocol::request::Attach>(&*req)) {
        std::printf(" %s %s", a->since_seq ? std::to_string(*a->since_seq).c_str() : "-",
                    a->client_load ? std::to_string(*a->client_load).c_str() : "-");
      }
      std::printf("\n");
      continue;
    }
    auto frame = rlink::decode_frame(f);
    std::visit(
        [](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, rlink::inbound::Input>) {
            std::printf("input %s %s\n", rlink::uuid_text(x.session).c_str(), hex(x.data).c_str());
          } else if constexpr (std::is_same_v<T, rlink::inbound::Resize>) {
            std::printf("resize %s %u %u %s\n", rlink::uuid_text(x.session).c_str(), x.cols, x.rows,
                        x.view ? rlink::uuid_text(*x.view).c_str() : "-");
          } else if constexpr (std::is_same_v<T, rlink::inbound::Request>) {
            std::printf("request %u %llu\n", x.req.op, static_cast<unsigned long long>(x.req.id));
          } else if constexpr (std::is_same_v<T, rlink::inbound::UploadChunk>) {
            std::printf("upload %s %llu %s\n", rlink::uuid_text(x.id).c_str(),
                        static_cast<unsigned long long>(x.number), hex(x.data).c_str());
          } else if constexpr (std::is_same_v<T, rlink::inbound::Unreadable>) {
            std::printf("unreadable %s %llu\n", x.op.c_str(), static_cast<unsigned long long>(x.id));
          } else if constexpr (std::is_same_v<T, rlink::inbound::Ignored>) {
            std::printf("ignored %d %zu\n", x.op ? int(*x.op) : -1, x.len);
          } else {
            std::printf("other\n");
          }
        },
        frame);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "emit") {
    emit();
    return 0;
  }
  if (mode == "decode") {
    decode();
    return 0;
  }
  std::fprintf(stderr, "usage: web_frame_tool emit|decode\n");
  return 2;
}
