// Shared libraries through the dynamic loader.
#include "platform/Library.h"

#include <dlfcn.h>

namespace platform {

HMODULE LoadLibrary(const std::string& path, std::string* error) {
    // A name without '/' would be searched on the loader's path; the host always means a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + path;
    }
    return module;
}

HMODULE GetModuleHandle(const std::string& name) {
    if (name.empty())
        return nullptr; // the loader would answer with the program itself
    HMODULE module = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (module != nullptr)
        dlclose(module); // the load counted by RTLD_NOLOAD; the library stays as it was loaded
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr)
        return nullptr;
    dlerror();
    return dlsym(module, name);
}

bool FreeLibrary(HMODULE module) {
    return module != nullptr && dlclose(module) == 0;
}

} // namespace platform
