// The library's result codes as the window program shows them.
#pragma once

#include <QString>
#include <cstdint>

namespace unitmain {
// The result code of a call that succeeded.
inline constexpr int8_t RET_OK = 0;
}  // namespace unitmain

// Text of a library result code, copied at once.
QString ErrorText(int32_t code);
