// Importing text files and archives as new projects (see text_import.h).
#include "exchange/text_import.h"

#include "crypto/cp936.h"
#include "crypto/record_codec.h"
#include "crypto/wipe.h"
#include "store/file_util.h"
#include "store/statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <zip.h>

#include <algorithm>
#include <vector>

namespace talvenor {

namespace {

const QString kUnnamed = QStringLiteral("未命名");

ExchangeResult failed(const QString& message)
{
    ExchangeResult r;
    r.message = message;
    return r;
}

bool hasTextExtension(const QString& fileName)
{
    // Case-insensitive, so "Notes.TXT" and "a.Md" pass; the extension is the only check of a
    // file's kind.
    return fileName.endsWith(u".txt", Qt::CaseInsensitive) ||
           fileName.endsWith(u".md", Qt::CaseInsensitive);
}

// A strict decode: the text, or nullopt when the bytes are not valid in that encoding.
std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // With ConvertInitialBom a leading byte order mark is kept as a character rather than dropped;
    // decodeImportedText strips the mark it recognises before calling this.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    // The second test refuses a result holding an unpaired surrogate; the partial text is wiped
    // before nullopt is returned.
    if (decoder.hasError() || !text.isValidUtf16()) {
        wipeText(text);
        return std::nullopt;
    }
    return text;
}

// One import: the names taken, and the transaction every new project is inserted in.
class ImportBatch
{
public:
    // The passphrase is held by reference, so the caller's string must outlive the batch.
    ImportBatch(Connection& connection, const QString& passphrase)
        : m_connection(connection), m_passphrase(passphrase)
    {
    }

    // Reads the names the data file holds and begins the transaction. Empty on success,
    // otherwise what failed.
    QString begin()
    {
        if (m_passphrase.isEmpty())
            return QStringLiteral("导入失败：没有登录，无法加密新的记录。");
        // Every existing name goes into m_taken so that no new project repeats a name already in
        // the table; rows with a Null name add nothing.
        const QString query = QStringLiteral("select [任务列表] from [%1]").arg(kRecordTable);
        DbResult r = m_connection.forEachRow(query, [&](const auto& row) {
            if (!row.empty() && row[0])
                m_taken.insert(QString::fromUtf8(*row[0]));
            return true;
        });
        if (!r)
            return QStringLiteral("导入失败：无法读取项目列表（%1）。")
                .arg(dbFailureInWords(r.kind));
        // The transaction starts only after the names are read, so an import that returns early
        // anywhere after this leaves the data file as it was.
        m_transaction = std::make_unique<TransactionGuard>(m_connection);
        // The cause is inferred: an open connection that cannot begin is reported as busy, a
        // closed one as closed.
        if (!m_transaction->began())
            return QStringLiteral("导入失败：%1。")
                .arg(dbFailureInWords(m_connection.isOpen() ? DbFailure::Busy : DbFailure::Closed));
        return {};
    }

    // Adds the project of one file, whose bytes it wipes. Empty on success, otherwise why
    // not (the file named in it).
    QString add(const QString& fileName, QByteArray& bytes)
    {
        QString text;
        const QString problem = decodeImportedText(bytes, text);
        // The file's bytes are wiped whether or not decoding succeeded.
        wipeByteArray(bytes);
        if (!problem.isEmpty())
            return QStringLiteral("导入失败：「%1」%2").arg(fileName, problem);
        // sealText gives nullopt for a text too long for one record, which is what the message
        // reports.
        std::optional<QString> sealed = sealText(text, m_passphrase);
        wipeText(text);
        if (!sealed)
            return QStringLiteral("导入失败：「%1」太长，超过了一条记录能容纳的长度。")
                .arg(fileName);
        const QString name = freeName(projectNameForFile(fileName));
        if (DbResult r = m_connection.execute(insertRecordWithValuesSql(), {name, *sealed}); !r)
            return QStringLiteral("导入失败：无法写入项目「%1」（%2）。")
                .arg(name, dbFailureInWords(r.kind));
        // Recording the name makes two files with one stem in the same import come out as "plan"
        // and "plan (2)".
        m_taken.insert(name);
        m_added.push_back(name);
        return {};
    }

