// Writes the template data file that a first start provisions: the schema, the config row
// bound to no real computer, and three sample projects sealed under the initial password.
// It reopens what it wrote and fails (failing the build) unless every sealed value opens
// with the initial password. Same input, same bytes: nothing here depends on the clock or
// on the computer it runs on.
#include "crypto/record_codec.h"
#include "crypto/scrambler.h"
#include "machine/machine_code.h"
#include "store/database.h"
#include "store/file_util.h"
#include "store/statements.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace talvenor {
namespace {

// The laid-out window: a client area of 15510 x 8940 twips plus the frame of a sizable
// window (4-pixel borders, a 22-pixel caption at 15 twips per pixel), stored as the
// outer size the way the window writes it on every resize.
constexpr int kTemplateWindowWidth = 15510 + 2 * 4 * 15;
constexpr int kTemplateWindowHeight = 8940 + (22 + 2 * 4) * 15;

// A computer name and volume serial no computer has: a real serial of 0 reads as empty.
const QString kTemplateComputerName = QStringLiteral("TALVENOR");
const QString kTemplateVolumeSerial = QStringLiteral("0000-0000");
const QString kTemplateTitle = QStringLiteral("Talvenor");

struct SampleProject
{
    QString name;
    QString note;
};

QList<SampleProject> sampleProjects()
{
    const QString br = QStringLiteral("\r\n");
    return {
        {QStringLiteral("欢迎使用"),
         QStringLiteral("欢迎使用 Talvenor 加密记事本。") + br + br +
             QStringLiteral(
                 "每个项目的记录都用 AES-256 加密后保存在程序旁的数据文件里，密码本身不保存。") +
             br + br +
             QStringLiteral("新数据文件的初始密码是 "
                            "tq805317。第一次登陆后必须修改密码，新密码不少于7位且不能为纯数字，"
                            "建议字母加数字组合。请牢记新密码：忘记密码后，记录将无法打开。") +
             br + br +
             QStringLiteral("在上方的“选择项目”列表中选择项目，即可阅读和编辑它的记录。软件没有保存"
                            "按钮：切换项目、注销、自动锁定或关闭窗口时，记录会自动加密保存。")},
        {QStringLiteral("快捷键和右键菜单"),
         QStringLiteral("F1：修改密码。输入原密码和新密码后，全部记录会用新密码重新加密。") + br +
             br +
             QStringLiteral("F2：数据迁移。把程序和数据文件复制到新电脑后，按 F2 "
                            "设置新密码，记录会重新加密并绑定到这台电脑。") +
             br + br +
             QStringLiteral("登陆后在编辑区单击右键打开菜单：新增一个项目类别、删除当前项目、编辑主"
                            "程序窗口信息（修改窗口标题）、还原上一次记录（回到本次启动时的状态，"
                            "并进入只读模式）和“退  出”（保存当前记录后注销，需重新输入密码）。") +
             br + br + QStringLiteral("未登陆时单击右键显示系统菜单，可查看“关于”。")},
        {QStringLiteral("自动锁定与备份"),
         QStringLiteral("登陆后如果一分钟内整个桌面没有键盘或鼠标操作，程序会先保存当前记录，再自动"
                        "锁定，需要重新输入密码。") +
             br + br + QStringLiteral("连续三次输错密码，程序会直接退出。") + br + br +
             QStringLiteral("每次启动时，程序会把数据文件备份到用户文件夹；“还原上一次记录”就是从这"
                            "份备份恢复。关闭窗口时会保存当前记录并整理数据文件。")},
    };
}

bool fail(const QString& why)
{
    std::fprintf(stderr, "template generator: %s\n", qPrintable(why));
    return false;
}

bool writeTemplate(const QString& path)
{
    const QString passphrase = RecordPassphrase(kInitialPassword);
    const QString geometry = ScrambleText(
        QString::number(kTemplateWindowWidth) + QStringLiteral("●") +
        QString::number(kTemplateWindowHeight) + QStringLiteral("●") + kTemplateComputerName);
    const QString machineCode = machineCodeOf(kTemplateComputerName, kTemplateVolumeSerial);
    if (geometry.isEmpty() || machineCode.isEmpty())
        return fail(QStringLiteral("the scrambler gave no text"));

    Connection db;
    if (DbResult r = db.create(path); !r)
        return fail(r.error);
    if (DbResult r = db.executeScript(createSchemaSql()); !r)
        return fail(r.error);
    TransactionGuard transaction(db);
    const QString configRow =
        QStringLiteral("INSERT INTO [配置文件] (序列号,用户ID,用户密码,硬件机器码,用户说明) VALUES "
                       "('%1','%2','%3','%4','%5')")
            .arg(quoteSqlValue(kConfigKey), quoteSqlValue(geometry),
                 quoteSqlValue(PasswordCheck(kInitialPassword)), quoteSqlValue(machineCode),
                 quoteSqlValue(kTemplateTitle));
    if (DbResult r = db.execute(configRow); !r)
        return fail(r.error);
    for (const SampleProject& project : sampleProjects()) {
        const std::optional<QString> sealed = sealText(project.note, passphrase);
        if (!sealed)
            return fail(QStringLiteral("the codec did not seal %1").arg(project.name));
        if (DbResult r = db.execute(insertRecordSql(project.name, *sealed)); !r)
            return fail(r.error);
    }
    if (DbResult r = transaction.commit(); !r)
        return fail(r.error);
    db.close();
    return true;
}

// Reads the file back as the program will: the config row with the initial password's
// check, and every sample note opening to its text under the initial password.
bool checkTemplate(const QString& path)
{
    Connection db;
    if (DbResult r = db.open(path, OpenOptions{true, false, kDefaultBusyTimeoutMs}); !r)
        return fail(r.error);
    if (DbResult r = db.checkIntegrity(); !r)
        return fail(r.error);
    Recordset config;
    if (DbResult r = config.open(selectConfigSql(), db); !r || config.isEOF())
        return fail(QStringLiteral("no config row"));
    if (config.field(0) != kConfigKey || config.field(2) != kInitialPasswordCheck ||
        PasswordCheck(kInitialPassword) != kInitialPasswordCheck ||
        config.field(4) != kTemplateTitle)
        return fail(QStringLiteral("the config row does not open with the initial password"));
    const QStringList size =
        UnscrambleText(config.field(1).value_or(QString())).split(QStringLiteral("●"));
    if (size.size() != 3 || size[0].toInt() != kTemplateWindowWidth ||
        size[1].toInt() != kTemplateWindowHeight)
        return fail(QStringLiteral("the window geometry does not read back"));

    const QList<SampleProject> samples = sampleProjects();
    const QString passphrase = RecordPassphrase(kInitialPassword);
    Recordset records;
    if (DbResult r = records.open(selectAllRecordsSql(), db); !r)
        return fail(r.error);
    int index = 0;
    for (; !records.isEOF(); records.moveNext(), ++index) {
        if (index >= samples.size() || records.field(0) != samples[index].name)
            return fail(QStringLiteral("unexpected project row %1").arg(index));
        if (openText(records.field(1).value_or(QString()), passphrase) != samples[index].note)
            return fail(QStringLiteral("%1 does not open with the initial password")
                            .arg(samples[index].name));
    }
    if (index != samples.size())
        return fail(QStringLiteral("sample projects missing"));
    return true;
}

} // namespace
} // namespace talvenor

int main(int argc, char** argv)
{
    using namespace talvenor;
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <template file>\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QString draft = target + QStringLiteral(".draft");
    const QString compacted = target + QStringLiteral(".part");
    for (const QString& leftover : {draft, compacted, target})
        QFile::remove(leftover);

    bool ok = writeTemplate(draft);
    // A compacted copy leaves no free pages or slack behind: the smallest file, and the
    // same bytes on every build.
    if (ok) {
        Connection db;
        ok = db.open(draft, OpenOptions{false, false, kDefaultBusyTimeoutMs}) &&
             fileutil::createNewFile(compacted) && db.compactInto(compacted);
    }
    ok = ok && checkTemplate(compacted) && fileutil::flushFile(compacted) &&
         fileutil::replaceFile(compacted, target);
    QFile::remove(draft);
    QFile::remove(compacted);
    if (!ok) {
        QFile::remove(target);
        fail(QStringLiteral("no template written"));
        return 1;
    }
    return 0;
}
