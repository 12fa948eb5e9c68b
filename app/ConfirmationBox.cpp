/*
 * Runs a modal Yes/No question and turns the way it ended into a ConfirmationAnswer. The cancel
 * key and close requests are swallowed, so the user gets out by a button. An end without a click,
 * or an exception on the way, becomes NotShown.
 */
#include "ConfirmationBox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "BoxOwner.h"
#include "UiTexts.h"

ConfirmationBox::ConfirmationBox(const QString &question, QWidget *owner)
    : QMessageBox(QMessageBox::Question, UiTexts::ConfirmationTitle, question,
                  QMessageBox::Yes | QMessageBox::No, owner)
{
    setDefaultButton(QMessageBox::Yes);
    // Ask the window manager for a title bar without a close button; not all of them honour it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

ConfirmationAnswer ConfirmationBox::ask(const QString &question)
{
    // An exception while the box is made or run becomes an answer, so callers need no handler for
    // it.
    try {
        ConfirmationBox box(question, BoxOwner::current());
        box.exec();
        return box.answer();
    } catch (...) {
        return ConfirmationAnswer::NotShown;
    }
}

ConfirmationAnswer ConfirmationBox::answer() const
{
    QAbstractButton *clicked = clickedButton();
    // Tested first, because standardButton() is only meaningful for a button that was clicked.
    if (clicked == nullptr)
        return ConfirmationAnswer::NotShown;
    switch (standardButton(clicked)) {
    case QMessageBox::Yes:
        return ConfirmationAnswer::Yes;
    case QMessageBox::No:
        return ConfirmationAnswer::No;
    default:
        return ConfirmationAnswer::NotShown;
    }
}

void ConfirmationBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void ConfirmationBox::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
