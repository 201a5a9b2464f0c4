// The first MiB of physical memory, where real-mode code keeps its texts:
// a zeroed buffer that the program's low-memory reads reach for as long as
// this object lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class LowMemory {
 public:
  LowMemory();
  ~LowMemory();
  LowMemory(const LowMemory&) = delete;
  LowMemory& operator=(const LowMemory&) = delete;

  // Writes `bytes` from physical `address` on; they must fit below 1 MiB.
  void Write(uint32_t address, const std::string& bytes);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace sim
