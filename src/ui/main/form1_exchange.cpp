// The editor menu's way out and way in: every project's note exported (an encrypted archive
// by default, or a folder of plain text files after a warning), and text files or an
// exported archive imported as new projects.
#include "ui/main/form1.h"

#include "crypto/record_codec.h"
#include "crypto/wipe.h"
#include "exchange/note_export.h"
#include "exchange/note_source.h"
#include "exchange/text_import.h"
#include "ui/main/export_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

namespace talvenor {

namespace {

const QString kImportTitle = QStringLiteral("导入文本文件");

// The export only reads: it is open to a valid login, read-only ones included, but never
// to a window logged out or locked for good (which holds no key, or a message).
bool exportOpen(const Form1& form)
{
    return form.sessionState() == SessionState::LoggedIn && form.isLoginValid();
}

// While the export or import works the user waits, and the window shows it.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Where an export is first offered: the home folder, under a name carrying the date.
QString suggestedExportPath(const QDateTime& now, const QString& extension)
{
    return QDir::homePath() + QStringLiteral("/便签导出-") +
           now.date().toString(QStringLiteral("yyyy-MM-dd")) + extension;
}

} // namespace

ExportDialog* Form1::exportDialog() const
{
    return m_exportDialog;
}

bool Form1::exportStillAllowed(uint64_t epochBefore) const
{
    return m_sessionEpoch == epochBefore && exportOpen(*this);
}

void Form1::exportAllNotes()
{
    if (!exportOpen(*this) || m_exportDialog)
        return;
    const uint64_t epoch = m_sessionEpoch;

    // A window left unlocked must not hand every note to a passer-by: the login password
    // again, checked as the login checks it.
    QString typed = m_services.prompts->askPassword(
        this, QStringLiteral("导出全部记录前，请再次输入登录密码："),
        QStringLiteral("确认登录密码"));
    const bool answered = !typed.isEmpty();
    const bool right = answered && PasswordCheck(typed) == m_Pss3;
    wipeText(typed);
    if (!answered || !exportStillAllowed(epoch))
        return;
    if (!right) {
        m_services.prompts->showMessage(this, QStringLiteral(" 导出失败！"),
                                        QStringLiteral("登录密码不正确，没有导出任何内容。"));
        return;
    }

    ExportDialog dialog(this);
    m_exportDialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_exportDialog = nullptr;
    if (!accepted || !exportStillAllowed(epoch))
        return; // the lock closed it, its boxes wiped
    const bool toArchive = dialog.chosenForm() == ExportDialog::Form::Archive;
    QString password = toArchive ? dialog.takePassword() : QString();

    QString target;
    if (toArchive) {
        target = m_services.prompts->askSaveFile(this, QStringLiteral("导出为加密压缩包"),
                                                 suggestedExportPath(now(), QStringLiteral(".zip")),
                                                 QStringLiteral("加密压缩包 (*.zip)"));
        // The archive is a ZIP whatever name was typed: 7-Zip and bsdtar go by the content,
        // but a desktop opens it by its extension.
        if (!target.isEmpty() && !target.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            target += QStringLiteral(".zip");
        // Asked here rather than by the file dialog: a question of the dialog's own would
        // outlive the lock, which closes only the window's prompts.
        if (!target.isEmpty() && QFileInfo::exists(target) &&
            (!exportStillAllowed(epoch) ||
             !m_services.prompts->askYesNoDefaultNo(
                 this, QStringLiteral(" 导出提示！"),
                 QStringLiteral("「%1」已经存在。要用这次导出替换它吗？")
                     .arg(QDir::toNativeSeparators(target)))))
            target.clear();
    } else {
        if (!m_services.prompts->askYesNoDefaultNo(
                this, QStringLiteral(" 警告提示！"),
                QStringLiteral("导出为文本文件夹时，所有记录都以明文保存，没有加密：任何能打开"
                               "这些文件的人都能读到你的全部记录。\r\n\r\n确定要导出不加密的"
                               "文本文件吗？按 “是” 继续、否则请选 “否”！")) ||
            !exportStillAllowed(epoch))
            return;
        target = m_services.prompts->askNewFolder(this, QStringLiteral("导出为文本文件夹"),
                                                  suggestedExportPath(now(), QString()));
    }
    if (target.isEmpty() || !exportStillAllowed(epoch)) {
        wipeText(password);
        return;
    }

    // What the user typed is part of the export: stored first (a read-only window has
    // nothing to store).
    if (!settlePendingEdit(Settle::Ask) || !exportStillAllowed(epoch) || !m_db) {
        wipeText(password);
        return;
    }

    ExchangeResult result;
    {
        const BusyCursor busy;
        DataFileNotes notes(*m_db, m_Pss1);
        result =
            toArchive ? exportToArchive(notes, target, password) : exportToFolder(notes, target);
    }
    wipeText(password);
    const QString where = QDir::toNativeSeparators(target);
    if (!result.ok) {
        m_services.prompts->showMessage(this, QStringLiteral(" 导出失败！"),
                                        result.message +
                                            QStringLiteral("\r\n\r\n没有留下任何导出的文件。"));
        return;
    }
    m_services.prompts->showMessage(
        this, QStringLiteral(" 导出完成！"),
        toArchive ? QStringLiteral("已把 %1 个项目的记录导出到加密压缩包：\r\n%2\r\n\r\n"
                                   "打开它需要导出密码；项目名称（文件名）没有加密。")
                        .arg(result.count)
                        .arg(where)
                  : QStringLiteral("已把 %1 个项目的记录导出到文件夹：\r\n%2\r\n\r\n"
                                   "这些文件没有加密，请妥善保管，用完请删除。")
                        .arg(result.count)
                        .arg(where));
}

void Form1::importTextFiles()
{
    if (!allows(SessionAction::ChangeData))
        return;
    const uint64_t epoch = m_sessionEpoch;
    const QStringList paths = m_services.prompts->askOpenFiles(
        this, kImportTitle,
        QStringLiteral("文本文件或导出的压缩包 (*.txt *.md *.zip);;文本文件 (*.txt *.md);;"
                       "导出的压缩包 (*.zip)"));
    if (paths.isEmpty() || !stillAllowed(epoch, SessionAction::ChangeData))
        return;
    const auto isArchive = [](const QString& path) {
        return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
    };
    const bool archive = std::any_of(paths.cbegin(), paths.cend(), isArchive);
    if (archive && paths.size() != 1) {
        m_services.prompts->showMessage(
            this, QStringLiteral(" 导入失败！"),
            QStringLiteral("压缩包要单独导入：一次只选一个压缩包，不要和文本文件一起选。\r\n"
                           "没有导入任何内容。"));
        return;
    }
    QString password;
    if (archive) {
        password = m_services.prompts->askPassword(
            this,
            QStringLiteral("请输入压缩包「%1」的导出密码：").arg(QFileInfo(paths[0]).fileName()),
            QStringLiteral("导入压缩包"));
        if (password.isEmpty() || !stillAllowed(epoch, SessionAction::ChangeData)) {
            wipeText(password);
            return;
        }
    }
    // The note being edited is stored before the data file takes the new projects, and no
    // save of it runs meanwhile.
    if (!settlePendingEdit(Settle::Ask) || !stillAllowed(epoch, SessionAction::ChangeData) ||
        !m_db) {
        wipeText(password);
        return;
    }

    ExchangeResult result;
    if (!awaitWritable()) {
        result.message = QStringLiteral("导入失败：数据文件已损坏，不能再写入。");
    } else {
        const BusyCursor busy;
        result = archive ? importArchive(*m_db, m_Pss1, paths[0], password)
                         : talvenor::importTextFiles(*m_db, m_Pss1, paths);
    }
    wipeText(password);
    if (!result.ok) {
        // Said once: most of the reasons already end with it.
        QString text = result.message;
        if (!text.contains(QStringLiteral("没有导入任何内容")))
            text += QStringLiteral("没有导入任何内容。");
        m_services.prompts->showMessage(this, QStringLiteral(" 导入失败！"),
                                        text + QStringLiteral("\r\n\r\n数据文件没有改动。"));
        return;
    }

    // The new rows come last in the table, as the list shows it: they are added at its end,
    // and the note shown stays shown.
    const bool listWasEmpty = m_Combo1->count() == 0;
    {
        const QSignalBlocker block(m_Combo1);
        for (const QString& name : std::as_const(result.projects))
            m_Combo1->addItem(name);
    }
    if (listWasEmpty && m_Combo1->count() > 0)
        selectProject(0);

    QStringList shown = result.projects.mid(0, 20);
    if (result.projects.size() > shown.size())
        shown << QStringLiteral("……");
    m_services.prompts->showMessage(this, QStringLiteral(" 导入完成！"),
                                    QStringLiteral("已导入 %1 个文件，新增项目：\r\n%2")
                                        .arg(result.count)
                                        .arg(shown.join(QStringLiteral("\r\n"))));
}

} // namespace talvenor
