// The lock-file registry: how many connections of this process hold each lock file, the
// file made at the first and removed at the last.
#include "store/lock_files.h"

#include "store/engine_detail.h"
#include "store/file_util.h"

#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace talvenor {

namespace {

// Lock-file reference counts per lock-file path, shared by every Connection of the process.
std::mutex g_lockMutex;
std::map<QString, int>& lockCounts()
{
    static std::map<QString, int> counts;
    return counts;
}

} // namespace

namespace enginedetail {

QString lockKeyFor(const QString& dataFilePath)
{
    return QDir::cleanPath(QFileInfo(lockFilePathFor(dataFilePath)).absoluteFilePath());
}

void acquireLockFile(const QString& key)
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    int& count = lockCounts()[key];
    // A lock file left by a crashed run is taken over, and removed at the last close.
    if (count == 0)
        fileutil::touchFile(key);
    ++count;
}

void releaseLockFile(const QString& key)
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    auto it = lockCounts().find(key);
    if (it == lockCounts().end())
        return;
    if (--it->second <= 0) {
        lockCounts().erase(it);
        fileutil::removeFile(key);
    }
}

} // namespace enginedetail

QString lockFilePathFor(const QString& dataFilePath)
{
    QFileInfo info(dataFilePath);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral(".ldb"));
}

void removeLockFilesForExit()
{
    std::lock_guard<std::mutex> lock(g_lockMutex);
    for (const auto& held : lockCounts())
        fileutil::removeFile(held.first);
    lockCounts().clear();
}

int openConnectionCount(const QString& dataFilePath)
{
    const QString key = enginedetail::lockKeyFor(dataFilePath);
    std::lock_guard<std::mutex> lock(g_lockMutex);
    auto it = lockCounts().find(key);
    return it == lockCounts().end() ? 0 : it->second;
}
} // namespace talvenor
