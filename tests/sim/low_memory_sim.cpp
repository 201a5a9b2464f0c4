/*
 * Makes the program's low-memory reads land in a zeroed buffer of kLowMemoryEnd bytes by pointing
 * mg::LowMemoryBase at it for the object's lifetime; the destructor sets the base back to 0.
 */
#include "tests/sim/low_memory_sim.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/memory.h"

namespace sim {

LowMemory::LowMemory() : bytes_(mg::kLowMemoryEnd) {
  mg::LowMemoryBase = reinterpret_cast<uintptr_t>(bytes_.data());
}

LowMemory::~LowMemory() { mg::LowMemoryBase = 0; }

void LowMemory::Write(uint32_t address, const std::string& bytes) {
  ASSERT_LE(address + bytes.size(), bytes_.size()) << "past the first MiB";
  std::memcpy(bytes_.data() + address, bytes.data(), bytes.size());
}

}  // namespace sim
