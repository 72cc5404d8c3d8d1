// SPDX-License-Identifier: LGPL-2.1-or-later
// Numbers with a fixed count of decimals, as printf's "%.Nf" gives them in
// the C locale: the decimal mark is a point whatever the user's locale, in
// the window program (which runs in the user's locale) as in the tool.
#pragma once

#include <string>

namespace decimal_text {

// "2.50" for Fixed(2.5, 2).
std::string Fixed(double value, int decimals);

}  // namespace decimal_text
