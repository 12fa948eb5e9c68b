/*
 * Builds the editor's main window, passes menu choices to the file and edit commands, and carries
 * the window's place and file name from one run to the next. The constructor makes the widgets,
 * then the menus and prompts, and loads the settings last, since later steps use what earlier ones
 * made. Until the window is visible its geometry lives in m_requestedOuter, a rectangle that
 * counts the frame in; showMainWindow() turns it into a client size, and event() does so again if
 * the real frame proves different. Closing asks first and saves the settings only once it is
 * allowed.
 */
#include "TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include "ActivationRepair.h"
#include "ConfirmationAnswer.h"
#include "DialogPrompts.h"
#include "EditCommands.h"
#include "FileCommands.h"
#include "FileDialog.h"
#include "IniFile.h"
#include "Memo.h"
#include "SeparatorStyle.h"
#include "UiTexts.h"
#include "WindowFrame.h"

// Set by the constructor and cleared by the destructor; with two windows alive it names the one
// made last.
TForm1 *Form1 = nullptr;

namespace {

constexpr int DesignClientWidth = 320;
constexpr int DesignClientHeight = 240;

// Each size has its own drawing; a window manager picks the one that fits its title bar.
QIcon mainIcon()
{
    QIcon icon;
    for (const int size : {QUORVEL_ICON_SIZES})
        icon.addFile(QStringLiteral(":/icons/quorvel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}

TForm1::TForm1(QString settingsPath, QWidget *parent)
    : QMainWindow(parent)
    , m_settingsPath(std::move(settingsPath))
{
    Form1 = this;
    createComponents();
    createMenus();
    m_prompts = std::make_unique<DialogPrompts>(*this, *OpenDialog1, *SaveDialog1);
    // The setters that LoadSettings() calls each change one part of this rectangle, so it needs a
    // starting value before FormCreate() runs.
    m_requestedOuter = QRect(x(), y(), DesignClientWidth, DesignClientHeight);
    FormCreate(this);
}

TForm1::~TForm1()
{
    // A newer window may have taken the pointer over, and must keep it when this one goes.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createComponents()
{
    setWindowTitle(UiTexts::AppTitle);
    setWindowIcon(mainIcon());

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(true);
    setStatusBar(StatusBar1);

    MainMenu1 = menuBar();

    Memo1 = new Memo(this);
    setCentralWidget(Memo1);

    OpenDialog1 = std::make_unique<FileDialog>(FileDialog::Kind::Open);
    SaveDialog1 = std::make_unique<FileDialog>(FileDialog::Kind::Save);

    resize(DesignClientWidth, DesignClientHeight);
}

void TForm1::createMenus()
{
    MenuItem1 = MainMenu1->addMenu(UiTexts::FileMenu);
    MenuItem2 = MenuItem1->addAction(UiTexts::NewItem);
    MenuItem3 = MenuItem1->addAction(UiTexts::OpenItem);
    MenuItem4 = MenuItem1->addAction(UiTexts::SaveAsItem);
    MenuItem5 = MenuItem1->addAction(UiTexts::ExitItem);

    MenuItem6 = MainMenu1->addMenu(UiTexts::EditMenu);
    MenuItem7 = MenuItem6->addAction(UiTexts::UndoItem);
    MenuItem7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The separator owns Ctrl+Shift+Z, so that key does nothing anywhere in the window.
    MenuItem8 = MenuItem6->addSeparator();
    MenuItem8->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Made from a name, the proxy gets a base style of its own and does not take over the
    // application's. setStyle() takes no ownership, hence the menu as parent.
    auto *separatorStyle = new SeparatorStyle(MenuItem6->style()->name());
    separatorStyle->setParent(MenuItem6);
    MenuItem6->setStyle(separatorStyle);
    MenuItem9 = MenuItem6->addAction(UiTexts::CutItem);
    MenuItem9->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    MenuItem10 = MenuItem6->addAction(UiTexts::CopyItem);
    MenuItem10->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    MenuItem11 = MenuItem6->addAction(UiTexts::PasteItem);
    MenuItem11->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    MenuItem12 = MenuItem6->addAction(UiTexts::DeleteItem);
    MenuItem12->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));

    connect(MenuItem2, &QAction::triggered, this, [this] { MenuItem2Click(MenuItem2); });
    connect(MenuItem3, &QAction::triggered, this, [this] { MenuItem3Click(MenuItem3); });
    connect(MenuItem4, &QAction::triggered, this, [this] { MenuItem4Click(MenuItem4); });
    connect(MenuItem5, &QAction::triggered, this, [this] { MenuItem5Click(MenuItem5); });
    connect(MenuItem7, &QAction::triggered, this, [this] { MenuItem7Click(MenuItem7); });
    connect(MenuItem9, &QAction::triggered, this, [this] { MenuItem9Click(MenuItem9); });
    connect(MenuItem10, &QAction::triggered, this, [this] { MenuItem10Click(MenuItem10); });
    connect(MenuItem11, &QAction::triggered, this, [this] { MenuItem11Click(MenuItem11); });
    connect(MenuItem12, &QAction::triggered, this, [this] { MenuItem12Click(MenuItem12); });

    // Esc on an open menu would leave the keyboard in the menu bar, without a
    // visible mark, until a second Esc: give it back to the text area instead.
    for (QMenu *menu : {MenuItem1, MenuItem6})
        connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &TForm1::leaveMenuBar); });

