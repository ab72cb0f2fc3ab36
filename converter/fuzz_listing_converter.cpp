// Fuzz target: any listing converts without a crash or a read past a buffer,
// the result does not depend on how the bytes arrive or how large the buffers
// are, and it is what the plain model of the conversion gives. Reading ahead
// and writing behind on threads of their own is fuzzed by
// fuzz_listing_threads, since starting threads for every input would slow
// this target down a hundredfold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/conversion_model.h"
#include "converter/listing_converter.h"

namespace {

tarnwick::TextConversion convert_in_small_steps(std::string_view listing) {
  tarnwick::MemorySource source(listing, 1 + listing.size() % 7);
  tarnwick::ListingReader reader(source, tarnwick::ListingReader::MIN_BUFFER);
  tarnwick::StringSink sink;
  tarnwick::StreamOptions options;
  options.write_buffer = 1;  // raised to the smallest the output accepts
  const tarnwick::StreamStatus status = tarnwick::convert_stream(reader, sink, options);
  return {status, std::move(sink.bytes)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  tarnwick::StreamOptions roomy;  // large enough for any input of a fuzzing run, small enough to be quick
  roomy.read_buffer = size_t{1} << 16;
  roomy.write_buffer = size_t{1} << 16;
  const tarnwick::TextConversion whole = tarnwick::convert_text(listing, roomy);
  if (whole.status != tarnwick::StreamStatus::done && whole.status != tarnwick::StreamStatus::format_error) {
    std::abort();
  }
  if (whole.output.compare(0, 6, "\r\n\r\n\r\n") != 0) std::abort();
  if (whole.status == tarnwick::StreamStatus::done &&
      whole.output.compare(whole.output.size() - 2, 2, "\r\n") != 0) {
    std::abort();
  }
  const tarnwick::TextConversion steps = convert_in_small_steps(listing);
  if (steps.status != whole.status || steps.output != whole.output) std::abort();
  const tarnwick::model::ModelResult expected = tarnwick::model::convert(listing);
  if (expected.format_error != (whole.status == tarnwick::StreamStatus::format_error)) std::abort();
  if (expected.output != whole.output) std::abort();
  return 0;
}
