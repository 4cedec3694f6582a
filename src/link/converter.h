#pragma once
// One conversion cycle of the external 8-bit converter module, driven through the port lines:
// an RTS pulse starts the conversion, then eight DSR reads, each followed by a DTR clock pulse,
// bring the result in, most significant bit first.

namespace valomer::link {

// Returns the sample, a whole number 0 to 255 (held in single precision, as it is built up).
// Always makes 26 line calls: 2 on RTS, 8 reads of DSR, 16 on DTR. Leaves RTS and DTR cleared.
float AD();

}  // namespace valomer::link