    // Keys typed after a dialog closes must reach this window.
    new ActivationRepair(*this);

    // F10 puts the keyboard on the menu bar, as a lone Alt does.
    auto *menuBarKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuBarKey, &QShortcut::activated, this, &TForm1::toggleMenuBarKeyboard);

    // The separator's key is in the list too. Element 0 exists only for an item with a shortcut,
    // so an item added here needs one set above.
    QList<QKeyCombination> menuKeys;
    for (const QAction *item : {MenuItem7, MenuItem8, MenuItem9, MenuItem10, MenuItem11, MenuItem12})
        menuKeys.append(item->shortcut()[0]);
    Memo1->setMenuKeys(menuKeys);
}

void TForm1::leaveMenuBar()
{
    // Another menu opened (arrow keys), or the choice already moved the focus on.
    if (MainMenu1->hasFocus() && QApplication::activePopupWidget() == nullptr)
        Memo1->setFocus(Qt::OtherFocusReason);
}

void TForm1::toggleMenuBarKeyboard()
{
    // The menu bar enters and leaves its keyboard mode on a lone Alt, and
    // offers no other way in: play it one. (A key event of a modifier reports
    // the modifiers after it: given without Alt for the press, with it for the release.)
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(this, &release);
}

void TForm1::setPrompts(std::unique_ptr<FileCommandPrompts> prompts)
{
    m_prompts = std::move(prompts);
}

void TForm1::FormCreate(QObject *)
{
    // Cleared first, so that a load that fails leaves an empty name.
    FName.clear();
    LoadSettings();
    Memo1->setFocus();
}

void TForm1::FormCloseQuery(QObject *, bool &CanClose)
{
    // Only a plain No keeps the window open. Yes and NotShown both leave CanClose as it came, so a
    // box that could not be shown does not hold the user in the editor.
    if (m_prompts->confirm(UiTexts::ExitQuestion) == ConfirmationAnswer::No)
        CanClose = false;
}

void TForm1::FormClose(QObject *, TCloseAction &)
{
    SaveSettings();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    // Runs before the window is hidden, so a visible window saves its real frame on screen and not
    // the rectangle last requested.
    FormClose(this, action);
    event->accept();
}

void TForm1::MenuItem2Click(QObject *)
{
    FileCommands(*Memo1, FName, *m_prompts).newDocument();
}

void TForm1::MenuItem3Click(QObject *)
{
    FileCommands(*Memo1, FName, *m_prompts).open();
}

void TForm1::MenuItem4Click(QObject *)
{
    FileCommands(*Memo1, FName, *m_prompts).saveAs();
}

void TForm1::MenuItem5Click(QObject *)
{
    // Goes through closeEvent(), so this item asks and saves just as a close from the title bar
    // does.
    close();
}

void TForm1::MenuItem7Click(QObject *)
{
    EditCommands::undo(*Memo1);
}

void TForm1::MenuItem9Click(QObject *)
{
    EditCommands::cut(*Memo1);
}

void TForm1::MenuItem10Click(QObject *)
{
    EditCommands::copy(*Memo1);
}

void TForm1::MenuItem11Click(QObject *)
{
    EditCommands::paste(*Memo1);
}

