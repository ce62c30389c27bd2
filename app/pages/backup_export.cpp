/*
 * Covers the steps of an encrypted export around the backup itself: a file name, a notice for each
 * folder that stays out, the password and the write. The functions share no state; each works from
 * its arguments and reports trouble as an empty or false result. ownFolders() finds the folders
 * that ownFolderTitle() and ownFolderBody() put into words, and writeExportFileAside() runs
 * writeExportFile() on another thread.
 */
#include "backup_export.h"

#include "app/core/replace_file.h"
#include "app/setup/backup_worker.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/glass/glass_modal.h"
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QDebug>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace oru {

QString exportFileName(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Pads to two digits, 9 to 09, so the names sort by time. Seconds are left out: exports at
    // 09:05:10 and 09:05:50 get the same name.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("oru-backup-") + QString::number(d.year()) + two(d.month()) + two(d.day()) +
           QLatin1Char('-') + two(t.hour()) + two(t.minute()) + QStringLiteral(".obx");
}

QList<OwnFolder> ownFolders(const std::optional<Value>& listing)
{
    QList<OwnFolder> found;
    if (!listing || !listing->is_object())
        return found;
    // The listing is an object of groups, each an array of nooks, each with an array of folders.
    // The group's key is not used, and a part of the wrong shape is passed over without dropping
    // its neighbours.
    for (const auto& [group, nooks] : listing->items()) {
        if (!nooks.is_array())
            continue;
        for (const Value& nook : nooks) {
            if (!nook.is_object() || !member(nook, "folders").is_array())
                continue;
            for (const Value& folder : member(nook, "folders")) {
                const Value& files = member(folder, "files");
                // The type test stands before get(), which is then only asked for an integer. A
                // count of 3 is kept, while 0 or the text "3" is skipped.
                if (!folder.is_object() || textIfString(member(folder, "kind")) != QStringLiteral("own") ||
                    !files.is_number_integer() || files.get<qint64>() < 1)
                    continue;
                found.append(
                    {files.get<qint64>(), textOf(member(nook, "name")), textOf(member(folder, "path"))});
            }
        }
    }
    return found;
}

QString ownFolderTitle(const OwnFolder& folder)
{
    return folder.nook + QStringLiteral("\u2019s own folder isn\u2019t inside the backup file");
}

QString ownFolderBody(const OwnFolder& folder)
{
    const QString count = folder.files == 1 ? QStringLiteral("1 file")
                                            : QString::number(folder.files) + QStringLiteral(" files");
    return QStringLiteral("It has ") + count +
           QStringLiteral(
               ", added from phones. Copy the folder to where you keep the backup. On a new Mac, copy "
               "its videos back into ") +
           folder.nook + QStringLiteral("\u2019s own folder.");
}

QCoro::Task<std::optional<QString>> askExportPassword(QWidget* context)
{
    if (!context)
        co_return std::nullopt;
    // The field's label stands above it in the sub colour, readable in either appearance; a placeholder
    // alone would fade out as soon as the person types, and is fainter than any label.
    auto* labelled = new QWidget;
    labelled->setAccessibleName(QStringLiteral("Password")); // speaks for the label it draws
    auto* column = new QVBoxLayout(labelled);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label =
        new OruText(QStringLiteral("Password"), Look(false).ui(12, {.role = ColorRole::Sub, .weight = 600}));
    label->setAccessibleHidden(true); // the field says its name itself
    column->addWidget(label);
    auto field = new QLineEdit;
    column->addWidget(field);
    field->setAccessibleName(QStringLiteral("Password"));
    field->setEchoMode(QLineEdit::Password);
    field->setFixedHeight(36);
    // The dots, whatever the style would pick.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    // Turns null when the field is destroyed, so a late submit does not read a dead widget.
    QPointer<QLineEdit> typed(field);
    // The dialog needs its callbacks before the modal exists, and the modal needs the dialog. The
    // callbacks therefore share this box, filled once open() has succeeded; until then they do
    // nothing.
    auto holder = std::make_shared<QPointer<GlassModal>>();
    auto submit = [holder, typed] {
        if (*holder)
            (*holder)->close(typed ? textValue(typed->text()) : Value());
    };
    auto* dialog = new GlassDialog({
        .title = QStringLiteral("Save an encrypted copy"),
        .body =
            QStringLiteral("Enter your Oru password. It encrypts the backup, and it is the same password you "
                           "use to restore it later."),
        .cancelLabel = QStringLiteral("Cancel"),
        .confirmLabel = QStringLiteral("Continue"),
        .onCancel =
            [holder] {
                if (*holder)
                    (*holder)->dismiss();
            },
        .onConfirm = submit,
        .content = labelled,
    });
    installGlassFormTheme(dialog);
    // Enter runs the same submit as Continue, with an empty field too; the check after the wait
    // turns that into no answer.
    QObject::connect(field, &QLineEdit::returnPressed, field, submit);
    GlassModal* modal = GlassModal::open(context, dialog, true);
    if (!modal)
        co_return std::nullopt;
    *holder = modal;
    field->setFocus();
    QCoro::Task<Value> answer = modal->result();
    const Value value = co_await std::move(answer);
    const std::optional<QString> text = textIfString(value);
    // A dismissed dialog gives no text, and an empty password counts the same. Nothing is trimmed
    // here, so spaces stay part of the password.
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return text;
}

bool writeExportFile(const QString& path, const QByteArray& bytes)
{
    QString error;
    // 0600 lets only the file's owner read and write it. The reason for a failure goes to the log
    // alone; the caller learns just true or false.
    if (replaceFile(path, bytes, &error, 0600))
        return true;
    qWarning().noquote() << QStringLiteral("settings: export not written: ") + error;
    return false;
}

QCoro::Task<bool> writeExportFileAside(QString path, QByteArray bytes)
{
    // The lambda owns the path and the bytes, moved in from by-value parameters, so the write
    // depends on nothing in the caller or in this coroutine's frame.
    QFuture<bool> future = backup_detail::runDetached(
        [path = std::move(path), bytes = std::move(bytes)] { return writeExportFile(path, bytes); });
    auto finished = qCoro(future).waitForFinished();
    co_return co_await std::move(finished);
}

} // namespace oru
