// The notice texts of the main window. Each notice begins with a line break and separates
// its lines with two; the dated ones end in noticeTimeStamp.
#include "ui/main/notices.h"

#include <QDir>
#include <QStringList>

namespace talvenor {

namespace {

// The CR LF break that separates every notice line; the remarks further down reuse it so that they
// line up with noticeOf's spacing.
const QString kBreak = QStringLiteral("\r\n");

// A line break, then the lines joined by two line breaks.
QString noticeOf(const QStringList& lines)
{
    // For lines A and B this gives "\r\nA\r\n\r\nB": one break before the first line, a blank line
    // between lines and none after the last. An empty list gives the single break alone.
    return kBreak + lines.join(kBreak + kBreak);
}

QString twoDigits(int value)
{
    // Pads with zeros to at least two digits, so 7 becomes "07". The arg field width is only a
    // minimum, so a value of 100 or more would keep all its digits.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString noticeTimeStamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // The year is padded with zeros to four digits. The one multi-argument arg call then fills the
    // remaining placeholders %2 to %6 in order, so hour 9, minute 7 and second 4 come out as
    // 09:07:04.
    return QStringLiteral("%1年%2月%3日%4:%5:%6分")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()), twoDigits(t.hour()), twoDigits(t.minute()),
             twoDigits(t.second()));
}

QString machineMismatchNotice(const QDateTime& when)
{
    return noticeOf({
        QStringLiteral(" → 机器码密钥验证失败！"),
        QStringLiteral("   ● 由于数据信息不是当前计算机ID硬件加密，用户数据信息已保护！"),
        QStringLiteral(
            "   ● "
            "本程序使用硬件加用户动态密码设计方案、如果您的数据不在源计算机上将不能正常访问。"),
        QStringLiteral(
            "   ● 数据信息加密采用AES硬件固态密钥认证。请将数据文件还原回原计算机便可打开！ ^_^"),
        QStringLiteral("   ● 当前时间：") + noticeTimeStamp(when),
    });
}

QString loginNotice(bool initialPassword, const QDateTime& when)
{
    QStringList lines{
        QStringLiteral(" → 请登陆验证用户密码！"),
        QStringLiteral(
            "   ● 个人信息已启用加密功能，如阁下要访问受保护的用户信息请先验证密码，谢谢！"),
    };
    // The true branch writes one extra line before the two lines that both branches write. Those
    // two differ slightly in wording between the branches, so a change to one must be made in
    // both.
    if (initialPassword) {
        lines << QStringLiteral("   ● 初始化密码为：tq805317 首次进入必须修改密码。")
              << QStringLiteral("   ● "
                                "本程序采用哈希密码加AES算法加密，由于简单数字密码易被攻破、提醒用"
                                "户设置密码习惯使用字母加数字组合。")
              << QStringLiteral("   "
                                "AES密钥取自用户密码加盐的MD5值。如无正确密钥验证将无法读取受保护用"
                                "户信息。（请牢记密码否则信息将从此无解...^_^）");
    } else {
        lines << QStringLiteral("   ● "
                                "本程序采用哈希密码加AES算法加密，由于简单数字密码易被攻破、提醒用"
                                "户设置密码习惯使用字母加数字组合。")
              << QStringLiteral("   ● "
                                "AES密钥来自用户密码加盐后的MD5值。如无正确密钥验证将无法读取受保护"
                                "用户信息。（请牢记密码否则信息将从此无解...^_^）");
    }
    // These lines are shared by both variants and match the end of logoutNotice except for the
    // label before the stamp. Because + binds tighter than <<, the last label and the time stamp
    // join into one line.
    lines << QStringLiteral("   "
                            "所有软件功能都需正确登陆系统后才能操作，验证成功后在信息窗口右键可删除"
                            "和新增项目类别。")
          << QStringLiteral("   "
                            "Talvenor绑定本机硬件机器码，如更换计算机也会导致密钥认证失败、加密信息"
                            "读取错误，^F2键迁移数据后可重新绑定硬件认证。")
          << QStringLiteral(
                 "   "
                 "基乎所有密码破译事件来自管理员对帐号密码的简单疏忽，请注重保管好系统帐号和密码！")
          << QStringLiteral("   温馨提示！软件无设计保存选项，所有信息新增或更改都为即时保存。")
          << QStringLiteral("   按^F1 键修改密码，^F2 键进行数据异地迁移！")
          << QStringLiteral("   日志记录时间：") + noticeTimeStamp(when);
    return noticeOf(lines);
}