void TForm1::MenuItem12Click(QObject *)
{
    EditCommands::deleteSelection(*Memo1);
}

void TForm1::LoadSettings()
{
    IniFile ini(m_settingsPath);
    try {
        // Each setter changes one part and keeps the others: from 0,0 with 320x240, X=100 gives
        // 100,0 with 320x240, and W=640 then gives 100,0 with 640x240. If a read throws, the parts
        // already set stay and the rest keep their earlier values.
        setLeft(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("X"), 0));
        setTop(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("Y"), 0));
        setWidth(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("W"), DesignClientWidth));
        setHeight(ini.ReadInteger(QStringLiteral("Form"), QStringLiteral("H"), DesignClientHeight));
        FName = ini.ReadString(QStringLiteral("FILE"), QStringLiteral("Name"), QString());
    } catch (...) {
    }
}

void TForm1::SaveSettings()
{
    IniFile ini(m_settingsPath);
    try {
        ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("X"), Left());
        ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("Y"), Top());
        ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("W"), Width());
        ini.WriteInteger(QStringLiteral("Form"), QStringLiteral("H"), Height());
        ini.WriteString(QStringLiteral("File"), QStringLiteral("Name"), FName);
    } catch (...) {
    }
}

QRect TForm1::outerRectangle() const
{
    if (isVisible() && windowHandle() != nullptr)
        return windowHandle()->frameGeometry();
    return m_requestedOuter;
}

void TForm1::setOuterRectangle(const QRect &outer)
{
    // Kept even when it is not applied below: a window not yet shown gets it in showMainWindow().
    m_requestedOuter = outer;
    if (isVisible() && windowHandle() != nullptr && !isMinimized())
        applyOuterRectangle(windowHandle()->frameMargins());
}

int TForm1::Left() const { return outerRectangle().x(); }
int TForm1::Top() const { return outerRectangle().y(); }
int TForm1::Width() const { return outerRectangle().width(); }
int TForm1::Height() const { return outerRectangle().height(); }

void TForm1::setLeft(int value)
{
    QRect outer = outerRectangle();
    // moveLeft() shifts the rectangle, while QRect::setLeft() would hold the right edge and change
    // the width: from x 0 and width 320, a value of 100 would leave a width of 220.
    outer.moveLeft(value);
    setOuterRectangle(outer);
}

void TForm1::setTop(int value)
{
    QRect outer = outerRectangle();
    outer.moveTop(value);
    setOuterRectangle(outer);
}

void TForm1::setWidth(int value)
{
    QRect outer = outerRectangle();
    outer.setWidth(value);
    setOuterRectangle(outer);
}

void TForm1::setHeight(int value)
{
    QRect outer = outerRectangle();
    outer.setHeight(value);
    setOuterRectangle(outer);
}

void TForm1::applyOuterRectangle(const QMargins &frame)
{
    // m_requestedOuter is not changed here, so event() can place the same request again with
    // another frame.
    const WindowFrame::Placement placement =
        WindowFrame::place(m_requestedOuter, frame, minimumSizeHint(), screen());
    resize(placement.clientSize);
    if (placement.applyPosition)
        move(placement.framePosition);
    // event() compares this with the real frame to tell whether a second pass is needed.
    m_appliedFrame = frame;
}

void TForm1::showMainWindow()
{
    // Asking for the id creates the native window; before that windowHandle() can be null.
    winId();
    QMargins frame = WindowFrame::requestMargins(windowHandle());
    // Null means that all four margins are zero. Qt's own figure is taken then, and if that is
    // wrong too, event() puts the size right later.
    if (frame.isNull())
        frame = windowHandle()->frameMargins();
    applyOuterRectangle(frame);
    show();
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // Where the window manager did not tell the frame before the first show,
    // correct the size once the real frame is known.
    if (!m_frameSettled && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && isVisible() && windowHandle() != nullptr) {
        // Zero margins may only mean that the frame is not known yet, so the check waits for a
        // later move or resize.
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull()) {
            // Set before the call below, whose resize() and move() can send events that come back
            // here and would start the correction again. A maximized or minimized window counts as
            // settled too, and keeps its size.
            m_frameSettled = true;
            if (frame != m_appliedFrame && !isMaximized() && !isMinimized())
                applyOuterRectangle(frame);
        }
    }
    return handled;
}
