#pragma once

#include <QString>

// Every fixed text the editor shows, in one place for the code and its tests.
namespace UiTexts {

inline const QString AppTitle = QStringLiteral("Quorvel");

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

inline const QString FileFilter = QStringLiteral("All File Types(*.*)");

// Errors, with %1 the file (absolute) and then the operating system's reason.
inline const QString FileOpenError = QStringLiteral("ファイル %1 は開けません。 %2 ");
inline const QString FileCreateError = QStringLiteral("ファイル \"%1\" を作成できません。%2");
// %2: the folder the copy of the former bytes would have gone to.
inline const QString RecoveryCopyError = QStringLiteral("ファイル \"%1\" を保存できません。元の内容の控えを %2 に作成できません。%3");
inline const QString WriteError = QStringLiteral("ストリームへの書き込みエラー");
inline const QString NotRegularFileReason = QStringLiteral("通常のファイルではありません");
inline const QString FileReplacedReason = QStringLiteral("確認した後でファイルが別のものに置き換えられました");
// The settings file, %1 its path.
inline const QString SettingsWriteError = QStringLiteral("%1 に書き込めません");

// A failure at start-up: title, kind, where, message; and where the main window failed.
inline const QString StartupFailureReport = QStringLiteral("%1\n種類: %2\n場所: %3\n%4");
inline const QString MainWindowCreation = QStringLiteral("メインウィンドウの作成");

}