    ExchangeResult commit()
    {
        if (DbResult r = m_transaction->commit(); !r)
            return failed(QStringLiteral("导入失败：无法保存到数据文件（%1）。")
                              .arg(dbFailureInWords(r.kind)));
        ExchangeResult result;
        result.ok = true;
        result.count = int(m_added.size());
        result.projects = m_added;
        return result;
    }

private:
    // Numbering starts at 2 and takes the first free number: with "plan" and "plan (2)" taken,
    // "plan" becomes "plan (3)". QSet compares case-sensitively.
    QString freeName(const QString& base) const
    {
        if (!m_taken.contains(base))
            return base;
        for (int n = 2;; ++n) {
            QString candidate = base + QStringLiteral(" (%1)").arg(n);
            if (!m_taken.contains(candidate))
                return candidate;
        }
    }

    Connection& m_connection;
    const QString& m_passphrase;
    QSet<QString> m_taken;
    QStringList m_added;
    std::unique_ptr<TransactionGuard> m_transaction; // rolls back unless committed
};

// True when an archive entry's name would point outside a folder it is unpacked into.
bool escapesFolder(const QString& name)
{
    if (name.startsWith(u'/') || name.startsWith(u'\\'))
        return true;
    // A drive letter such as "C:" also counts, as Windows would resolve it outside the folder.
    if (name.size() >= 2 && name[1] == u':' && name[0].isLetter())
        return true;
    // Backslashes count as separators too; only a whole ".." component escapes, so "a/../b" is
    // refused and "a..b.txt" is not.
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    return parts.contains(QStringLiteral(".."));
}

QString baseNameOf(const QString& entryName)
{
    // Both separators work: docs\old/plan.txt gives plan.txt, and a name ending in a separator
    // gives an empty string.
    QString name = entryName;
    name.replace(u'\\', u'/');
    return name.section(u'/', -1);
}

QString zipFailureInWords(zip_error_t* error)
{
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return dbFailureInWords(failureKindOfSystemError(zip_error_code_system(error)));
    return QString::fromUtf8(zip_error_strerror(error));
}

QString tooLargeMessage(const QString& fileName)
{
    return QStringLiteral("导入失败：「%1」太大，一条记录最多约 %2 MB。")
        .arg(fileName)
        .arg(kMaxNoteBytes / (1024 * 1024));
}

const QString kNothingWritten = QStringLiteral("没有导入任何内容。");

} // namespace

QString decodeImportedText(QByteArrayView bytes, QString& text)
{
    text.clear();
    std::optional<QString> decoded;
    // A UTF-8 mark commits to UTF-8: invalid bytes after it are an error, not a reason to try
    // GB18030.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        decoded = decodeStrictly(QStringConverter::Utf8, bytes.sliced(3));
        if (!decoded)
            return QStringLiteral("以 UTF-8 标记开头，却不是有效的 UTF-8 文本。");
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // A first byte of 0xFF means the FF FE mark, little-endian; an odd byte count cannot be
        // UTF-16, so decoded stays empty and the error below is returned.
        const bool little = bytes[0] == '\xFF';
        if (bytes.size() % 2 == 0)
            decoded = decodeStrictly(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                     bytes.sliced(2));
        if (!decoded)
            return QStringLiteral("以 UTF-16 标记开头，却不是完整有效的 UTF-16 文本。");
    } else {
        // Without a mark, strict UTF-8 is tried first and any bytes it rejects go to
        // fromNoteBytes, so this branch reports no decoding error of its own.
        decoded = decodeStrictly(QStringConverter::Utf8, bytes);
        if (!decoded)
            decoded = fromNoteBytes(bytes); // GB18030
    }
    // The NUL check runs after every branch, which catches UTF-16 files without a mark: their zero
    // bytes are valid UTF-8 and decode to NUL characters.
    if (decoded->contains(QChar(u'\0'))) {
        wipeText(*decoded);
        return QStringLiteral(
            "含有空字符（可能是没有字节顺序标记的 UTF-16 文本），记录会在空字符处被截断。"
            "请把它另存为 UTF-8 再导入。");
    }
    text = std::move(*decoded);
    return {};
}

