#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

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

}

FileDialog::FileDialog(Kind kind)
    : m_kind(kind)
{
}

bool FileDialog::Execute(QWidget *owner)
{
    QFileDialog dialog(owner);
    // The platform's own dialog cannot be driven or seeded the same way everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // "(*.*)" alone would hide names without a dot; the pattern list is not shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(UiTexts::FileFilter + QStringLiteral(" (*)"));
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setSizeGripEnabled(true);
    if (!InitialDir.isEmpty())
        dialog.setDirectory(InitialDir);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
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
