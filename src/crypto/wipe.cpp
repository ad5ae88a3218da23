// Wiping memory that held a secret: zeros written through a call the optimiser must keep
// (explicit_bzero on glibc, SecureZeroMemory on Windows, volatile stores elsewhere).
#include "crypto/wipe.h"

#include <QByteArray>
#include <QString>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace talvenor {

void wipeBytes(void* data, size_t size)
{
    if (!data || size == 0)
        return;
#if defined(_WIN32)
    SecureZeroMemory(data, size);
#elif defined(__GLIBC__)
    explicit_bzero(data, size);
#else
    // Writes through a volatile pointer are never optimised away.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
#endif
}

void keepOutOfSwap(const void* data, size_t size)
{
    if (!data || size == 0)
        return;
#if defined(_WIN32)
    (void)VirtualLock(const_cast<void*>(data), size);
#else
    (void)mlock(data, size);
#endif
}

namespace {

// Wipes the whole allocation of an array that nobody else shares: its elements and the
// unused room on either side of them, which may still hold characters of an earlier,
// longer or shifted text.
template <typename DataPointer> void wipeAllocation(DataPointer& d)
{
    if (!d.isMutable() || d.isShared())
        return;
    const qsizetype before = d.freeSpaceAtBegin();
    const qsizetype total = before + d.size + d.freeSpaceAtEnd();
    wipeBytes(d.data() - before, size_t(total) * sizeof(*d.data()));
}

} // namespace

void wipeText(QString& text)
{
    wipeAllocation(text.data_ptr());
    text.clear();
}

void wipeByteArray(QByteArray& bytes)
{
    wipeAllocation(bytes.data_ptr());
    bytes.clear();
}

} // namespace talvenor