QString passwordMismatchNotice(const QDateTime& when)
{
    return noticeOf({
        QStringLiteral(" → 当前密码不是原密码，程序验证不成功！"),
        QStringLiteral("   "
                       "请不要偿试破解用户信息！这是非法的。如果你对此信息数据有需求可以联系加密信"
                       "息主人，谢谢！"),
        QStringLiteral("   当前时间：") + noticeTimeStamp(when),
    });
}

QString welcomeNotice(const QString& projectName)
{
    // Unlike the dated notices, this is a single line after one break, with no time stamp.
    // projectName goes in as it stands.
    return kBreak + QStringLiteral(" → 新增项目“") + projectName +
           QStringLiteral("”成功，数据初始化完成。请开始您的记录之路吧！");
}

QString logoutNotice(const QDateTime& when)
{
    // Carries the same lines as the false branch of loginNotice, differing only in the label
    // before the closing stamp; keep the two in step.
    return noticeOf({
        QStringLiteral(" → 请登陆验证用户密码！"),
        QStringLiteral(
            "   ● 个人信息已启用加密功能，如阁下要访问受保护的用户信息请先验证密码，谢谢！"),
        QStringLiteral("   ● "
                       "本程序采用哈希密码加AES算法加密，由于简单数字密码易被攻破、提醒用户设置密码"
                       "习惯使用字母加数字组合。"),
        QStringLiteral("   ● "
                       "AES密钥来自用户密码加盐后的MD5值。如无正确密钥验证将无法读取受保护用户信息"
                       "。（请牢记密码否则信息将从此无解...^_^）"),
        QStringLiteral("   "
                       "所有软件功能都需正确登陆系统后才能操作，验证成功后在信息窗口右键可删除和新"
                       "增项目类别。"),
        QStringLiteral("   "
                       "Talvenor绑定本机硬件机器码，如更换计算机也会导致密钥认证失败、加密信息读取"
                       "错误，^F2键迁移数据后可重新绑定硬件认证。"),
        QStringLiteral(
            "   基乎所有密码破译事件来自管理员对帐号密码的简单疏忽，请注重保管好系统帐号和密码！"),
        QStringLiteral("   温馨提示！软件无设计保存选项，所有信息新增或更改都为即时保存。"),
        QStringLiteral("   按^F1 键修改密码，^F2 键进行数据异地迁移！"),
        QStringLiteral("   退出系统时间：") + noticeTimeStamp(when),
    });
}

QString safeModeNotice(const QDateTime& when)
{
    // Here the time stamp closes the first line rather than forming a line of its own at the end.
    return noticeOf({
        QStringLiteral(" → 开启安全模式：") + noticeTimeStamp(when),
        QStringLiteral("   ● 当前模式为只读不可写入数据。"),
        QStringLiteral("   ● 如需更新信息请先关闭只读模式、或退出软件再进入。"),
        QStringLiteral("   ● 温馨提示！安全模式下能有效防止任何误操作哦。 ^_^"),
    });
}

QString emptyListNotice()
{
    return kBreak + QStringLiteral(" → 当前项目列表已空。右键选择新增一个新项目类别！");
}

QString dataFileUnopenedNotice(const QDateTime& when)
{
    return noticeOf({
        QStringLiteral(" → 数据文件无法打开，请检查程序目录中的数据文件。"),
        QStringLiteral(
            "   ● 密码正确，但数据文件不存在、已损坏或正被其他程序占用，用户信息仍处于锁定状态。"),
        QStringLiteral("   ● 当前时间：") + noticeTimeStamp(when),
    });
}

