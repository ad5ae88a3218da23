// The template data file embedded in the program: the resource ":/CUSTOM/101" that the
// build wrote with the template generator, handed out byte for byte.
#include "store/file_ops.h"

#include <QFile>

namespace talvenor {

QByteArray templateDatabaseBytes()
{
    // Stored uncompressed: reading it is a plain copy of the embedded bytes.
    QFile resource(QStringLiteral(":/CUSTOM/101"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

} // namespace talvenor
