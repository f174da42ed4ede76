// Random bytes from the kernel, for what must not be foreseeable from outside
// a run: the key of the line hash, so that no list content can be made to
// collide in it.
#pragma once

#include <cstddef>

namespace kob::platform {

// Fills the `size` bytes at `data` with random bytes. Returns the error number
// of the failure when the kernel gives none; the bytes are then unspecified.
[[nodiscard]] int RandomBytes(void* data, std::size_t size);

}  // namespace kob::platform
