/*
 * Copies files block by block through a single buffer, allocated on first use and shared by its
 * callers, so its contents hold only until the next use.
 */
#include "frame/transfer.h"

#include <memory>

#include "frame/errors.h"
#include "platform/file.h"

namespace kob::frame {

char* TransferBuffer() {
  static const std::unique_ptr<char[]> kBuffer(new char[kTransferBufferSize]);
  return kBuffer.get();
}

std::int64_t CopyToEnd(platform::File* from, platform::File* to) {
  char* buffer = TransferBuffer();
  std::int64_t total = 0;
  std::size_t got = 0;
  do {
    CheckIo(from->Read(buffer, kTransferBufferSize, &got));
    CheckIo(to->Write(buffer, got));
    // A short block marks the end; a file of exactly 262144 bytes needs a second read of 0 bytes.
    total += static_cast<std::int64_t>(got);
  } while (got == kTransferBufferSize);
  return total;
}

}  // namespace kob::frame
