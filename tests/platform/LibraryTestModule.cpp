// A shared library for the library-loading tests: one export and a counter that shows whether
// two loads share one copy.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t LibraryTestCount() {
    static int32_t calls = 0;
    return ++calls;
}
