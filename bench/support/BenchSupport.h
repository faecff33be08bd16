// What the benchmarks share: timing a run, and loading PNG files and their
// chunks as bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace draxl::bench {

using Bytes = std::vector<uint8_t>;

// Best wall time of repeats runs, in milliseconds.
double BestMs(int repeats, const std::function<void()>& run);

Bytes LoadFile(const std::string& path);

// The bodies of every chunk of the type in a PNG file, joined in file order
// (the zlib stream for "IDAT"); empty when there is none.
Bytes JoinedChunks(const Bytes& png, const char* type);

}  // namespace draxl::bench
