// The machine identity that binds a data file to a computer: the computer name, the
// serial number of the system volume ("drive C"), and the scrambled MachineCode.
#pragma once

#include <QString>
#include <cstdint>

namespace talvenor {

// The serial as 8 upper-case hex digits with a hyphen after the fourth ("00A1-B2C3"),
// or the empty text for 0.
QString formatVolumeSerial(uint32_t serial);

// This computer's system-volume serial text for drive ("C" at every call site), or the
// empty text when it cannot be read or is 0. Linux: low 32 bits of statvfs("/").f_fsid.
QString VolumeSerialText(const QString& drive);

// This computer's name (gethostname / GetComputerNameA), or the empty text.
QString ComputerNameText();

// ScrambleText(computerName + volumeSerialText).
QString machineCodeOf(const QString& computerName, const QString& volumeSerialText);

// Where the windows take the machine identity from; tests pass a fake.
class MachineIdentity
{
public:
    virtual ~MachineIdentity() = default;
    virtual QString computerNameText() const = 0;
    virtual QString volumeSerialText() const = 0; // of drive "C"
    QString machineCode() const { return machineCodeOf(computerNameText(), volumeSerialText()); }
};

// The real computer.
class SystemMachineIdentity final : public MachineIdentity
{
public:
    QString computerNameText() const override { return ComputerNameText(); }
    QString volumeSerialText() const override { return VolumeSerialText(QStringLiteral("C")); }
};

// This computer's MachineCode.
inline QString MachineCode()
{
    return SystemMachineIdentity().machineCode();
}

} // namespace talvenor
