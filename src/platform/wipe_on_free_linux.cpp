// Every block the process frees is zeroed first, so plain note text, passwords and keys do
// not outlive their owners in freed heap memory: not ours, nor the copies Qt makes (the
// editor's document, layout strings, temporaries, clipboard data). Linked into the program
// (and the benchmarks that time it), where its free and realloc take the place of glibc's
// for every library of the process; glibc's own allocator still does the work.
//
// Not built under the sanitizers (their allocator replaces glibc's) nor on Windows, whose
// C runtime cannot be replaced for the libraries' frees: there only the program's own wipes
// (crypto/wipe.h) run, on its buffers, its passphrase copies and its round keys.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__) // defined by the C library's headers above
#include <malloc.h>

// glibc's allocator under its own names: what free and realloc forward to once the block is
// wiped. Exported by libc.so.6 since glibc 2.2.5.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// The whole usable room of a live block, not just what its owner asked for: a string that
// shrank keeps its old characters beyond its end.
inline void wipeBlock(void* block)
{
    explicit_bzero(block, malloc_usable_size(block));
}

} // namespace

// Zeroes the block, then gives it back to glibc. free(nullptr) does nothing, as always.
extern "C" void free(void* block) noexcept
{
    if (block)
        wipeBlock(block);
    __libc_free(block);
}

// realloc with the old contents never left behind: a block that grows moves into a new
// one and the old is wiped before it is freed (glibc would grow in place where it can, but
// where it cannot it copies and frees without a wipe); one that shrinks has its tail wiped
// first, as glibc may split it off as a free block. Failure leaves the block as it was.
extern "C" void* realloc(void* block, size_t size) noexcept
{
    if (!block)
        return __libc_malloc(size);
    if (size == 0) {
        // glibc frees the block and returns null.
        free(block);
        return nullptr;
    }
    const size_t room = malloc_usable_size(block);
    if (size <= room) {
        explicit_bzero(static_cast<char*>(block) + size, room - size);
        return __libc_realloc(block, size);
    }
    void* moved = __libc_malloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, room);
    explicit_bzero(block, room);
    __libc_free(block);
    return moved;
}

// glibc's reallocarray calls its internal realloc, past the one above: it comes here too.
extern "C" void* reallocarray(void* block, size_t count, size_t size) noexcept
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

#endif
