// jxtally-sendkey TEXT: hands the running window of this user a key text ("112_0": key code,
// "_", shift state), as one copy-data message. Prints nothing when the window took it.
//
// Exit status: 0 delivered, 1 no window is running, 2 wrong use or text too long,
// 3 the window refused the text, did not answer, or the socket could not be used.
#include "app/keyrelay.h"
#include "common/cp932.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

void fail(const QString& text) {
  std::fputs(qPrintable(QStringLiteral("jxtally-sendkey: ") + text + u'\n'), stderr);
}

void out(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

const QString kUsage = QStringLiteral("使い方: jxtally-sendkey テキスト（例: jxtally-sendkey 112_0）");

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // As the main program answers them: on standard output, exit status 0.
  if (args == QStringList{QStringLiteral("--help")} || args == QStringList{QStringLiteral("-h")}) {
    out(kUsage + QStringLiteral("\n"
                                "  起動しているペルノアのウィンドウに、キーのテキスト（キーコード「_」シフト状態）を渡します。\n"
                                "  jxtally-sendkey --help     この説明\n"
                                "  jxtally-sendkey --version  版数\n"
                                "\n"
                                "終了コード: 0 渡しました、1 ウィンドウが起動していません、2 使い方の誤り、3 渡せませんでした\n"));
    return 0;
  }
  if (args == QStringList{QStringLiteral("--version")}) {
    out(QStringLiteral("ペルノア (jxtally-sendkey) %1.%2.%3\n").arg(JX_VERSION_MAJOR).arg(JX_VERSION_MINOR).arg(JX_VERSION_PATCH));
    return 0;
  }
  if (args.size() != 1) {
    fail(kUsage);
    return 2;
  }
  const QString path = jx::keyRelaySocketPath();
  const jx::KeySendResult r = jx::sendKeyBlock(path, jx::encodeCp932(args.first()));
  const QString detail = r.detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(r.detail);
  switch (r.status) {
    case jx::KeySendResult::Delivered:
      return 0;
    case jx::KeySendResult::NoWindow:
      fail(QStringLiteral("ペルノアのウィンドウが起動していません"));
      return 1;
    case jx::KeySendResult::TooLong:
      fail(QStringLiteral("テキストが長すぎます（%1 バイトまで）").arg(jx::kKeyRelayMaxBlock));
      return 2;
    case jx::KeySendResult::AccessDenied:
      fail(QStringLiteral("ウィンドウの受付口 %1 を使う権限がありません").arg(path) + detail);
      return 3;
    case jx::KeySendResult::Refused:
      fail(QStringLiteral("ウィンドウがテキストを受け取りませんでした") + detail);
      return 3;
    case jx::KeySendResult::NoAnswer:
      fail(QStringLiteral("ウィンドウが応答しません") + detail);
      return 3;
    case jx::KeySendResult::Failed:
      break;
  }
  fail(QStringLiteral("送信できませんでした") + detail);
  return 3;
}
