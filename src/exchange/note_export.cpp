// Exporting every note to an encrypted archive or a plain folder (see note_export.h).
// The archive's entries take their data from callbacks that open a note only when the
// archive library reads it and wipe it when the library is done with it.
#include "exchange/note_export.h"

#include "crypto/wipe.h"
#include "exchange/export_names.h"
#include "store/file_util.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace talvenor {

namespace {

// Deflate's fastest level, as the archive is written while the user waits: for a thousand
// notes of 30 KB the default level made the archive 4 % smaller (6.1 MB against 6.4 MB)
// and the whole export 40 % slower.
constexpr zip_uint32_t kDeflateLevel = 1;

ExchangeResult failed(const QString& message)
{
    ExchangeResult r;
    r.message = message;
    return r;
}

QString inWords(const DbResult& r)
{
    return dbFailureInWords(r.kind == DbFailure::None ? DbFailure::Other : r.kind);
}

QString systemErrorInWords(int error)
{
    return dbFailureInWords(failureKindOfSystemError(error));
}

// What one export shares with its entries' callbacks.
struct ArchiveState
{
    NoteSource* source = nullptr;
    QStringList names;
    QString failure; // the first failure a callback met, for the user
    int plainNow = 0;
    int plainPeak = 0;
};

// One entry: its note, read and converted to UTF-8 when the library asks for it.
struct EntrySource
{
    ArchiveState* state = nullptr;
    int index = 0;
    QByteArray data; // the note's UTF-8 text while the library reads it
    bool loaded = false;
    zip_uint64_t size = 0;
    bool sizeKnown = false;
    zip_uint64_t offset = 0;
    zip_error_t error;

    EntrySource() { zip_error_init(&error); }
    ~EntrySource()
    {
        unload();
        zip_error_fini(&error);
    }
    EntrySource(const EntrySource&) = delete;
    EntrySource& operator=(const EntrySource&) = delete;

    bool load()
    {
        if (loaded)
            return true;
        QString text;
        const DbResult r = state->source->noteText(index, text);
        if (!r) {
            if (state->failure.isEmpty())
                state->failure = QStringLiteral("导出失败：无法读取项目「%1」的记录（%2）。")
                                     .arg(state->names[index], inWords(r));
            zip_error_set(&error, ZIP_ER_READ, 0);
            return false;
        }
        data = text.toUtf8();
        wipeText(text);
        loaded = true;
        size = zip_uint64_t(data.size());
        sizeKnown = true;
        state->plainPeak = std::max(state->plainPeak, ++state->plainNow);
        return true;
    }

