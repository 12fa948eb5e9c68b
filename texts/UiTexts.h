#pragma once

#include <QString>

#include <cerrno>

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

// The file dialogs' Type column.
inline const QString DriveType = QStringLiteral("ドライブ");
inline const QString FolderType = QStringLiteral("フォルダー");
inline const QString FileType = QStringLiteral("ファイル");
// %1: the extension in capitals.
inline const QString FileTypeOfExtension = QStringLiteral("%1 ファイル");
inline const QString TextDocumentType = QStringLiteral("テキスト ドキュメント");
inline const QString ShortcutType = QStringLiteral("ショートカット");
inline const QString DeviceType = QStringLiteral("デバイス");
inline const QString PipeType = QStringLiteral("名前付きパイプ");
inline const QString SocketType = QStringLiteral("ソケット");

// Errors, with %1 the file (absolute) and then the operating system's reason.
inline const QString FileOpenError = QStringLiteral("ファイル %1 は開けません。 %2 ");
inline const QString FileCreateError = QStringLiteral("ファイル \"%1\" を作成できません。%2");
// %2: the folder the copy of the former bytes would have gone to.
inline const QString RecoveryCopyError = QStringLiteral("ファイル \"%1\" を保存できません。元の内容の控えを %2 に作成できません。%3");
inline const QString WriteError = QStringLiteral("ストリームへの書き込みエラー");
inline const QString NotRegularFileReason = QStringLiteral("通常のファイルではありません");
inline const QString FileReplacedReason = QStringLiteral("確認した後でファイルが別のものに置き換えられました");
inline const QString SystemFileReason = QStringLiteral("システムの情報を表すファイルには保存できません");
// A system error that neither the system's Japanese messages nor the table below know.
inline const QString UnknownSystemErrorReason = QStringLiteral("システムエラー %1");

// Reasons for the errors that file work gives, for systems without Japanese messages of their own.
struct SystemErrorText
{
    int error;
    const char16_t *text;
};
inline constexpr SystemErrorText SystemErrorTexts[] = {
    {EPERM, u"操作が許可されていません"},
    {ENOENT, u"ファイルまたはフォルダーがありません"},
    {EINTR, u"処理が割り込まれました"},
    {EIO, u"入出力エラーが起きました"},
    {ENXIO, u"デバイスまたはアドレスがありません"},
    {EBADF, u"ファイル記述子が正しくありません"},
    {EAGAIN, u"今は使えません。後でもう一度試してください"},
    {ENOMEM, u"メモリが足りません"},
    {EACCES, u"アクセスが拒否されました"},
    {EBUSY, u"デバイスまたはリソースが使用中です"},
    {EEXIST, u"ファイルが既にあります"},
    {EXDEV, u"別のファイルシステムにはつなげません"},
    {ENODEV, u"そのようなデバイスはありません"},
    {ENOTDIR, u"フォルダーではありません"},
    {EISDIR, u"フォルダーです"},
    {EINVAL, u"引数が正しくありません"},
    {ENFILE, u"システム全体で開いているファイルが多すぎます"},
    {EMFILE, u"開いているファイルが多すぎます"},
    {ETXTBSY, u"実行中のプログラムのファイルです"},
    {EFBIG, u"ファイルが大きすぎます"},
    {ENOSPC, u"ディスクの空き容量が足りません"},
    {ESPIPE, u"シークできません"},
    {EROFS, u"読み取り専用のファイルシステムです"},
    {EMLINK, u"リンクが多すぎます"},
    {ENAMETOOLONG, u"ファイル名が長すぎます"},
    {ENOSYS, u"この機能は実装されていません"},
    {ENOTEMPTY, u"フォルダーが空ではありません"},
    {ELOOP, u"シンボリックリンクの階層が多すぎます"},
    {ENODATA, u"データがありません"},
    {EOVERFLOW, u"値が大きすぎて扱えません"},
    {EOPNOTSUPP, u"この操作はサポートされていません"},
    {ENOTCONN, u"接続されていません"},
    {ETIMEDOUT, u"接続がタイムアウトしました"},
    {ESTALE, u"ファイルハンドルが古くなっています"},
    {EDQUOT, u"ディスク使用量の制限を超えました"},
    {ENOMEDIUM, u"媒体が入っていません"},
    {EREMOTEIO, u"リモートの入出力エラーが起きました"},
};
// The settings file, %1 its path.
inline const QString SettingsWriteError = QStringLiteral("%1 に書き込めません");

// A failure at start-up: title, kind, where, message; and where the main window failed.
inline const QString StartupFailureReport = QStringLiteral("%1\n種類: %2\n場所: %3\n%4");
inline const QString MainWindowCreation = QStringLiteral("メインウィンドウの作成");

}
