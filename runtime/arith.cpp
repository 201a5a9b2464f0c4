/*
 * Shift and division helpers over unsigned 64-bit values.
 */
#include "runtime/arith.h"

namespace mg {

// A count of 65 shifts by 1.
uint64_t ShiftRightU64(uint64_t value, uint64_t count) { return value >> (count & 63); }

uint64_t DivideU64(uint64_t dividend, uint64_t divisor, uint64_t* ret_remainder) {
  if (ret_remainder != nullptr) *ret_remainder = dividend % divisor;
  return dividend / divisor;
}

}  // namespace mg
