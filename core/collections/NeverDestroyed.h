// An object made on first use and never destroyed, for state that a thread or a window handler
// may still reach while the process ends or the library is unloaded. It lives in static storage,
// not on the heap, so an unloaded library leaves no memory that nobody can reach.
#pragma once

#include <new>

template <typename T> T& NeverDestroyed() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const object = new (storage) T();
    return *object;
}
