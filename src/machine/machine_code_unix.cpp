// The machine identity on Linux and other Unix systems: the host name, and the root file
// system standing in for drive C (its f_fsid comes from the file system's UUID on ext4,
// xfs and btrfs, so it changes when the system volume is formatted, as a serial does).
#include "machine/machine_code.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace talvenor {

QString VolumeSerialText(const QString& drive)
{
    // Only drive C, the system volume, has a counterpart here.
    if (drive.compare(QLatin1String("C"), Qt::CaseInsensitive) != 0)
        return {};
    struct statvfs info
    {
    };
    if (statvfs("/", &info) != 0)
        return {};
    return formatVolumeSerial(uint32_t(info.f_fsid & 0xFFFFFFFFu));
}

QString ComputerNameText()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    // A host name is in the system's own encoding.
    return QString::fromLocal8Bit(name);
}

} // namespace talvenor
