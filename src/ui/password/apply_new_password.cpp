// ApplyNewPassword: the new password check, this computer's binding and every note re-keyed
// in one transaction through the dialog's own connection, the main window locked for good
// with the closing message, and the backup taken again of the changed file.
#include "ui/password/form2.h"

#include "crypto/record_codec.h"
#include "machine/machine_code.h"
#include "store/rekey.h"

#include <QLabel>

namespace talvenor {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The note area's text while the data is being bound (before the closing message).
QString bindingNotice(Form2::Mode mode)
{
    return kCrLf + (mode == Form2::Mode::Migration
                        ? QStringLiteral(" →Talvenor重新绑定用户硬件码完成。")
                        : QStringLiteral(" →Talvenor验证用户硬件码完成。"));
}

QString doneMessage(Form2::Mode mode)
{
    const QString what = mode == Form2::Mode::Initial ? QStringLiteral(" →用户密码初始化完成。")
                         : mode == Form2::Mode::Change ? QStringLiteral(" →用户密码修改成功。")
                                                       : QStringLiteral(" →用户数据迁移完成。");
    return kCrLf + kCrLf + what + kCrLf + kCrLf +
           QStringLiteral(" →请退出软件重新登陆验证用户密码！");
}

// Nothing was changed: the old password still opens the notes, and the user is told why.
QString refusedMessage(Form2::Mode mode, const RekeyResult& result)
{
    const QString what = mode == Form2::Mode::Initial ? QStringLiteral(" →用户密码初始化未完成！")
                         : mode == Form2::Mode::Change ? QStringLiteral(" →用户密码修改未完成！")
                                                       : QStringLiteral(" →用户数据迁移未完成！");
    QString why;
    switch (result.failure) {
    case RekeyResult::Failure::NoteTooLong:
        why =
            QStringLiteral("   ● 项目【%1】的记录过长，无法用新密码加密保存。").arg(result.project);
        break;
    case RekeyResult::Failure::CheckChanged:
        why = QStringLiteral("   ● 数据文件中的用户密码已被更改，与登陆时的不一致。");
        break;
    default:
        // What failed in plain words; the engine's own text follows only as the detail.
        why = QStringLiteral("   ● 数据文件写入失败：") +
              dbFailureInWords(result.errorKind == DbFailure::None ? DbFailure::Other
                                                                   : result.errorKind);
        if (!result.project.isEmpty())
            why += QStringLiteral("（项目【%1】）").arg(result.project);
        if (!result.error.isEmpty())
            why += kCrLf + kCrLf + QStringLiteral("   详细信息：") + result.error;
        break;
    }
    return kCrLf + kCrLf + what + kCrLf + kCrLf +
           QStringLiteral("   ● 密码未修改，数据文件保持原样，所有记录仍使用原密码。") + kCrLf +
           kCrLf + why + kCrLf + kCrLf + QStringLiteral(" →请退出软件后使用原密码重新登陆！");
}

} // namespace

void Form2::ApplyNewPassword(const QString& P)
{
    const Mode currentMode = mode();
    const QString newPassphrase = RecordPassphrase(P);

    // The main window stores a pending edit now, under the passphrase in use, so the
    // conversion carries it; when that fails nothing happens and the dialog stays.
    if (!m_host.beginPasswordChange(newPassphrase, bindingNotice(currentMode))) {
        showRuleFailure(QStringLiteral("当前记录未能保存，密码未修改！"));
        return;
    }
    hide();

    // The check, the binding and every note commit together or not at all: the stored
    // check and the key of the notes never disagree.
    RekeyRequest request;
    request.oldPassphrase = m_oldPassphrase;
    request.newPassphrase = newPassphrase;
    request.newPasswordCheck = PasswordCheck(P);
    request.machineCode = m_services.machine->machineCode();
    request.expectedPasswordCheck = m_host.storedPasswordCheck();
    const RekeyResult result =
        ReencryptAllRecords(*m_DialogConnection, request, [this](const QString& name) {
            m_host.showProjectBeingConverted(name);
        });

    m_DialogConnection->close();
    const bool keyed = result.ok() && result.converted > 0;
    m_host.finishPasswordChange(result.ok() ? doneMessage(currentMode)
                                            : refusedMessage(currentMode, result),
                                keyed ? newPassphrase : m_oldPassphrase);

    // The start-of-run backup would bring the old password back: the backup becomes a
    // copy of the changed file, replaced only by a complete, checked copy.
    if (result.ok())
        (void)backupDataFile(m_services.files);

    unload();
}

} // namespace talvenor
