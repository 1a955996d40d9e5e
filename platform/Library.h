// Loading a shared library by path and finding its exported functions by name, as a host loads
// a plug-in: LoadLibrary, GetProcAddress, FreeLibrary.
#pragma once

#include <string>

namespace platform {

// A loaded library; null when nothing is loaded.
using HMODULE = void*;

// Loads the library at path (a path with a '/' is taken as given; every symbol is resolved at
// once). Null on failure, with the loader's reason in error when error is not null. Loading the
// same library again counts up; each load needs its FreeLibrary.
HMODULE LoadLibrary(const std::string& path, std::string* error = nullptr);

// The library of this file name that the process has already loaded (by any path, or as a
// dependency of a program or library), without loading it and without counting a load: no
// FreeLibrary for it. Null when it is not loaded.
HMODULE GetModuleHandle(const std::string& name);

// The address of the exported symbol name, or null when the library does not export it.
void* GetProcAddress(HMODULE module, const char* name);

// Releases one load; the library is unmapped with its last release. False for a null module
// or when the loader refuses.
bool FreeLibrary(HMODULE module);

} // namespace platform
