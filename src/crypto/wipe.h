// Wiping memory that held a secret (plain note text, a password, a passphrase, round keys)
// before it is given back or reused: the one home of the program's explicit wipes.
#pragma once

#include <cstddef>
#include <memory>

class QByteArray;
class QString;

namespace talvenor {

// Overwrites size bytes at data with zeros in a way the compiler may not drop. A null data
// or a zero size does nothing.
void wipeBytes(void* data, size_t size);
// Wipes a text's characters and empties it. A text whose characters are shared with another
// copy is only emptied: the shared characters are not this copy's to overwrite (the last
// owner's wipe, or the wiping free, takes care of them).
void wipeText(QString& text);
// The same for a byte array.
void wipeByteArray(QByteArray& bytes);

// Asks the system to keep the pages holding size bytes at data out of the swap (mlock,
// VirtualLock), for a secret that lives long (the record passphrase of a login). A refusal
// (the memory-lock limit of an unprivileged user) is quiet. The pages stay locked: a few
// pages a login, and their contents are wiped when freed like any other.
void keepOutOfSwap(const void* data, size_t size);

// A standard allocator whose blocks are wiped before they are given back: a container of
// secret elements (an undo history's characters) leaves nothing behind when it grows, is
// cleared or goes away, whatever the platform's free does.
template <typename T> struct WipingAllocator
{
    using value_type = T;
    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept
    {
        wipeBytes(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

} // namespace talvenor
