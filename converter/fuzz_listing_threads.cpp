// Fuzz target: reading the listing ahead and writing the output behind the
// conversion, each on a thread of its own and through the smallest buffers,
// gives exactly what the single-threaded conversion gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/listing_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  tarnwick::StreamOptions roomy;
  roomy.read_buffer = size_t{1} << 16;
  roomy.write_buffer = size_t{1} << 16;
  const tarnwick::TextConversion whole = tarnwick::convert_text(listing, roomy);

  tarnwick::MemorySource source(listing, 1 + listing.size() % 7);
  tarnwick::ListingReader reader(source, tarnwick::ListingReader::MIN_BUFFER, /*read_ahead=*/true);
  tarnwick::StringSink sink;
  tarnwick::StreamOptions options;
  options.write_buffer = 1;  // raised to the smallest the output accepts
  options.write_behind = true;
  const tarnwick::StreamStatus status = tarnwick::convert_stream(reader, sink, options);
  if (status != whole.status || sink.bytes != whole.output) std::abort();
  return 0;
}
