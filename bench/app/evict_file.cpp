// Drops a file's pages from the page cache, as after a reboot, so the next start reads it
// from the disk: its dirty pages are written first, then the kernel is told they are not
// needed. Usage: evict_file PATH...
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[i]);
            status = 1;
            continue;
        }
        // Only clean pages can be dropped.
        if (::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::perror(argv[i]);
            status = 1;
        }
        ::close(fd);
    }
    return status;
}
