// The least resident memory a Qt Widgets editor can have here once its Open
// dialog has been shown: a bare main window with the editor's menu and title,
// Qt's Japanese texts, an empty QPlainTextEdit and the editor's own Open
// dialog. open_window.sh drives it like the editor and prints its memory
// beside the editor's peak, so that the part of the peak that is Qt's own is
// measured in the same run.
// Usage: memory_floor
#include <QApplication>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTranslator>

#include "FileDialog.h"
#include "UiTexts.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    QMainWindow window;
    window.setWindowTitle(UiTexts::AppTitle);
    QMenu *fileMenu = window.menuBar()->addMenu(UiTexts::FileMenu);
    fileMenu->addAction(UiTexts::NewItem);
    fileMenu->addAction(UiTexts::OpenItem, &window,
                        [&window] { FileDialog(FileDialog::Kind::Open).Execute(&window); });
    fileMenu->addAction(UiTexts::SaveAsItem);
    fileMenu->addAction(UiTexts::ExitItem, &window, &QWidget::close);
    QMenu *editMenu = window.menuBar()->addMenu(UiTexts::EditMenu);
    for (const QString &item : {UiTexts::UndoItem, UiTexts::CutItem, UiTexts::CopyItem, UiTexts::PasteItem,
                                UiTexts::DeleteItem})
        editMenu->addAction(item);
    window.setCentralWidget(new QPlainTextEdit);
    window.resize(800, 600);
    window.show();
    return application.exec();
}
