// The file set's names and folders, and the attributes set on its files: where the program
// and the backup live, deleting a file for good, read-only and hidden, and the rights of the
// data file and of the folder a copy of the notes goes to.
#include "store/file_set.h"

#include "store/file_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvenor {

QString FileSet::dataFile() const
{
    return QDir(programFolder).filePath(kDataFileName);
}

QString FileSet::lockFile() const
{
    return QDir(programFolder).filePath(kLockFileName);
}

QString FileSet::compactionTarget() const
{
    return QDir(programFolder).filePath(kCompactionFileName);
}

QString FileSet::backupFile() const
{
    return QDir(dataFolder).filePath(kBackupFileName);
}

QString FileSet::datedCopyFile(const QDate& day) const
{
    return QDir(dataFolder)
        .filePath(kDatedCopyPrefix + day.toString(QStringLiteral("yyyy-MM-dd")) + kDatedCopySuffix);
}

std::optional<QDate> datedCopyDay(const QString& fileName)
{
    // "Datay-" + "YYYY-MM-DD" + ".dll": a fixed length, digits and dashes at fixed places.
    const qsizetype dateLength = 10;
    if (fileName.size() != kDatedCopyPrefix.size() + dateLength + kDatedCopySuffix.size() ||
        !fileName.startsWith(kDatedCopyPrefix) || !fileName.endsWith(kDatedCopySuffix))
        return std::nullopt;
    const QString text = fileName.mid(kDatedCopyPrefix.size(), dateLength);
    for (qsizetype i = 0; i < dateLength; ++i) {
        const QChar c = text[i];
        const bool dash = i == 4 || i == 7;
        if (dash ? c != QLatin1Char('-') : !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}

QString defaultProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef _WIN32
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return n ? QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(n))))
                   .absolutePath()
             : QString();
#else
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
#endif
}

QString defaultDataFolder()
{
#ifdef _WIN32
    return QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE") +
                                      QStringLiteral("\\Local Settings"));
#else
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is invalid by the base-directory rules and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = QDir(base).filePath(QStringLiteral("Talvenor"));
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(base);
        // The backup holds the user's notes: the folder is the user's alone.
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return folder;
#endif
}

bool ShellDelete(const QString& path, uint32_t flags)
{
    (void)(flags & 0xFFFFu); // silent, no confirmation, no recycle bin: all the same here
    if (path.isEmpty())
        return false;
#ifdef _WIN32
    if (!fileutil::isRegularFile(path))
        return false;
#endif
    return fileutil::removeFile(path);
}

void clearFileAttributes(const QString& path)
{
#ifdef _WIN32
    SetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                       FILE_ATTRIBUTE_NORMAL);
#else
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR);
#endif
}

void hideFile(const QString& path)
{
#ifdef _WIN32
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
#else
    (void)path; // no hidden attribute: a leading dot would be another file name
#endif
}

FolderSafety folderSafety(const QString& folder)
{
#ifdef _WIN32
    const QFileInfo info(folder);
    if (!info.exists())
        return FolderSafety::Missing;
    return info.isDir() ? FolderSafety::Safe : FolderSafety::NotAFolder;
#else
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return errno == ENOENT ? FolderSafety::Missing : FolderSafety::NotAFolder;
    if (!S_ISDIR(st.st_mode))
        return FolderSafety::NotAFolder;
    if (st.st_uid != ::geteuid())
        return FolderSafety::OtherOwner;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return FolderSafety::OthersWrite;
    return FolderSafety::Safe;
#endif
}

bool makeDataFileOwnerOnly(const QString& path)
{
    bool wasWider = false;
    return fileutil::restrictToOwner(path, &wasWider) && wasWider;
}
} // namespace talvenor
