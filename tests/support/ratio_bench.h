// What the benchmarks that compare wall time with the ICD protocol's own
// minimum share: the wire's speed and their command line.
#pragma once

namespace icdserver::testing {

/// One byte at 115200 baud, 10 bits a byte.
constexpr double WIRE_SECONDS_PER_BYTE = 10.0 / 115200.0;

/// Reads "--seconds S", "--help" and "--version". Returns -1 when the
/// benchmark should run with seconds as given (or left as it was), otherwise
/// the status to exit with (0 after the help or the version, 2 after a usage
/// error, which it reports on standard error).
int readBenchArguments(int argc, char** argv, const char* program, const char* help, double& seconds);

}  // namespace icdserver::testing
