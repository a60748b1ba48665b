// Reading and writing the main-road frames with the record codec, side by
// side with Boost.JSON's own DOM parse and serialisation of the same texts.
// Requests: spawn, attach, list, claim_size (a view's size), quote_insert
// (input); the resize frame body; the envelope, the first look at a frame.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include "protocol/dispatch.hpp"
#include "protocol/request.hpp"

namespace {

using namespace brisel;

// The resize frame's body.
struct ResizeFrame {
  wire::Uuid session_id;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<wire::Uuid> view_id;
};

// A request frame's first look: its operation and id.
struct Envelope {
  std::string op;
  std::uint64_t id = 0;
};

}  // namespace

template <>
struct brisel::wire::Declared<ResizeFrame> {
  static constexpr std::string_view name = "ResizeFrame";
  static constexpr auto members = Fields{
      field("session_id", &ResizeFrame::session_id),
      field("cols", &ResizeFrame::cols),
      field("rows", &ResizeFrame::rows),
      field("view_id", &ResizeFrame::view_id, absent_none, skip_none),
  };
};
template <>
struct brisel::wire::Declared<Envelope> {
  static constexpr std::string_view name = "Envelope";
  static constexpr auto members = Fields{field("op", &Envelope::op), field("id", &Envelope::id)};
};

namespace {

constexpr const char* kSpawn =
    R"({"op":"spawn","id":17,"session_type":"claude","cwd":"/home/dev/projects/brisel","actor":"page"})";
constexpr const char* kAttach =
    R"({"op":"attach","id":18,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","since_seq":1234567,)"
    R"("label":"Firefox on laptop","kind":"browser","access":"rw","actor":"page","client_tab":"tab-3","client_load":99})";
constexpr const char* kList = R"({"op":"list","id":19})";
constexpr const char* kClaimSize = R"({"op":"claim_size","id":20,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
                                   R"("view_id":"0b7b2a4c-6f0e-4d55-9b3e-0e8f5c1d2a3b"})";
constexpr const char* kQuoteInsert =
    R"({"op":"quote_insert","id":21,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
    R"("text":"ls -la \"some dir\"\n","source":"page"})";
constexpr const char* kResizeFrame = R"({"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","cols":120,"rows":40,)"
                                     R"("view_id":"0b7b2a4c-6f0e-4d55-9b3e-0e8f5c1d2a3b"})";

template <class T>
void BM_CodecRead(benchmark::State& st, const char* json) {
  const std::string_view text = json;
  wire::Document doc;
  for (auto _ : st) {
    auto p = wire::parse(text, doc);
    T rec;
    auto r = wire::Codec<T>::read(doc.root(), rec, {});
    benchmark::DoNotOptimize(r.ok() && p.ok());
    benchmark::DoNotOptimize(rec);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_DomParse(benchmark::State& st, const char* json) {
  const std::string_view text = json;
  for (auto _ : st) {
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

// The runner's whole inbound path: parse, read, and the answer when it does not read.
void BM_InboundRead(benchmark::State& st, const char* json) {
  const std::string_view text = json;
  for (auto _ : st) {
    auto in = protocol::read_inbound(text);
    benchmark::DoNotOptimize(in);
  }
  st.SetItemsProcessed(st.iterations());
}

template <class T>
void BM_CodecWrite(benchmark::State& st, const char* json) {
  const auto rec = *wire::read_json<T>(json);
  std::string out;
  for (auto _ : st) {
    out.clear();
    wire::Writer w(out);
    wire::write(w, rec);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

// Serialises the DOM of the very text the codec writes.
template <class T>
void BM_DomSerialize(benchmark::State& st, const char* json) {
  const boost::json::value v = boost::json::parse(wire::to_json(*wire::read_json<T>(json)));
  for (auto _ : st) {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

using protocol::Request;

}  // namespace

namespace {

template <class T>
void add_case(const char* label, const char* text) {
  const std::string l = label;
  benchmark::RegisterBenchmark(("codec_read/" + l).c_str(), BM_CodecRead<T>, text);
  benchmark::RegisterBenchmark(("dom_parse/" + l).c_str(), BM_DomParse, text);
  benchmark::RegisterBenchmark(("codec_write/" + l).c_str(), BM_CodecWrite<T>, text);
  benchmark::RegisterBenchmark(("dom_serialize/" + l).c_str(), BM_DomSerialize<T>, text);
}

const bool kRegistered = [] {
  add_case<Request>("spawn", kSpawn);
  add_case<Request>("attach", kAttach);
  add_case<Request>("list", kList);
  add_case<Request>("claim_size", kClaimSize);
  add_case<Request>("quote_insert", kQuoteInsert);
  add_case<ResizeFrame>("resize_frame", kResizeFrame);
  add_case<Envelope>("envelope", kSpawn);
  for (const auto& [label, text] : {std::pair{"spawn", kSpawn}, std::pair{"attach", kAttach}, std::pair{"list", kList},
                                    std::pair{"claim_size", kClaimSize}, std::pair{"quote_insert", kQuoteInsert}}) {
    benchmark::RegisterBenchmark((std::string("inbound_read/") + label).c_str(), BM_InboundRead, text);
  }
  return true;
}();

}  // namespace
