// Exporting every note to an encrypted archive or a plain folder (see note_export.h).
// The archive's entries are deflated and encrypted in memory on every core, each note
// wiped once sealed, and then copied as they are into the archive on disk.
#include "exchange/note_export.h"

#include "crypto/wipe.h"
#include "exchange/export_names.h"
#include "store/file_util.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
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

// One note deflated and encrypted on a worker thread, under a salt and key of its own: the
// entry's bytes as an archive stores them. The export copies them as they are (no second
// deflate, no second encryption) into the archive it writes, through callback.
struct SealedEntry
{
    QByteArray stored;     // salt, password check, encrypted deflated text, authentication code
    zip_uint64_t size = 0; // the text's length in UTF-8
    zip_uint32_t crc = 0;  // the text's CRC-32, which readers check after decrypting
    zip_uint16_t method = ZIP_CM_DEFLATE; // how stored was compressed
    zip_uint64_t offset = 0;              // how far the archive library has read stored
    zip_error_t error;

    SealedEntry() { zip_error_init(&error); }
    ~SealedEntry() { zip_error_fini(&error); }
    SealedEntry(const SealedEntry&) = delete;
    SealedEntry& operator=(const SealedEntry&) = delete;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length,
                                zip_source_cmd_t command)
    {
        auto* self = static_cast<SealedEntry*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t n =
                std::min(zip_uint64_t(self->stored.size()) - self->offset, length);
            if (n > 0)
                memcpy(data, self->stored.constData() + self->offset, size_t(n));
            self->offset += n;
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: // owned by the export
            return 0;
        case ZIP_SOURCE_STAT: {
            // Already deflated and encrypted as the entry says: the archive library copies
            // the bytes. The checksum is the text's, as the library writes it for its own
            // AES entries (its reader checks it).
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                         ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
            st->size = self->size;
            st->comp_size = zip_uint64_t(self->stored.size());
            st->comp_method = self->method;
            st->encryption_method = ZIP_EM_AES_256;
            st->crc = self->crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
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

// The words for a failure the archive library reports.
QString zipFailureInWords(zip_error_t* error)
{
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return systemErrorInWords(zip_error_code_system(error));
    return QString::fromUtf8(zip_error_strerror(error));
}

// Deflates and encrypts plain (the note's UTF-8 text) into entry, in memory only: an archive
// of that one entry is written into a buffer, and its entry's stored bytes are taken out.
// Returns the empty text, or the archive library's words for what failed.
QString sealEntry(const QByteArray& plain, const char* password, SealedEntry& entry)
{
    zip_error_t error;
    zip_error_init(&error);
    QString failure;
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* writer = nullptr;
    if (buffer) {
        zip_source_keep(buffer); // the writer takes one reference; this function keeps one
        writer = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
        if (!writer)
            zip_source_free(buffer);
    }
    if (!writer) {
        failure = zipFailureInWords(&error);
        if (buffer)
            zip_source_free(buffer);
        zip_error_fini(&error);
        return failure;
    }
    zip_source_t* data =
        zip_source_buffer(writer, plain.constData(), zip_uint64_t(plain.size()), 0);
    const zip_int64_t at = data ? zip_file_add(writer, "note", data, 0) : -1;
    if (data && at < 0)
        zip_source_free(data);
    if (at < 0 || zip_file_set_encryption(writer, zip_uint64_t(at), ZIP_EM_AES_256, password) < 0 ||
        zip_set_file_compression(writer, zip_uint64_t(at), ZIP_CM_DEFLATE, kDeflateLevel) < 0 ||
        zip_close(writer) != 0) {
        failure = zipFailureInWords(zip_get_error(writer));
        zip_discard(writer);
        zip_source_free(buffer);
        zip_error_fini(&error);
        return failure;
    }

    zip_source_keep(buffer);
    zip_t* reader = zip_open_from_source(buffer, ZIP_RDONLY, &error);
    zip_stat_t st;
    zip_file_t* file = nullptr;
    if (!reader) {
        zip_source_free(buffer);
        failure = zipFailureInWords(&error);
    } else if (zip_stat_index(reader, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
               st.comp_size > zip_uint64_t(std::numeric_limits<int>::max()) ||
               !(file = zip_fopen_index(reader, 0, ZIP_FL_ENCRYPTED))) {
        failure = zipFailureInWords(zip_get_error(reader));
    } else {
        entry.stored.resize(qsizetype(st.comp_size));
        entry.size = st.size;
        entry.method = st.comp_method;
        entry.crc = zip_uint32_t(crc32(crc32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(plain.constData()),
                                       uInt(plain.size())));
        if (zip_fread(file, entry.stored.data(), st.comp_size) != zip_int64_t(st.comp_size))
            failure = zipFailureInWords(zip_file_get_error(file));
        zip_fclose(file);
    }
    if (reader)
        zip_discard(reader);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return failure;
}

// The notes of one export sealed on exportSealingThreads() threads while this thread reads them
// from the source in order (the source's connection stays on one thread). A note is read
// only when a thread is free for it, so no more notes than threads are ever in plain.
class ParallelSealer
{
public:
    ParallelSealer(NoteSource& source, const QStringList& names, const char* password)
        : m_source(source), m_names(names), m_password(password), m_entries(size_t(names.size()))
    {
        const int threads = exportSealingThreads();
        m_free = threads;
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~ParallelSealer() { finish(); }
    ParallelSealer(const ParallelSealer&) = delete;
    ParallelSealer& operator=(const ParallelSealer&) = delete;

    // Reads and seals every note; returns the empty text, or the first failure in words for
    // the user. The entries are then in entry(i).
    QString run()
    {
        for (int i = 0; i < m_names.size(); ++i) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_free > 0 || !m_failure.isEmpty(); });
                if (!m_failure.isEmpty())
                    break;
                --m_free;
            }
            QString text;
            const DbResult r = m_source.noteText(i, text);
            Job job{i, r ? text.toUtf8() : QByteArray()};
            wipeText(text);
            std::lock_guard lock(m_mutex);
            if (!r) {
                fail(QStringLiteral("导出失败：无法读取项目「%1」的记录（%2）。")
                         .arg(m_names[i], inWords(r)));
                break;
            }
            m_plainPeak = std::max(m_plainPeak, ++m_plainNow);
            m_jobs.push_back(std::move(job));
            m_changed.notify_all();
        }
        finish();
        return m_failure;
    }
    SealedEntry& entry(int index) { return *m_entries[size_t(index)]; }
    int plainPeak() const { return m_plainPeak; }

private:
    struct Job
    {
        int index = 0;
        QByteArray plain;
    };

    // Called with m_mutex held.
    void fail(const QString& failure)
    {
        if (m_failure.isEmpty())
            m_failure = failure;
        m_changed.notify_all();
    }

    void finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_changed.notify_all();
        }
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
        for (Job& job : m_jobs) // left over after a failure
            wipeByteArray(job.plain);
        m_jobs.clear();
    }

    void work()
    {
        for (;;) {
            Job job;
            bool failedAlready = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_jobs.empty() || m_done; });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                failedAlready = !m_failure.isEmpty();
            }
            auto entry = std::make_unique<SealedEntry>();
            const QString failure =
                failedAlready ? QString() : sealEntry(job.plain, m_password, *entry);
            wipeByteArray(job.plain);
            std::lock_guard lock(m_mutex);
            --m_plainNow;
            ++m_free;
            if (!failure.isEmpty())
                fail(QStringLiteral("导出失败：无法加密项目「%1」的记录（%2）。")
                         .arg(m_names[job.index], failure));
            m_entries[size_t(job.index)] = std::move(entry);
            m_changed.notify_all();
        }
    }

    NoteSource& m_source;
    const QStringList& m_names;
    const char* m_password;
    std::vector<std::unique_ptr<SealedEntry>> m_entries;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    int m_free = 0; // threads without a note
    int m_plainNow = 0;
    int m_plainPeak = 0;
    bool m_done = false;
    QString m_failure;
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

} // namespace

