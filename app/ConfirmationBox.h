#pragma once

#include <QMessageBox>

// A Yes/No question that can only be answered: Esc and close requests do nothing.
class ConfirmationBox : public QMessageBox
{
    Q_OBJECT

public:
    ConfirmationBox(const QString &question, QWidget *owner);

    // 6 for Yes, 7 for No, 0 when the box could not be shown.
    static int ask(const QString &question);
    // The answer of a box that has closed.
    int answer() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
