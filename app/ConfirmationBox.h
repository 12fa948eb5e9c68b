#pragma once

#include <QMessageBox>

#include "ConfirmationAnswer.h"

// A Yes/No question that can only be answered: Esc and close requests do nothing.
class ConfirmationBox : public QMessageBox
{
    Q_OBJECT

public:
    ConfirmationBox(const QString &question, QWidget *owner);

    static ConfirmationAnswer ask(const QString &question);
    // The answer of a box that has closed.
    ConfirmationAnswer answer() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
