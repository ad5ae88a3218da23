// The wiping free linked into this test as into the program: a block freed by our code, by
// a realloc that moves or shrinks it, by Qt's containers and by the C++ library holds none
// of its old bytes when the allocator hands it out again. glibc gives a freed block of a
// small size back to the next request of that size in the same thread, so the test asks
// for it again and looks: no freed memory is ever read.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Called through volatile pointers, so the compiler cannot see (and drop) a store into a
// block that is about to be freed, nor pair a malloc with its free.
void* (*volatile allocate)(size_t) = &std::malloc;
void* (*volatile reallocate)(void*, size_t) = &std::realloc;
void (*volatile release)(void*) = &std::free;

constexpr unsigned char kMark = 0xA5;
// glibc keeps its free list's links in the first 16 bytes of a free block.
constexpr size_t kLinks = 16;

// The bytes of a block freshly handed out, copied (an indeterminate unsigned char may be
// copied and compared; nothing else is done with it).
std::vector<unsigned char> bytesOf(const void* block, size_t size)
{
    std::vector<unsigned char> copy(size);
    std::memcpy(copy.data(), block, size);
    return copy;
}

// How many of bytes [kLinks, end) are not zero.
size_t nonZeroAfterLinks(const std::vector<unsigned char>& bytes)
{
    size_t n = 0;
    for (size_t i = kLinks; i < bytes.size(); ++i)
        n += bytes[i] != 0;
    return n;
}

// One way a block full of marked bytes is given back: it returns the block's address and
// usable size, both taken while it was alive.
struct FreedBy
{
    const char* name;
    std::function<std::pair<void*, size_t>()> freeMarkedBlock;
};

void PrintTo(const FreedBy& way, std::ostream* out)
{
    *out << way.name;
}

class WipeOnFree : public ::testing::TestWithParam<FreedBy>
{
};

TEST_P(WipeOnFree, BlockComesBackZeroed)
{
    const auto [block, size] = GetParam().freeMarkedBlock();
    ASSERT_GT(size, kLinks);
    void* again = allocate(size);
    ASSERT_EQ(again, block) << "glibc did not hand the freed block out again";
    const std::vector<unsigned char> bytes = bytesOf(again, size);
    release(again);
    EXPECT_EQ(nonZeroAfterLinks(bytes), 0u) << "of " << size << " bytes";
}

std::pair<void*, size_t> markedByFree()
{
    void* block = allocate(300);
    const size_t size = malloc_usable_size(block);
    std::memset(block, kMark, size);
    release(block);
    return {block, size};
}

// A block that grows moves: the one left behind is wiped.
std::pair<void*, size_t> markedByGrowingRealloc()
{
    void* block = allocate(200);
    const size_t size = malloc_usable_size(block);
    std::memset(block, kMark, size);
    void* grown = reallocate(block, 5000);
    EXPECT_EQ(bytesOf(grown, size), std::vector<unsigned char>(size, kMark))
        << "the grown block lost its contents";
    release(grown);
    return {block, size};
}

std::pair<void*, size_t> markedByQByteArray()
{
    QByteArray bytes(480, char(kMark));
    void* block = bytes.data_ptr().d_ptr();
    const size_t size = malloc_usable_size(block);
    bytes = QByteArray(); // freed inside Qt
    return {block, size};
}

std::pair<void*, size_t> markedByQString()
{
    QString text(240, QChar(u'雀'));
    void* block = text.data_ptr().d_ptr();
    const size_t size = malloc_usable_size(block);
    text = QString();
    return {block, size};
}

std::pair<void*, size_t> markedByStdString()
{
    auto* text = new std::string(400, char(kMark));
    void* block = text->data();
    const size_t size = malloc_usable_size(block);
    delete text; // operator delete of the C++ library
    return {block, size};
}

INSTANTIATE_TEST_SUITE_P(Owners, WipeOnFree,
                         ::testing::Values(FreedBy{"free", markedByFree},
                                           FreedBy{"realloc_growing", markedByGrowingRealloc},
                                           FreedBy{"QByteArray", markedByQByteArray},
                                           FreedBy{"QString", markedByQString},
                                           FreedBy{"std_string", markedByStdString}),
                         [](const ::testing::TestParamInfo<FreedBy>& owner) {
                             return std::string(owner.param.name);
                         });

// A block that shrinks keeps its start; the room after the new end (which glibc may split
// off as a free block) is wiped.
TEST(WipeOnFreeRealloc, ShrinkingWipesTheTail)
{
    for (const size_t newSize : {size_t(20), size_t(100), size_t(900)}) {
        void* block = allocate(1000);
        const size_t size = malloc_usable_size(block);
        std::memset(block, kMark, size);
        void* shrunk = reallocate(block, newSize);
        ASSERT_NE(shrunk, nullptr);
        const size_t room = malloc_usable_size(shrunk);
        const std::vector<unsigned char> bytes = bytesOf(shrunk, room);
        release(shrunk);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(newSize)),
                  std::vector<unsigned char>(newSize, kMark))
            << "shrinking to " << newSize << " lost the start";
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + long(newSize), bytes.end()),
                  std::vector<unsigned char>(room - newSize, 0))
            << "shrinking to " << newSize << " left the tail";
    }
}

// The edges realloc promises keep working: null is a malloc, size 0 a free, and
// reallocarray still refuses a size that overflows.
TEST(WipeOnFreeRealloc, NullAndZeroSizes)
{
    void* block = reallocate(nullptr, 64);
    ASSERT_NE(block, nullptr);
    std::memset(block, kMark, 64);
    EXPECT_EQ(reallocate(block, 0), nullptr);
    void* again = allocate(64);
    EXPECT_EQ(again, block);
    if (again == block) {
        EXPECT_EQ(nonZeroAfterLinks(bytesOf(again, malloc_usable_size(again))), 0u);
    }
    release(again);
    release(nullptr);
    errno = 0;
    volatile size_t huge = SIZE_MAX;
    EXPECT_EQ(reallocarray(nullptr, huge, 2), nullptr);
    EXPECT_EQ(errno, ENOMEM);
}

} // namespace
