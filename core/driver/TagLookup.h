// TTagLookup: the tags that receive a device's values, by routing address, as a device sees them
// during a poll. The server's routing index implements it; devices never build or own one.
#pragma once

#include <cstdint>
#include <string_view>

// One indexed tag. The views stay valid as long as the look-up that gave them.
struct TTagRoute {
    std::string_view Prefix; // routing prefix, upper case
    int32_t Device = -1;
    int32_t Address = -1;
    std::string_view StrAddress; // empty for the numeric form
    int32_t StaticIndex = -1;    // position of the tag in the static tag section
    uint8_t TypeCode = 0;        // the tag's kernel type code
};

// A routing address resolved in a look-up: valid while the look-up's Stamp is still Stamp.
struct TResolvedTag {
    uint64_t Stamp = 0;       // 0: not resolved (a receiver looks the address up by its text)
    int32_t Position = -1;    // position in the look-up's order; -1 when no tag has the address
    int32_t StaticIndex = -1; // the tag's position in the static tag section; -1 as above
};

// Read-only once the caller lends it (the server builds its index before the threads start), so
// any number of polling threads use it without a lock.
class TTagLookup {
public:
    virtual ~TTagLookup() = default;

    // The number of indexed tags, and the tag at position i in index order (false: none there).
    virtual int32_t TagCount() = 0;
    virtual bool TagAt(int32_t i, TTagRoute& route) = 0;
    // The static position of the tag at this routing address (prefix letter case and blanks
    // around it ignored); -1 when no tag has it.
    virtual int32_t FindStaticIndex(std::string_view prefix, int32_t device, int32_t address,
                                    std::string_view strAddress) = 0;
    // The same look-up, resolved: the position (for TagAt) and the static position of the tag,
    // stamped with Stamp().
    virtual TResolvedTag Resolve(std::string_view prefix, int32_t device, int32_t address,
                                 std::string_view strAddress) = 0;
    // Never 0, and never the same for two look-ups or two builds of one: what was resolved in a
    // look-up stays valid while its stamp is unchanged.
    virtual uint64_t Stamp() = 0;
};
