/*
 * Declares the editor's main window: a text area and menus whose commands are slots, with the
 * current file name, the settings path and the prompts kept as private state. Creating and showing
 * are two steps: main builds the window with its settings path, then calls showMainWindow, both
 * inside one try block, so an exception from either ends in the startup failure message. Closing
 * comes in through the closeEvent override, and the form's own close handlers hand their answer
 * back through reference parameters.
 */
#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>

#include <memory>

class FileCommandPrompts;
class FileDialog;
class Memo;
class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The main window: text area, menus, status bar and the two file dialogs.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QString settingsPath, QWidget *parent = nullptr);
    // Declared without a body because the unique_ptr members hold classes that are only
    // forward-declared here, and destroying them needs the complete types.
    ~TForm1() override;

    // Shows the window for the first time, directly at the rectangle LoadSettings applied.
    void showMainWindow();

    // The window's outer rectangle (frame, title bar and menu bar included).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int value);
    void setTop(int value);
    void setWidth(int value);
    void setHeight(int value);

    // The reference is to the member itself: it shows later changes of the name and is valid only
    // while the window lives.
    const QString &currentFileName() const { return FName; }
    // Lets tests answer the boxes and dialogs.
    void setPrompts(std::unique_ptr<FileCommandPrompts> prompts);

    QStatusBar *StatusBar1 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    Memo *Memo1 = nullptr;
    QMenu *MenuItem1 = nullptr;
    QAction *MenuItem2 = nullptr;
    QAction *MenuItem3 = nullptr;
    QAction *MenuItem4 = nullptr;
    QAction *MenuItem5 = nullptr;
    std::unique_ptr<FileDialog> OpenDialog1;
    std::unique_ptr<FileDialog> SaveDialog1;
    QMenu *MenuItem6 = nullptr;
    QAction *MenuItem7 = nullptr;
    QAction *MenuItem8 = nullptr;
    QAction *MenuItem9 = nullptr;
    QAction *MenuItem10 = nullptr;
    QAction *MenuItem11 = nullptr;
    QAction *MenuItem12 = nullptr;

public slots:
    void FormCreate(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void FormClose(QObject *Sender, TCloseAction &Action);
    void MenuItem2Click(QObject *Sender);
    void MenuItem3Click(QObject *Sender);
    void MenuItem4Click(QObject *Sender);
    void MenuItem5Click(QObject *Sender);
    void MenuItem7Click(QObject *Sender);
    void MenuItem9Click(QObject *Sender);
    void MenuItem10Click(QObject *Sender);
    void MenuItem11Click(QObject *Sender);
    void MenuItem12Click(QObject *Sender);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createComponents();
    void createMenus();
    void leaveMenuBar();
    void toggleMenuBarKeyboard();
    void LoadSettings();
    void SaveSettings();
    QRect outerRectangle() const;
    void setOuterRectangle(const QRect &outer);
    void applyOuterRectangle(const QMargins &frame);

    QString FName;
    QString m_settingsPath;
    std::unique_ptr<FileCommandPrompts> m_prompts;
    QRect m_requestedOuter;
    QMargins m_appliedFrame;
    bool m_frameSettled = false;
};

// A raw pointer: main holds the window it creates in a unique_ptr, so that window must not be
// deleted through here as well.
extern TForm1 *Form1;