    void unload()
    {
        if (!loaded)
            return;
        wipeByteArray(data);
        loaded = false;
        --state->plainNow;
    }

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length,
                                zip_source_cmd_t command)
    {
        auto* self = static_cast<EntrySource*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->offset = 0;
            return self->load() ? 0 : -1;
        case ZIP_SOURCE_READ: {
            if (!self->loaded) {
                zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
                return -1;
            }
            const zip_uint64_t left = self->size - self->offset;
            const zip_uint64_t n = std::min(left, length);
            if (n > 0)
                memcpy(data, self->data.constData() + self->offset, size_t(n));
            self->offset += n;
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
            // The library has taken what it needs: the plain text goes at once.
            self->unload();
            return 0;
        case ZIP_SOURCE_STAT: {
            if (!self->sizeKnown && !self->load())
                return -1;
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid |= ZIP_STAT_SIZE;
            st->size = self->size;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            return 0; // owned by the export
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// A name beside target that nothing has: ".<target's name>.<random>.part".
QString temporaryNameBeside(const QString& target)
{
    const QFileInfo info(target);
    for (;;) {
        const QString candidate =
            info.absolutePath() +
            QStringLiteral("/.%1.%2.part")
                .arg(info.fileName())
                .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        if (!fileutil::entryExists(candidate))
            return candidate;
    }
}

// The words for a failure the archive library reports.
QString zipFailureInWords(zip_error_t* error)
{
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return systemErrorInWords(zip_error_code_system(error));
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

ExchangeResult exportToArchive(NoteSource& source, const QString& archivePath,
                               const QString& password)
{
    if (password.isEmpty())
        return failed(QStringLiteral("导出失败：导出密码不能为空。"));
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        return failed(
            QStringLiteral("导出失败：本机的压缩组件不支持 AES-256 加密，没有导出任何内容。"));
    ArchiveState state;
    state.source = &source;
    if (DbResult r = source.projectNames(state.names); !r)
        return failed(QStringLiteral("导出失败：无法读取项目列表（%1）。").arg(inWords(r)));
    if (state.names.isEmpty())
        return failed(QStringLiteral("导出失败：没有可以导出的项目。"));

    const QString temporary = temporaryNameBeside(archivePath);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    int openError = 0;
    zip_t* archive = zip_open(temporaryName.constData(), ZIP_CREATE | ZIP_EXCL, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString words = zipFailureInWords(&error);
        zip_error_fini(&error);
        return failed(
            QStringLiteral("导出失败：无法在「%1」创建压缩文件（%2）。")
                .arg(QDir::toNativeSeparators(QFileInfo(archivePath).absolutePath()), words));
    }

    QByteArray passwordBytes = password.toUtf8();
    std::vector<std::unique_ptr<EntrySource>> entries;
    ExportNameSet fileNames;
    QString failure;
    for (int i = 0; i < state.names.size() && failure.isEmpty(); ++i) {
        auto entry = std::make_unique<EntrySource>();
        entry->state = &state;
        entry->index = i;
        zip_source_t* data = zip_source_function(archive, &EntrySource::callback, entry.get());
        const QByteArray name = fileNames.add(state.names[i]).toUtf8();
        zip_int64_t at = -1;
        if (data) {
            at = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
            if (at < 0)
                zip_source_free(data);
        }
        if (at < 0 ||
            zip_file_set_encryption(archive, zip_uint64_t(at), ZIP_EM_AES_256,
                                    passwordBytes.constData()) < 0 ||
            zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_DEFLATE, kDeflateLevel) < 0)
            failure = QStringLiteral("导出失败：无法把项目「%1」加入压缩文件（%2）。")
                          .arg(state.names[i], zipFailureInWords(zip_get_error(archive)));
        entries.push_back(std::move(entry));
    }
    // The archive is written here: each entry's note is opened, deflated, encrypted and
    // wiped in turn.
    if (failure.isEmpty() && zip_close(archive) != 0)
        failure = !state.failure.isEmpty() ? state.failure
                                           : QStringLiteral("导出失败：写入压缩文件时出错（%1）。")
                                                 .arg(zipFailureInWords(zip_get_error(archive)));
    if (!failure.isEmpty())
        zip_discard(archive);
    wipeByteArray(passwordBytes);
    ExchangeResult result;
    result.peakPlainNotes = state.plainPeak;
    entries.clear();
    if (!failure.isEmpty()) {
        fileutil::removeFile(temporary);
        result.message = failure;
        return result;
    }

    // Whole: made the owner's, flushed, then renamed over the final name.
    const QString folder = QFileInfo(archivePath).absolutePath();
    if (!fileutil::restrictToOwner(temporary) || !fileutil::flushFile(temporary)) {
        const int error = errno;
        fileutil::removeFile(temporary);
        result.message = QStringLiteral("导出失败：无法把压缩文件写入磁盘（%1）。")
                             .arg(systemErrorInWords(error));
        return result;
    }
    if (!fileutil::replaceFile(temporary, archivePath)) {
        const int error = errno;
        fileutil::removeFile(temporary);
        result.message = QStringLiteral("导出失败：无法保存为「%1」（%2）。")
                             .arg(QDir::toNativeSeparators(archivePath), systemErrorInWords(error));
        return result;
    }
    (void)fileutil::flushFolder(folder);
    result.ok = true;
    result.count = int(state.names.size());
    return result;
}

ExchangeResult exportToFolder(NoteSource& source, const QString& folderPath)
{
    QStringList names;
    if (DbResult r = source.projectNames(names); !r)
        return failed(QStringLiteral("导出失败：无法读取项目列表（%1）。").arg(inWords(r)));
    if (fileutil::entryExists(folderPath))
        return failed(QStringLiteral("导出失败：「%1」已经存在，请另选一个新的文件夹名。")
                          .arg(QDir::toNativeSeparators(folderPath)));
    const QFileInfo target(folderPath);
    const QString parent = target.absolutePath();
    // Created owner-only (0700) under a temporary name, removed with everything in it
    // unless the export completes.
    QTemporaryDir temporary(parent + QStringLiteral("/.%1.XXXXXX.part").arg(target.fileName()));
    if (!temporary.isValid())
        return failed(QStringLiteral("导出失败：无法在「%1」创建文件夹（%2）。")
                          .arg(QDir::toNativeSeparators(parent), systemErrorInWords(errno)));
    (void)QFile::setPermissions(temporary.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    ExportNameSet fileNames;
    ExchangeResult result;
    QString text;
    for (int i = 0; i < names.size(); ++i) {
        if (DbResult r = source.noteText(i, text); !r)
            return failed(QStringLiteral("导出失败：无法读取项目「%1」的记录（%2）。")
                              .arg(names[i], inWords(r)));
        QByteArray bytes = text.toUtf8();
        wipeText(text);
        const QString file = temporary.path() + u'/' + fileNames.add(names[i]);
        const bool written = fileutil::writeNewFile(file, bytes); // 0600, flushed
        const int error = errno;
        wipeByteArray(bytes);
        if (!written)
            return failed(QStringLiteral("导出失败：无法写入项目「%1」的文件（%2）。")
                              .arg(names[i], systemErrorInWords(error)));
        result.peakPlainNotes = 1;
    }
    if (!fileutil::flushFolder(temporary.path()) ||
        !fileutil::renameNoReplace(temporary.path(), folderPath))
        return failed(QStringLiteral("导出失败：无法保存为「%1」（%2）。")
                          .arg(QDir::toNativeSeparators(folderPath), systemErrorInWords(errno)));
    temporary.setAutoRemove(false);
    (void)fileutil::flushFolder(parent);
    result.ok = true;
    result.count = int(names.size());
    return result;
}

} // namespace talvenor
