// Texts of result codes.
#pragma once

#include <cstdint>

namespace kt {

// Text of any result code; never null. Composed texts live in thread-local
// storage and stay valid until the same thread asks again.
const char *error_text(int32_t code);

}  // namespace kt
