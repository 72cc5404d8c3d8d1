// unitlib: the program's binding to the camera library. Every ls_ function
// the program calls is declared by the library's public header and resolved
// from ORNIS_LIB when the program is loaded (a load-time dependency: without
// the library the program does not start).
#pragma once

#include <ornis64.h>

inline constexpr char ORNIS_LIB[] = "libornis64.so";
