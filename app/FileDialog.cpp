#include "FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "FileIconProvider.h"
#include "UiTexts.h"

namespace {

// The last part of what the name field holds: what the user typed, or the
// name of the file chosen in the list.
QString typedName(const QFileDialog &dialog)
{
    const auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (field == nullptr)
        return QString();
    const QString text = field->text();
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// Where the last dialog was, for one that is given no folder.
QString &lastFolder()
{
    static QString folder = QDir::currentPath();
    return folder;
}

}

FileDialog::FileDialog(Kind kind)
    : m_kind(kind)
{
}

bool FileDialog::Execute(QWidget *owner)
{
    // The dialog starts listing as it is made: at the root, where Qt's own
    // icon provider reads no file, until ours is in place.
    FileIconProvider icons;
    QFileDialog dialog(owner, QString(), QDir::rootPath());
    dialog.setIconProvider(&icons);
    // The platform's own dialog cannot be driven or seeded the same way everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // "(*.*)" alone would hide names without a dot; the pattern list is not shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(UiTexts::FileFilter + QStringLiteral(" (*)"));
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setSizeGripEnabled(true);
    // A folder that does not exist leaves the one before.
    dialog.setDirectory(lastFolder());
    if (!InitialDir.isEmpty())
        dialog.setDirectory(InitialDir);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);

    const bool accepted = dialog.exec() == QDialog::Accepted;
    lastFolder() = dialog.directory().absolutePath();
    if (!accepted || dialog.selectedFiles().isEmpty())
        return false;
    QString chosen = dialog.selectedFiles().constFirst();
    // The dialog adds the default extension to a name typed without one; a file
    // whose own name has no extension must still open when typed as it is. A
    // name typed with an extension is taken as it is.
    const QString suffix = QLatin1Char('.') + DefaultExt;
    if (m_kind == Kind::Open && chosen.endsWith(suffix) && !QFileInfo::exists(chosen)
        && !typedName(dialog).contains(QLatin1Char('.'))) {
        const QString typed = chosen.chopped(suffix.size());
        if (QFileInfo(typed).isFile())
            chosen = typed;
    }
    FileName = chosen;
    return true;
}
