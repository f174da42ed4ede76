// Block copies between files. Both modes move list bytes through one
// transfer buffer; it is large, so that a copy costs few system calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kob::platform {
class File;
}

namespace kob::frame {

inline constexpr std::size_t kTransferBufferSize = std::size_t{256} * 1024;

// The program's one transfer buffer, kTransferBufferSize bytes.
char* TransferBuffer();

// Copies everything from the current position of `from` to its end onto
// `to`, and returns the number of bytes copied. A failing read or write is a
// run-time error.
std::int64_t CopyToEnd(platform::File* from, platform::File* to);

}  // namespace kob::frame
