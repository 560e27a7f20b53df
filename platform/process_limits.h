// Limits a program that runs the engine inside itself puts on its own process.
#pragma once

#include <cstdint>

namespace platform {

// No file this process makes may grow beyond the given size (and a write past it fails rather
// than raising a signal), so a shared-memory block that does not fit fails when it is created.
bool limitFileSize(std::uint64_t bytes);

}  // namespace platform
