// The shim library has no code of its own: see vcam/CMakeLists.txt.
