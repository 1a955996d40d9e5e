// The tag picker of a Veddomir built without Qt: there is nothing to show, so nothing is chosen.
#include "kernel/Veddomir.h"

extern "C" uint16_t VLNavigatorDialog(uint32_t /*owner*/, char* /*name*/) {
    return 0;
}
