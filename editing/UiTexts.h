/*
 * Holds the texts as inline QString constants, so each file that includes the header refers to the
 * same objects. Code uses them by name from the UiTexts namespace, with no setup call.
 */
#pragma once

#include <QString>

// Every fixed text the editor shows, in one place for the code and its tests.
namespace UiTexts {

inline const QString AppTitle = QStringLiteral("Quorvel");

// In a Qt menu the letter after & is the Alt mnemonic. Within one menu the letters must differ:
// the Edit menu takes U, T, C, P and D.
inline const QString FileMenu = QStringLiteral("ファイル(&F)");
inline const QString NewItem = QStringLiteral("新規作成(&N)");
inline const QString OpenItem = QStringLiteral("開く(&O)");
inline const QString SaveAsItem = QStringLiteral("名前をつけて保存(&S)");
inline const QString ExitItem = QStringLiteral("終了(&X)");
inline const QString EditMenu = QStringLiteral("編集(&E)");
inline const QString UndoItem = QStringLiteral("元に戻す(&U)");
inline const QString CutItem = QStringLiteral("切り取り(&T)");
inline const QString CopyItem = QStringLiteral("コピー(&C)");
inline const QString PasteItem = QStringLiteral("貼り付け(&P)");
inline const QString DeleteItem = QStringLiteral("削除(&D)");

// These repeat menu commands without the bracketed letter, so they carry no mnemonic.
inline const QString ContextCut = QStringLiteral("切り取り");
inline const QString ContextCopy = QStringLiteral("コピー");
inline const QString ContextPaste = QStringLiteral("貼り付け");
inline const QString ContextDelete = QStringLiteral("削除");
inline const QString ContextSelectAll = QStringLiteral("すべて選択");

inline const QString ConfirmationTitle = QStringLiteral("確認");
inline const QString ExitQuestion = QStringLiteral("終了します。よろしいですか？");
inline const QString NewQuestion = QStringLiteral("新規作成を行います。現在の文章は破棄されます。よろしいですか？");

// The error box's title is blank on screen; screen readers say this.
inline const QString ErrorBoxName = QStringLiteral("エラー");

inline const QString StartupFailureTitle = QStringLiteral("アプリケーションエラー");

// Qt file dialogs take the pattern from the brackets, here *.*.
inline const QString FileFilter = QStringLiteral("All File Types(*.*)");

}