int exportSealingThreads()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

ExchangeResult exportToArchive(NoteSource& source, const QString& archivePath,
                               const QString& password)
{
    if (password.isEmpty())
        return failed(QStringLiteral("导出失败：导出密码不能为空。"));
    if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1))
        return failed(
            QStringLiteral("导出失败：本机的压缩组件不支持 AES-256 加密，没有导出任何内容。"));
    QStringList names;
    if (DbResult r = source.projectNames(names); !r)
        return failed(QStringLiteral("导出失败：无法读取项目列表（%1）。").arg(inWords(r)));
    if (names.isEmpty())
        return failed(QStringLiteral("导出失败：没有可以导出的项目。"));

    // Each entry needs a key of its own (its own salt through 1,000 rounds of PBKDF2): that
    // derivation, not the deflate, is most of an export's time, so entries are sealed on
    // every core and then copied into the archive in order.
    QByteArray passwordBytes = password.toUtf8();
    ExchangeResult result;
    ParallelSealer sealer(source, names, passwordBytes.constData());
    QString failure = sealer.run();
    result.peakPlainNotes = sealer.plainPeak();
    wipeByteArray(passwordBytes);
    if (!failure.isEmpty()) {
        result.message = failure;
        return result;
    }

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
    ExportNameSet fileNames;
    for (int i = 0; i < names.size() && failure.isEmpty(); ++i) {
        // The sealed bytes as they are: the entry stays AES-encrypted under its own salt, and
        // takes its methods from them (no password is needed here).
        zip_source_t* data = zip_source_function(archive, &SealedEntry::callback, &sealer.entry(i));
        const QByteArray name = fileNames.add(names[i]).toUtf8();
        zip_int64_t at = -1;
        if (data) {
            at = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
            if (at < 0)
                zip_source_free(data);
        }
        if (at < 0 ||
            zip_file_set_encryption(archive, zip_uint64_t(at), ZIP_EM_AES_256, nullptr) < 0)
            failure = QStringLiteral("导出失败：无法把项目「%1」加入压缩文件（%2）。")
                          .arg(names[i], zipFailureInWords(zip_get_error(archive)));
    }
    if (failure.isEmpty() && zip_close(archive) != 0)
        failure = QStringLiteral("导出失败：写入压缩文件时出错（%1）。")
                      .arg(zipFailureInWords(zip_get_error(archive)));
    if (!failure.isEmpty()) {
        zip_discard(archive);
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
    result.count = int(names.size());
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
