// Shared pieces of the device path tests: paths written as hexadecimal
// bytes, and their fixture over the simulated firmware.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "devpath/device_path_util.h"
#include "print/renderers.h"
#include "runtime/memory.h"
#include "tests/sim/firmware_fixture.h"

namespace devpath_test {

using namespace efi;
using namespace mg;
using Bytes = std::vector<uint8_t>;

// Bytes from text. Tokens, separated by spaces or '|':
//   7F        one byte in hexadecimal
//   00*12     a byte repeated (decimal count)
//   'NIC'     8-bit characters, no terminator
//   u'\EFI'   UCS-2 characters, little-endian, no terminator
//   {12345678-9ABC-DEF0-0123-456789ABCDEF}  a GUID as the firmware stores it
inline Bytes Hex(std::string_view text) {
  Bytes out;
  auto hex_value = [&](std::string_view digits) {
    return static_cast<uint64_t>(std::strtoull(std::string(digits).c_str(), nullptr, 16));
  };
  auto put_le = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '|') {
      ++i;
    } else if (c == '\'' || (c == 'u' && i + 1 < text.size() && text[i + 1] == '\'')) {
      const bool wide = c == 'u';
      const size_t open = wide ? i + 1 : i;
      const size_t close = text.find('\'', open + 1);
      if (close == std::string_view::npos) {
        ADD_FAILURE() << "unterminated quote in " << text;
        return out;
      }
      for (size_t k = open + 1; k < close; ++k) {
        out.push_back(static_cast<uint8_t>(text[k]));
        if (wide) out.push_back(0);
      }
      i = close + 1;
    } else if (c == '{') {
      const std::string_view guid = text.substr(i + 1, 36);
      if (guid.size() != 36 || text.substr(i + 37, 1) != "}") {
        ADD_FAILURE() << "bad GUID in " << text;
        return out;
      }
      put_le(hex_value(guid.substr(0, 8)), 4);
      put_le(hex_value(guid.substr(9, 4)), 2);
      put_le(hex_value(guid.substr(14, 4)), 2);
      for (size_t k = 19; k < 36; k += 2) {
        if (guid[k] == '-') ++k;
        out.push_back(static_cast<uint8_t>(hex_value(guid.substr(k, 2))));
      }
      i += 38;
    } else if (std::isxdigit(static_cast<unsigned char>(c)) && i + 1 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      const auto byte = static_cast<uint8_t>(hex_value(text.substr(i, 2)));
      i += 2;
      size_t count = 1;
      if (i < text.size() && text[i] == '*') {
        size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        count = std::strtoul(std::string(text.substr(i + 1, end - i - 1)).c_str(), nullptr, 10);
        i = end;
      }
      out.insert(out.end(), count, byte);
    } else {
      ADD_FAILURE() << "unreadable token at " << i << " in " << text;
      return out;
    }
  }
  return out;
}

// A path from text, checked to be walkable: nodes of at least 4 bytes that
// end exactly with an end-entire node. A mistyped path fails the test and
// comes back as the empty path instead of sending the walkers astray.
inline Bytes PathHex(std::string_view text) {
  Bytes path = Hex(text);
  size_t offset = 0;
  for (;;) {
    if (offset + 4 > path.size()) break;
    const size_t length = path[offset + 2] | path[offset + 3] << 8;
    if ((path[offset] & 0x7F) == 0x7F && path[offset + 1] == 0xFF) {
      if (offset + 4 == path.size()) return path;
      break;
    }
    if (length < 4) break;
    offset += length;
  }
  ADD_FAILURE() << "not a walkable path: " << text;
  return {0x7F, 0xFF, 0x04, 0x00};
}

inline const EFI_DEVICE_PATH_PROTOCOL* AsPath(const Bytes& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}

inline std::u16string Text(const CHAR16* text) { return text; }

using sim::Show;

// Every test starts without a bound name-lookup interface.
class DevicePathTest : public sim::FirmwareFixture {
 protected:
  DevicePathTest() { GuidNameLookup = nullptr; }
  ~DevicePathTest() override { GuidNameLookup = nullptr; }

  // The whole pool block behind `block`.
  Bytes BlockBytes(const void* block) const {
    const auto* bytes = static_cast<const uint8_t*>(block);
    return Bytes(bytes, bytes + firmware.BlockSize(block));
  }
};

}  // namespace devpath_test
