// Reading a 10 MiB composition stream of version 2.20 from memory: the framing (header, checksum
// over the body, then the message through an istream) against what a program that trusted its
// bytes would do with the same body (ParseFromArray plus one EVP MD5 over it). Prints the medians
// and the ratio ours / plain.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "../QxBenchMedians.h"
#include "composition/AEFilter.pb.h"
#include "composition/QxAEFilterStream.h"

namespace {

// Builds one large serialized layout, wraps it in a stream header, and times two ways of turning
// it back into a message. Both inputs are function-local statics built on first use, and each
// benchmark fetches its input before its timing loop, so building them is not measured. Each
// iteration parses into a fresh message, and main compares the two medians the reporter collected.
constexpr size_t kBodyBytes = size_t{10} << 20;

void SetVector(aefilter::AEVector* vector, float x, float y, float z) {
  vector->set_x(x);
  vector->set_y(y);
  vector->set_z(z);
}

// Layers like an export's: names, transforms, a property or two, every tenth a text layer.
const std::string& Body() {
  static const std::string body = [] {
    aefilter::AELayout layout;
    aefilter::AEComposition* comp = layout.mutable_activecomp();
    comp->set_name("home");
    comp->set_width(1920);
    comp->set_height(1080);
    comp->set_defaultcameradistance(2666.6667f);
    // The size is tested before each layer is added, so the body ends with the layer that reaches
    // 10 MiB and may run slightly past it. ByteSizeLong walks the whole message each time, which
    // slows the build but not the timings.
    for (int i = 0; layout.ByteSizeLong() < kBodyBytes; ++i) {
      aefilter::AELayer* layer = comp->add_layer();
      layer->set_name("tile " + std::to_string(i));
      layer->set_id(i + 1);
      layer->set_sourceid(i % 50);
      aefilter::AETransform* transform = layer->mutable_transform();
      SetVector(transform->mutable_anchorpoint(), 0, 0, 0);
      SetVector(transform->mutable_scale(), 100, 100, 100);
      SetVector(transform->mutable_position(), static_cast<float>(i % 1920), static_cast<float>(i % 1080), 0);
      SetVector(transform->mutable_orientation(), 0, 0, 0);
      transform->set_rotationx(0);
      transform->set_rotationy(0);
      transform->set_rotationz(static_cast<float>(i % 360));
      transform->set_opacity(100);
      layer->set_acceptsshadows(false);
      layer->set_acceptslights(false);
      layer->set_castsshadows(false);
      // Ids start at 1 but parents at 0, so layers 0 to 9 name a parent id that no layer has,
      // while layer 25, with id 26, names id 2, which is layer 1.
      layer->set_parentid(i / 10);
      aefilter::AEKeyPair* property = layer->add_properties();
      property->set_key("placeholder");
      property->set_value("tile");
      if (i % 10 == 0) {
        aefilter::AETextInfo* text = layer->mutable_textinfo();
        text->set_justification(aefilter::AE_TEXT_LEFT);
        text->set_fontsize(32);
        text->mutable_fontcolor()->set_alpha(1);
        text->mutable_fontcolor()->set_red(1);
        text->mutable_fontcolor()->set_green(1);
        text->mutable_fontcolor()->set_blue(1);
        text->set_fontname("Sans");
        text->set_ispointtext(true);
        text->set_text("Tile title " + std::to_string(i));
      }
    }
    return layout.SerializeAsString();
  }();
  return body;
}

const std::string& Stream() {
  static const std::string stream = [] {
    const std::string magic = CQXAEFilterUtilities::GetLayoutMagic().GetStdString();
    // Two 32-bit little-endian numbers, 2 and 20. The explicit length is needed because the bytes
    // contain zeros: without it the string would end after the first byte.
    const std::string versions("\x02\0\0\0\x14\0\0\0", 8);
    // The checksum takes the same magic, version numbers and body that are written around it, so a
    // change to the version bytes must be repeated in the arguments 2 and 20.
    return magic + versions + CQXAEFilterUtilities::ComputeStreamChecksum(magic, 2, 20, Body()).GetStdString() + Body();
  }();
  return stream;
}

void BM_Framing(benchmark::State& state) {
  const std::string& bytes = Stream();
  for (auto _ : state) {
    // A new stream per iteration starts at the first byte again; one kept across iterations would
    // already be consumed.
    CQXAEFilterUtilities::MemoryIStream stream(bytes.data(), bytes.size());
    aefilter::AELayout layout;
    if (!CQXAEFilterUtilities::ParseLayoutStream(layout, stream)) state.SkipWithError("the stream did not parse");
    benchmark::DoNotOptimize(layout.activecomp().layer_size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Framing)->Unit(benchmark::kMillisecond);

void BM_Plain(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(body.data(), body.size(), digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
    aefilter::AELayout layout;
    if (!layout.ParseFromArray(body.data(), static_cast<int>(body.size()))) {
      state.SkipWithError("the body did not parse");
    }
    benchmark::DoNotOptimize(layout.activecomp().layer_size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qxbench::MedianReporter reporter;
  if (!qxbench::RunWithMedians(argc, argv, reporter)) return 1;
  const auto ours = reporter.medians.find("BM_Framing");
  const auto plain = reporter.medians.find("BM_Plain");
  // A benchmark left out by a command-line filter has no median, so the line is printed when both
  // exist and the plain time can be divided by.
  if (ours != reporter.medians.end() && plain != reporter.medians.end() && plain->second.real > 0) {
    std::printf("10 MiB layout body: framing %.2f ms, ParseFromArray + MD5 %.2f ms, ratio %.2f\n", ours->second.real,
                plain->second.real, ours->second.real / plain->second.real);
  }
  return 0;
}