QString dataFileProblemNotice(DataFileState state, const QString& path, const QString& backupPath,
                              const QDateTime& when)
{
    QString what;
    // There is no default case, so a value outside these cases leaves what empty and the problem
    // line ends after its label.
    switch (state) {
    case DataFileState::Missing:
        what = QStringLiteral(
            "数据文件不存在：首次启动时没能创建它（程序所在的文件夹可能是只读的）。");
        break;
    case DataFileState::NotAFile:
        what = QStringLiteral("这个名字是一个文件夹，而不是数据文件。");
        break;
    case DataFileState::Unreadable:
        what = QStringLiteral("数据文件无法读取：没有读取权限，或者正被其他程序占用。");
        break;
    case DataFileState::NotADatabase:
        what = QStringLiteral(
            "这个文件不是记事本的数据文件：它是空的，或者内容已被破坏、被别的文件覆盖。");
        break;
    case DataFileState::Link:
        what =
            QStringLiteral("数据文件是一个指向别处的符号链接：为了不把记录写到别处，程序不使用它。"
                           "请用它指向的文件替换这个链接。");
        break;
    case DataFileState::ForeignTables:
        what = QStringLiteral(
            "这是别的程序的数据库，或者被别的程序改动过：它的数据表、索引、触发器、视图或数据长度"
            "与记事本的数据文件【配置文件】和【中心数据库】不符。");
        break;
    case DataFileState::Damaged:
        what = QStringLiteral("数据文件已损坏：结构检查没有通过，可能是写入中断或磁盘故障造成的。");
        break;
    // Sound still gets a sentence, so every listed state has one.
    case DataFileState::Sound:
        what = QStringLiteral("数据文件可以使用。");
        break;
    }
    return noticeOf({
        QStringLiteral(" → 数据文件无法使用，用户信息仍处于锁定状态！"),
        QStringLiteral("   ● 数据文件：") + QDir::toNativeSeparators(path),
        QStringLiteral("   ● 问题：") + what,
        QStringLiteral("   ● 程序没有改动这个文件，也没有用它替换备份。"),
        backupPath.isEmpty()
            ? QStringLiteral("   ● 没有找到可用的备份。")
            : QStringLiteral("   ● 最近一次备份：") + QDir::toNativeSeparators(backupPath) +
                  QStringLiteral("  （可将它复制为上面的数据文件后重新启动程序）"),
        QStringLiteral("   ● 登陆已停用，密码不会被计为错误。请放回正确的数据文件后重新启动程序。"),
        QStringLiteral("   ● 当前时间：") + noticeTimeStamp(when),
    });
}

QString dataFileMadePrivateRemark()
{
    // Starts with two breaks and ends with none, so when appended to a notice it becomes one more
    // line. For example, "\r\nA" plus this remark gives "\r\nA\r\n\r\n" followed by the remark,
    // the same spacing noticeOf uses.
    return kBreak + kBreak +
           QStringLiteral("   ● 提示：数据文件原来其他用户也可以读写，现已改为只有你能读写。");
}

QString unsafeBackupFolderRemark(const QString& folder)
{
    // Built like dataFileMadePrivateRemark, with the folder in native separators between two fixed
    // parts of the sentence.
    return kBreak + kBreak + QStringLiteral("   ● 注意：备份文件夹 ") +
           QDir::toNativeSeparators(folder) +
           QStringLiteral(
               " 属于其他用户或其他人可以写入，为安全起见本次没有备份，数据文件没有改动。");
}

QString sealedEditRestoredNotice(const QString& project, const DbResult& failure)
{
    // Unlike the notices above, this text has no leading break and uses single CR LF breaks
    // inside. %1 takes the project name and %2 the plain-words reason.
    QString text = QStringLiteral("锁定时，项目【%1】的修改未能写入数据文件：%2。\r\n"
                                  "这些修改已恢复到编辑窗口中，数据文件可以写入时会自动保存"
                                  "（切换项目或退出时也会保存）。")
                       .arg(project, engineFailureInWords(failure));
    // The engine's own error text follows after a blank line only when it is non-empty.
    if (!failure.error.isEmpty())
        text += QStringLiteral("\r\n\r\n详细信息：") + failure.error;
    return text;
}

QString sealedEditUnstoredQuestion(const QString& project, const DbResult& failure)
{
    QString text =
        QStringLiteral("锁定时，项目【%1】的修改未能写入数据文件，现在仍然无法写入：%2。\r\n"
                       "现在退出，这些修改将会丢失；选“否”留在程序中，"
                       "登陆后修改会恢复到编辑窗口中。\r\n\r\n仍要退出程序吗？")
            .arg(project, engineFailureInWords(failure));
    if (!failure.error.isEmpty())
        text += QStringLiteral("\r\n\r\n详细信息：") + failure.error;
    return text;
}

QString engineFailureInWords(const DbResult& failure)
{
    // Only the kind of failure picks the wording. The error text is not used here, which is why
    // the two sealed-edit texts append it themselves.
    return dbFailureInWords(failure.kind);
}

} // namespace talvenor
