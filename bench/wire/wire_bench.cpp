// Reading and writing the main-road requests with the record codec, side by
// side with Boost.JSON's own DOM parse and serialisation of the same texts.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include "protocol/dispatch.hpp"
#include "protocol/request.hpp"

namespace {

using namespace brisel;

struct Text {
  const char* name;
  const char* json;
};
const Text kTexts[] = {
    {"spawn", R"({"op":"spawn","id":17,"session_type":"claude","cwd":"/home/dev/projects/brisel","actor":"page"})"},
    {"attach",
     R"({"op":"attach","id":18,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","since_seq":1234567,)"
     R"("label":"Firefox on laptop","kind":"browser","access":"rw","actor":"page","client_tab":"tab-3","client_load":99})"},
    {"list", R"({"op":"list","id":19})"},
    {"resize", R"({"op":"claim_size","id":20,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
               R"("view_id":"0b7b2a4c-6f0e-4d55-9b3e-0e8f5c1d2a3b"})"},
    {"input", R"({"op":"quote_insert","id":21,"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)"
              R"("text":"ls -la \"some dir\"\n","source":"page"})"},
};

void BM_CodecRead(benchmark::State& st) {
  const std::string_view text = kTexts[st.range(0)].json;
  st.SetLabel(kTexts[st.range(0)].name);
  wire::Document doc;
  for (auto _ : st) {
    auto p = wire::parse(text, doc);
    protocol::Request req;
    auto r = wire::Codec<protocol::Request>::read(doc.root(), req, {});
    benchmark::DoNotOptimize(r.ok() && p.ok());
    benchmark::DoNotOptimize(req);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_InboundRead(benchmark::State& st) {
  const std::string_view text = kTexts[st.range(0)].json;
  st.SetLabel(kTexts[st.range(0)].name);
  for (auto _ : st) {
    auto in = protocol::read_inbound(text);
    benchmark::DoNotOptimize(in);
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_BoostDomParse(benchmark::State& st) {
  const std::string_view text = kTexts[st.range(0)].json;
  st.SetLabel(kTexts[st.range(0)].name);
  for (auto _ : st) {
    boost::json::value v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_CodecWrite(benchmark::State& st) {
  st.SetLabel(kTexts[st.range(0)].name);
  const auto req = *wire::read_json<protocol::Request>(kTexts[st.range(0)].json);
  std::string out;
  for (auto _ : st) {
    out.clear();
    wire::Writer w(out);
    wire::write(w, req);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_BoostDomSerialize(benchmark::State& st) {
  st.SetLabel(kTexts[st.range(0)].name);
  const boost::json::value v = boost::json::parse(kTexts[st.range(0)].json);
  for (auto _ : st) {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_CodecRead)->DenseRange(0, 4);
BENCHMARK(BM_BoostDomParse)->DenseRange(0, 4);
BENCHMARK(BM_InboundRead)->DenseRange(0, 4);
BENCHMARK(BM_CodecWrite)->DenseRange(0, 4);
BENCHMARK(BM_BoostDomSerialize)->DenseRange(0, 4);
