// The node formatters: one per kind of device path node with a text form,
// reached through NodeFormatterTable by the node's type and subtype.
#pragma once

#include "efi/device_path.h"
#include "print/format.h"

namespace mg {

// Appends the text of `node`, a node of an unpacked copy (8-byte aligned,
// so its values are read in place). `length` is the node's length in the
// path being rendered: the copy's own length includes the zero fill.
using NodeFormatter = void(EFIAPI*)(PoolText* text, const efi::EFI_DEVICE_PATH_PROTOCOL* node,
                                    uint64_t length);

struct NodeFormatterRow {
  uint8_t type;  // compared with the low seven bits of a node's type
  uint8_t subtype;
  // The end of the last field the formatter reads: a shorter node is shown
  // as unrecognised, since its formatter would read past it.
  uint8_t min_length;
  NodeFormatter formatter;  // null in the terminator row
};

// Searched in order; the first row that matches wins. Ends with a row whose
// formatter is null.
extern const NodeFormatterRow NodeFormatterTable[];

// The formatter of the first row that matches `node`, or
// FormatUnrecognisedNode when none does. `length` is the node's length in
// the path: a node shorter than its row's min_length is unrecognised too.
[[nodiscard]] NodeFormatter FindNodeFormatter(const efi::EFI_DEVICE_PATH_PROTOCOL* node,
                                              uint64_t length);

// ",": the end of an instance. It stands in the table's row for 7F 01.
void EFIAPI FormatEndInstanceNode(PoolText* text, const efi::EFI_DEVICE_PATH_PROTOCOL* node,
                                  uint64_t length);

// "?": any node that matches no row.
void EFIAPI FormatUnrecognisedNode(PoolText* text, const efi::EFI_DEVICE_PATH_PROTOCOL* node,
                                   uint64_t length);

}  // namespace mg
