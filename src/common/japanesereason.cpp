/*
 * Turns failure codes into fixed Japanese phrases. The errno overload holds the main table; the
 * QFileDevice overload hands any nonzero errno to it, otherwise chooses by the kind of error, and
 * comes back to it for the text that says the reason is unknown.
 */
#include "common/japanesereason.h"

#include <cerrno>

namespace jx {

QString japaneseReason(int e) {
  switch (e) {
    // Zero means that no error number was recorded, so the text says the cause is not known and
    // does not report success.
    case 0: return QStringLiteral("原因がわかりません");
    case EACCES:
    case EPERM: return QStringLiteral("アクセスする権限がありません");
    case EROFS: return QStringLiteral("読み取り専用の場所です");
    case ENOSPC: return QStringLiteral("ディスクの空きが足りません");
#ifdef EDQUOT
    // The guard keeps this building on systems that do not define EDQUOT.
    case EDQUOT: return QStringLiteral("ディスクの使用量の上限を超えます");
#endif
    case EFBIG: return QStringLiteral("ファイルが大きすぎます");
    case ENAMETOOLONG: return QStringLiteral("名前が長すぎます");
    case ENOENT: return QStringLiteral("ファイルまたはフォルダがありません");
    case ENOTDIR: return QStringLiteral("フォルダではありません");
    case EISDIR: return QStringLiteral("ファイルではなくフォルダです");
    case EEXIST: return QStringLiteral("同じ名前のものが既にあります");
    case ELOOP: return QStringLiteral("リンクをたどれません");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("ほかのプログラムが使用中です");
    case EIO: return QStringLiteral("読み書き中に装置のエラーが起きました");
    case EMFILE:
    case ENFILE: return QStringLiteral("開いているファイルが多すぎます");
    case ENOMEM: return QStringLiteral("メモリが足りません");
    case EINVAL: return QStringLiteral("この名前または操作は使えません");
    case ENXIO:
    case ENODEV: return QStringLiteral("装置がありません");
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so it is covered here and a case of its
    // own would be a duplicate label.
    case EAGAIN: return QStringLiteral("しばらく使えません。もう一度お試しください");
    case EINTR: return QStringLiteral("途中で中断されました");
    case ETIMEDOUT: return QStringLiteral("時間内に応答がありません");
    case EXDEV: return QStringLiteral("別のドライブへは移せません");
    case ENOTEMPTY: return QStringLiteral("フォルダが空ではありません");
    // Any other value, negative ones included, lands here; its number is kept because nothing else
    // would tell such errors apart.
    default: return QStringLiteral("システムのエラーです（番号 %1）").arg(e);
  }
}

// errno comes first because it is more exact: WriteError with ENOSPC says that the disk is full,
// not merely that writing failed. The caller has to save errno right after the failure, since
// later calls may overwrite it.
QString japaneseReason(QFileDevice::FileError error, int errnoValue) {
  if (errnoValue != 0) return japaneseReason(errnoValue);
  switch (error) {
    case QFileDevice::NoError: return japaneseReason(0);
    case QFileDevice::ReadError: return QStringLiteral("読み込めません");
    case QFileDevice::WriteError: return QStringLiteral("書き込めません");
    case QFileDevice::FatalError: return QStringLiteral("回復できないエラーが起きました");
    case QFileDevice::ResourceError: return QStringLiteral("システムの資源（ディスクやメモリ）が足りません");
    case QFileDevice::OpenError: return QStringLiteral("開けません");
    case QFileDevice::AbortError: return QStringLiteral("中止されました");
    case QFileDevice::TimeOutError: return QStringLiteral("時間内に終わりませんでした");
    case QFileDevice::RemoveError: return QStringLiteral("削除できません");
    case QFileDevice::RenameError: return QStringLiteral("名前を変えられません");
    case QFileDevice::PositionError: return QStringLiteral("ファイルの位置を移せません");
    case QFileDevice::ResizeError: return QStringLiteral("ファイルの大きさを変えられません");
    case QFileDevice::PermissionsError: return QStringLiteral("アクセスする権限がありません");
    case QFileDevice::CopyError: return QStringLiteral("コピーできません");
    // Leaves the switch for the unknown-reason text below. With no default label, compilers can
    // warn when an enumerator has no case.
    case QFileDevice::UnspecifiedError: break;
  }
  return japaneseReason(0);
}

}  // namespace jx
