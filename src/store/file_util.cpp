// The file-system steps of the store that are the same on every platform: the test
// observer each step reports to. The steps themselves are in file_util_linux.cpp (POSIX
// calls) and file_util_win.cpp (the wide-character file API), chosen in CMakeLists.txt.
#include "store/file_util.h"

namespace talvenor::fileutil {

namespace {
FileStepObserver& observer()
{
    static FileStepObserver o;
    return o;
}
} // namespace

void setFileStepObserverForTests(FileStepObserver o)
{
    observer() = std::move(o);
}

namespace detail {
bool observed(const char* step, const QString& path, bool ok, const QString& to)
{
    if (observer())
        observer()(step, path, to, ok);
    return ok;
}
} // namespace detail

} // namespace talvenor::fileutil
