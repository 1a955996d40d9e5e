// The imitated tags of a device.
#include "core/driver/ImitatorVariables.h"

#include "core/driver/TagLookup.h"
#include "platform/AnsiText.h"

#include <string>

void TImitatorVariableList::Build(TTagLookup& tags, int32_t deviceAddress,
                                  std::string_view routingPrefix) {
    // The index holds prefixes trimmed; the device's is compared the same way, as values and
    // commands compare it.
    const std::string prefix = platform::Trim(routingPrefix);
    const int32_t count = tags.TagCount();
    TTagRoute route;
    for (int32_t i = 0; i < count; ++i) {
        if (tags.TagAt(i, route) && route.Device == deviceAddress &&
            platform::AnsiCompareText(route.Prefix, prefix) == 0 &&
            (route.TypeCode == 0 || route.TypeCode == 1)) {
            Insert(new TImitatorVariable{i, 0});
        }
    }
}