QString projectNameForFile(const QString& fileName)
{
    QString name = baseNameOf(fileName);
    // A dot at position 0 is no extension: ".profile.txt" gives ".profile" and ".profile" stays
    // whole; only the last extension goes, "plan.v2.txt" giving "plan.v2".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    // Control characters become spaces before trimming, so a name made only of them ends up empty
    // and becomes kUnnamed.
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    name = name.trimmed();
    if (name.size() > kMaxProjectNameLength) {
        qsizetype cut = kMaxProjectNameLength;
        // Cutting between the halves of a surrogate pair would leave a lone high surrogate, so the
        // cut moves one unit earlier.
        if (name[cut - 1].isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    return name.isEmpty() ? kUnnamed : name;
}

// All or nothing: every failure returns before commit, and the batch's transaction then rolls back
// the rows already inserted.
ExchangeResult importTextFiles(Connection& connection, const QString& passphrase,
                               const QStringList& paths)
{
    if (paths.isEmpty())
        return failed(QStringLiteral("导入失败：没有选择文件。"));
    ImportBatch batch(connection, passphrase);
    if (QString problem = batch.begin(); !problem.isEmpty())
        return failed(problem);
    for (const QString& path : paths) {
        const QString fileName = QFileInfo(path).fileName();
        if (!hasTextExtension(fileName))
            return failed(QStringLiteral("导入失败：「%1」不是 .txt 或 .md 文件，%2")
                              .arg(fileName, kNothingWritten));
        QFile file(path);
        if (!fileutil::isRegularFile(path) || !file.open(QIODevice::ReadOnly))
            return failed(
                QStringLiteral("导入失败：无法读取「%1」，%2").arg(fileName, kNothingWritten));
        // The size limit is checked before any byte is read into memory.
        if (file.size() > kMaxImportFileBytes)
            return failed(tooLargeMessage(fileName) + kNothingWritten);
        // Its size as it is now, and then one byte more to see a file that grew meanwhile
        // (asking for the limit would make room for the limit, for every file).
        QByteArray bytes = file.read(file.size());
        if (!file.read(1).isEmpty()) {
            wipeByteArray(bytes);
            return failed(QStringLiteral("导入失败：「%1」在读取时被改动，%2")
                              .arg(fileName, kNothingWritten));
        }
        if (file.error() != QFileDevice::NoError) {
            wipeByteArray(bytes);
            return failed(
                QStringLiteral("导入失败：读取「%1」时出错，%2").arg(fileName, kNothingWritten));
        }
        if (QString problem = batch.add(fileName, bytes); !problem.isEmpty())
            return failed(problem + kNothingWritten);
    }
    return batch.commit();
}

namespace {

struct ArchiveEntry
{
    zip_uint64_t index = 0;
    QString name; // as the archive gives it
    qint64 size = 0;
};

// Closes an archive opened for reading.
struct ArchiveCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

ExchangeResult importArchive(Connection& connection, const QString& passphrase,
                             const QString& archivePath, const QString& password)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    if (!fileutil::isRegularFile(archivePath))
        return failed(
            QStringLiteral("导入失败：无法读取「%1」，%2").arg(archiveName, kNothingWritten));
    int openError = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(
        QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive) {
        // The two codes that mean the file is no usable ZIP get a plain message; any other failure
        // shows the library's own words.
        if (openError == ZIP_ER_NOZIP || openError == ZIP_ER_INCONS)
            return failed(QStringLiteral("导入失败：「%1」不是有效的 ZIP 压缩文件，%2")
                              .arg(archiveName, kNothingWritten));
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString words = zipFailureInWords(&error);
        zip_error_fini(&error);
        return failed(QStringLiteral("导入失败：无法打开「%1」（%2），%3")
                          .arg(archiveName, words, kNothingWritten));
    }

    // Everything the archive declares is checked before a byte is inflated.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // The entry count is capped before any entry is examined, so a huge directory is refused
    // cheaply.
    if (count < 0 || count > kMaxArchiveEntries)
        return failed(
            QStringLiteral("导入失败：「%1」中的文件太多，%2").arg(archiveName, kNothingWritten));
    std::vector<ArchiveEntry> entries;
    qint64 total = 0;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        // An entry without a name, a size or a compressed size cannot be checked, so the archive
        // counts as damaged.
        if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
            return failed(
                QStringLiteral("导入失败：「%1」已损坏，%2").arg(archiveName, kNothingWritten));
        const QString name = QString::fromUtf8(st.name);
        // Checked before the folder test, so a folder entry such as "../" is refused too.
        if (escapesFolder(name))
            return failed(QStringLiteral("导入失败：「%1」中的「%2」指向压缩文件以外的位置，"
                                         "这不是导出生成的压缩文件，%3")
                              .arg(archiveName, name, kNothingWritten));
        if (name.endsWith(u'/') || name.endsWith(u'\\'))
            continue; // a folder
        if (!hasTextExtension(name))
            return failed(QStringLiteral("导入失败：「%1」中的「%2」不是 .txt 或 .md 文件，%3")
                              .arg(archiveName, name, kNothingWritten));
        // Compared as unsigned before the cast to qint64, so a declared size too large for qint64
        // cannot turn negative and pass.
        if (st.size > zip_uint64_t(kMaxImportFileBytes))
            return failed(tooLargeMessage(name) + kNothingWritten);
        const qint64 size = qint64(st.size);
        // Only entries above kBombCheckBytes are tested, and a compressed size of 0 counts as 1 to
        // avoid dividing by zero; such an entry declaring 1000 times its stored size fails when
        // kMaxCompressionRatio is below 1000.
        if (size > kBombCheckBytes &&
            size / std::max<qint64>(1, qint64(st.comp_size)) > kMaxCompressionRatio)
            return failed(QStringLiteral("导入失败：「%1」中的「%2」解压后异常巨大（压缩炸弹），%3")
                              .arg(archiveName, name, kNothingWritten));
        // The total sums declared sizes only; the read loop below makes sure no entry yields more
        // than it declared.
        total += size;
        if (total > kMaxArchiveTotalBytes)
            return failed(QStringLiteral("导入失败：「%1」解压后超过 %2 MB，%3")
                              .arg(archiveName)
                              .arg(kMaxArchiveTotalBytes / (1024 * 1024))
                              .arg(kNothingWritten));
        entries.push_back({i, name, size});
    }
    if (entries.empty())
        return failed(QStringLiteral("导入失败：「%1」中没有 .txt 或 .md 文件。").arg(archiveName));

    QByteArray passwordBytes = password.toUtf8();
    // An empty password is passed as nullptr, which sets no default password.
    zip_set_default_password(archive.get(),
                             passwordBytes.isEmpty() ? nullptr : passwordBytes.constData());
    wipeByteArray(passwordBytes); // the library keeps its own copy
    // The transaction begins only after every entry has passed the checks above, so a refused
    // archive never touches the data file.
    ImportBatch batch(connection, passphrase);
    if (QString problem = batch.begin(); !problem.isEmpty())
        return failed(problem);
    for (const ArchiveEntry& entry : entries) {
        zip_file_t* file = zip_fopen_index(archive.get(), entry.index, 0);
        if (!file) {
            // Both codes point to the password, so the user is told that rather than the library's
            // words.
            const int code = zip_error_code_zip(zip_get_error(archive.get()));
            if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
                return failed(
                    QStringLiteral("导入失败：压缩文件的密码不正确，%1").arg(kNothingWritten));
            return failed(QStringLiteral("导入失败：无法读取「%1」中的「%2」（%3），%4")
                              .arg(archiveName, entry.name,
                                   zipFailureInWords(zip_get_error(archive.get())),
                                   kNothingWritten));
        }
        // Read at most what the entry declared, and one byte more to see a lie.
        QByteArray bytes(entry.size + 1, Qt::Uninitialized);
        // got counts the bytes read into a buffer one byte larger than declared.
        qint64 got = 0;
        bool broken = false;
        // zip_fread may return fewer bytes than asked, so reading goes on until the buffer is
        // full, the entry ends (0) or an error comes (negative).
        while (got < bytes.size()) {
            const zip_int64_t n =
                zip_fread(file, bytes.data() + got, zip_uint64_t(bytes.size() - got));
            if (n < 0) {
                broken = true;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        zip_fclose(file);
        // Fewer bytes than declared means a short entry; entry.size + 1 bytes means the entry
        // holds more than it declared. Both are refused.
        if (broken || got != entry.size) {
            wipeByteArray(bytes);
            return failed(QStringLiteral("导入失败：「%1」中的「%2」无法解开：压缩文件已损坏，"
                                         "或密码不正确，%3")
                              .arg(archiveName, entry.name, kNothingWritten));
        }
        bytes.truncate(got);
        // Only the base name is used, so folders inside the archive never reach the project name:
        // a/plan.txt and b/plan.txt become plan and plan (2).
        if (QString problem = batch.add(baseNameOf(entry.name), bytes); !problem.isEmpty())
            return failed(problem + kNothingWritten);
    }
    return batch.commit();
}

} // namespace talvenor
