// 64-bit arithmetic for the number renderers.
#pragma once

#include <stdint.h>

namespace mg {

// value >> (count mod 64).
[[nodiscard]] uint64_t ShiftRightU64(uint64_t value, uint64_t count);
// Quotient; the remainder goes through `ret_remainder` when it is not null.
uint64_t DivideU64(uint64_t dividend, uint64_t divisor, uint64_t* ret_remainder);

}  // namespace mg
