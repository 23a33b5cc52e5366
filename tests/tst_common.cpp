#include <QtTest>

#include "common/boxtext.h"
#include "common/cp932.h"
#include "common/japanesereason.h"
#include "common/numtext.h"
#include "common/textitems.h"

#include <cmath>
#include <limits>

using namespace jx;

class TestCommon : public QObject {
  Q_OBJECT
 private slots:
  void valOf_data();
  void valOf();
  void rounding_data();
  void rounding();
  void writtenText_data();
  void writtenText();
  void items_data();
  void items();
  void cp932RoundTrip();
  void cp932Replacement();
  void crLines_data();
  void crLines();
  void writeWholeOrNothing();
  void boxText_data();
  void boxText();
  void longBoxText();
  void reasons_data();
  void reasons();
};

void TestCommon::boxText_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("text");    // what a text box keeps
  QTest::addColumn<QString>("number");  // what a number box keeps
  QTest::newRow("CR") << "No.\r" << "No." << "No.";
  QTest::newRow("CR LF inside") << "a\r\nb" << "ab" << "ab";
  QTest::newRow("tab, DEL, escape") << "1\t2\x7f" "3\x1b" << "123" << "123";
  QTest::newRow("C1 control, line separator") << QString("x") + QChar(0x85) + QChar(0x2028) + "y" << "xy" << "xy";
  QTest::newRow("full-width digits") << "５０" << "５０" << "50";
  QTest::newRow("signs and point") << "－１２．５" << "－１２．５" << "-12.5";
  QTest::newRow("minus sign, plus") << "−３＋" << "−３＋" << "-3+";
  QTest::newRow("full-width blank") << "１　２" << "１　２" << "1 2";
  QTest::newRow("kana and letters stay") << "ｱＡa" << "ｱＡa" << "ｱＡa";
  QTest::newRow("blank stays") << "No. " << "No. " << "No. ";
}

void TestCommon::boxText() {
  QFETCH(QString, in);
  QFETCH(QString, text);
  QFETCH(QString, number);
  QCOMPARE(jx::boxText(in, BoxKind::Text), text);
  QCOMPARE(jx::boxText(in, BoxKind::Number), number);
  QCOMPARE(singleLineText(in), text);
  // The validator gives the same and keeps the cursor after the same kept character.
  for (BoxKind kind : {BoxKind::Text, BoxKind::Number}) {
    BoxTextValidator v(kind);
    QString s = in;
    int pos = int(in.size());
    QCOMPARE(v.validate(s, pos), QValidator::Acceptable);
    QCOMPARE(s, kind == BoxKind::Text ? text : number);
    QCOMPARE(pos, int(s.size()));
  }
}

void TestCommon::longBoxText() {
  BoxTextValidator v(BoxKind::Text);
  QString s(40000, u'N');
  s.insert(20000, u'\n');
  int pos = 20001;
  QCOMPARE(v.validate(s, pos), QValidator::Acceptable);
  QCOMPARE(s, QString(40000, u'N'));
  QCOMPARE(pos, 20000);
}

void TestCommon::reasons_data() {
  QTest::addColumn<int>("err");
  QTest::addColumn<QString>("reason");
  QTest::newRow("no permission") << EACCES << "アクセスする権限がありません";
  QTest::newRow("not permitted") << EPERM << "アクセスする権限がありません";
  QTest::newRow("read-only") << EROFS << "読み取り専用の場所です";
  QTest::newRow("disk full") << ENOSPC << "ディスクの空きが足りません";
  QTest::newRow("file too large") << EFBIG << "ファイルが大きすぎます";
  QTest::newRow("name too long") << ENAMETOOLONG << "名前が長すぎます";
  QTest::newRow("not found") << ENOENT << "ファイルまたはフォルダがありません";
  QTest::newRow("is a folder") << EISDIR << "ファイルではなくフォルダです";
  QTest::newRow("not a folder") << ENOTDIR << "フォルダではありません";
  QTest::newRow("input/output") << EIO << "読み書き中に装置のエラーが起きました";
  QTest::newRow("no table entry") << EDOM << "システムのエラーです（番号 33）";
}

void TestCommon::reasons() {
  QFETCH(int, err);
  QFETCH(QString, reason);
  QCOMPARE(japaneseReason(err), reason);
  QCOMPARE(japaneseReason(QFileDevice::WriteError, err), reason);
  // No entry in the table is the system's English.
  for (int e = 0; e < 134; ++e) {
    const QString r = japaneseReason(e);
    QVERIFY2(!r.contains(QRegularExpression("[A-Za-z]")), qPrintable(r));
    if (e) QVERIFY2(r != qt_error_string(e), qPrintable(r));
  }
  for (auto fe : {QFileDevice::ReadError, QFileDevice::WriteError, QFileDevice::OpenError, QFileDevice::ResourceError,
                  QFileDevice::PermissionsError, QFileDevice::UnspecifiedError})
    QVERIFY(!japaneseReason(fe).contains(QRegularExpression("[A-Za-z]")));
}

void TestCommon::valOf_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("value");
  QTest::newRow("plain") << "12" << 12.0;
  QTest::newRow("fraction") << "12.5" << 12.5;
  QTest::newRow("blanks, tabs and line feeds anywhere") << " 1 2\t3\n4" << 1234.0;
  QTest::newRow("sign") << "-3.25" << -3.25;
  QTest::newRow("plus sign") << "+7" << 7.0;
  QTest::newRow("leading point") << ".5" << 0.5;
  QTest::newRow("exponent E") << "3e9" << 3e9;
  QTest::newRow("exponent D") << "1.5D2" << 150.0;
  QTest::newRow("negative exponent") << "25e-1" << 2.5;
  QTest::newRow("exponent without digits ends the number") << "7e" << 7.0;
  QTest::newRow("stops at letters") << "12abc" << 12.0;
  QTest::newRow("second point ends it") << "1.2.3" << 1.2;
  QTest::newRow("letters") << "x" << 0.0;
  QTest::newRow("empty") << "" << 0.0;
  QTest::newRow("lone minus") << "-" << 0.0;
  QTest::newRow("comma is no point") << "1,5" << 1.0;
  QTest::newRow("hex FFFF is -1") << "&HFFFF" << -1.0;
  QTest::newRow("hex FF") << "&HFF" << 255.0;
  QTest::newRow("hex lower case") << "&hff" << 255.0;
  QTest::newRow("hex 8000") << "&H8000" << -32768.0;
  QTest::newRow("hex five digits is 32-bit") << "&H10000" << 65536.0;
  QTest::newRow("hex eight digits") << "&HFFFFFFFF" << -1.0;
  QTest::newRow("octal") << "&O17" << 15.0;
  QTest::newRow("octal 177777") << "&O177777" << -1.0;
  QTest::newRow("ampersand alone") << "&" << 0.0;
  QTest::newRow("hex without digits") << "&H" << 0.0;
  QTest::newRow("full-width digits are no number") << "１２" << 0.0;
  QTest::newRow("underscore ends it") << "65_1" << 65.0;
}

void TestCommon::valOf() {
  QFETCH(QString, text);
  QFETCH(double, value);
  QCOMPARE(jx::valOf(text), value);
}

void TestCommon::rounding_data() {
  QTest::addColumn<double>("value");
  QTest::addColumn<double>("rounded");
  QTest::addColumn<bool>("fits16");
  QTest::addColumn<bool>("fits32");
  QTest::newRow("2.5 to even") << 2.5 << 2.0 << true << true;
  QTest::newRow("3.5 to even") << 3.5 << 4.0 << true << true;
  QTest::newRow("12.5") << 12.5 << 12.0 << true << true;
  QTest::newRow("13.5") << 13.5 << 14.0 << true << true;
  QTest::newRow("-2.5") << -2.5 << -2.0 << true << true;
  QTest::newRow("2.4999") << 2.4999 << 2.0 << true << true;
  QTest::newRow("16-bit top") << 32767.4 << 32767.0 << true << true;
  QTest::newRow("32767.5 rounds out of 16 bits") << 32767.5 << 32768.0 << false << true;
  QTest::newRow("16-bit bottom") << -32768.5 << -32768.0 << true << true;
  QTest::newRow("32-bit top") << 2147483647.0 << 2147483647.0 << false << true;
  QTest::newRow("beyond 32 bits") << 3e9 << 3e9 << false << false;
}

void TestCommon::rounding() {
  QFETCH(double, value);
  QFETCH(double, rounded);
  QFETCH(bool, fits16);
  QFETCH(bool, fits32);
  QCOMPARE(roundHalfEven(value), rounded);
  QCOMPARE(toInt16(value).has_value(), fits16);
  QCOMPARE(toInt32(value).has_value(), fits32);
  if (fits16) QCOMPARE(double(*toInt16(value)), rounded);
  if (fits32) QCOMPARE(double(*toInt32(value)), rounded);
  // Out of range never wraps: clamping keeps the sign.
  QCOMPARE(clampInt16(value) < 0, rounded < 0);
  QCOMPARE(clampInt32(value) < 0, rounded < 0);
}

void TestCommon::writtenText_data() {
  QTest::addColumn<QString>("written");
  QTest::addColumn<QString>("expected");
  QTest::newRow("whole double") << jx::numberText(210.0) << "210";
  QTest::newRow("fraction double") << jx::numberText(60.4) << "60.4";
  QTest::newRow("negative") << jx::numberText(-12.25) << "-12.25";
  QTest::newRow("zero") << jx::numberText(0.0) << "0";
  QTest::newRow("negative zero") << jx::numberText(-0.0) << "0";
  QTest::newRow("below one") << jx::numberText(0.5) << "0.5";
  QTest::newRow("double noise is rounded away") << jx::numberText(0.1 + 0.2) << "0.3";
  QTest::newRow("large is plain decimal") << jx::numberText(3e20) << "300000000000000000000";
  QTest::newRow("small is plain decimal") << jx::numberText(1.5e-7) << "0.00000015";
  const float w = 105.0f, lw = 18.65f;
  QTest::newRow("single precision shortest") << jx::numberText(2 * w - 2 * lw) << "172.7";
  QTest::newRow("float whole") << jx::numberText(97.0f) << "97";
  QTest::newRow("float negative") << jx::numberText(-5.5f) << "-5.5";
  // A single-precision value is written with its seven significant digits: no binary noise
  // such as 133.79999, which the 5-character boxes would cut to 133.7.
  const float a4Inner = float(105 - 2 * 25.4 / 96);
  QTest::newRow("float pull-back") << jx::numberText(2 * a4Inner - 2 * float(142 * 25.4 / 96)) << "133.8";
  QTest::newRow("float pull-back negative") << jx::numberText(2 * a4Inner - 2 * float(718 * 25.4 / 96)) << "-171";
  QTest::newRow("float drop") << jx::numberText((float(26 * 25.4 / 96) - float(30 * 0.0176389)) * 2.0f) << "12.7";
  QTest::newRow("float third") << jx::numberText(1.0f / 3.0f) << "0.3333333";
  QTest::newRow("float large is plain decimal") << jx::numberText(3e20f) << "300000000000000000000";
  QTest::newRow("float small") << jx::numberText(1.5e-7f) << "0.00000015";
  QTest::newRow("one decimal") << oneDecimalText(58.16) << "58.2";
  QTest::newRow("one decimal whole") << oneDecimalText(3.0) << "3.0";
  QTest::newRow("one decimal below one") << oneDecimalText(0.04) << "0.0";
}

void TestCommon::writtenText() {
  QFETCH(QString, written);
  QFETCH(QString, expected);
  QCOMPARE(written, expected);
}

void TestCommon::items_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("two lines") << "E:\\Work\\\r\nsecond\r\n" << QStringList{"E:\\Work\\", "second"};
  QTest::newRow("comma ends an item") << "E:\\A,B\\\r\n" << QStringList{"E:\\A", "B\\"};
  QTest::newRow("quotes keep commas") << "\"E:\\A,B\\\"\r\nnext" << QStringList{"E:\\A,B\\", "next"};
  QTest::newRow("blanks before skipped, after dropped") << "   /srv/x  ,y" << QStringList{"/srv/x", "y"};
  QTest::newRow("empty second item after comma") << "Office,\r\n" << QStringList{"Office", ""};
  QTest::newRow("unclosed quote runs to the line end") << "\"abc\r\ndef" << QStringList{"abc", "def"};
  QTest::newRow("text after closing quote is skipped") << "\"a\"xyz,b" << QStringList{"a", "b"};
  QTest::newRow("LF ends a line too") << "one\ntwo" << QStringList{"one", "two"};
  QTest::newRow("empty text") << "" << QStringList{};
}

void TestCommon::items() {
  QFETCH(QString, text);
  QFETCH(QStringList, items);
  QCOMPARE(readItems(text, 2), items);
}

void TestCommon::cp932RoundTrip() {
  const QString text = QStringLiteral("No.ペルノア＿テスト\\～①ｶﾞ");
  const QByteArray bytes = encodeCp932(text);
  // 0x5C stays a backslash in CP932 (it is no yen sign there).
  QVERIFY(bytes.contains('\\'));
  QCOMPARE(bytes.left(3), QByteArray("No."));
  QCOMPARE(bytes.mid(3, 2), QByteArray("\x83\x79"));  // ペ
  QCOMPARE(decodeCp932(bytes), text);
}

void TestCommon::cp932Replacement() {
  // A character CP932 cannot hold is written as "?"; bad bytes read as "?" without stopping.
  QCOMPARE(encodeCp932(QStringLiteral("a€b😀c")), QByteArray("a?b?c"));
  QCOMPARE(decodeCp932(QByteArray("a\x81", 2)), QStringLiteral("a?"));
  QCOMPARE(decodeCp932(QByteArray("\xA0x\xFFy", 4)), QStringLiteral("?x?y"));
  QCOMPARE(decodeCp932(QByteArray("\x82\xA0", 2)), QStringLiteral("あ"));
}

void TestCommon::crLines_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
  QTest::newRow("CR alone ends a line") << "a\rb" << QStringList{"a", "b"};
  QTest::newRow("LF alone does not") << "a\nb\n" << QStringList{"a\nb\n"};
  QTest::newRow("empty lines") << "\r\n\r\nx" << QStringList{"", "", "x"};
  QTest::newRow("CR CR LF") << "a\r\r\n" << QStringList{"a", ""};
  QTest::newRow("nothing") << "" << QStringList{};
}

void TestCommon::crLines() {
  QFETCH(QString, text);
  QFETCH(QStringList, lines);
  QCOMPARE(splitCrLines(text), lines);
}

void TestCommon::writeWholeOrNothing() {
  QTemporaryDir dir;
  const QString path = dir.filePath("file");
  QVERIFY(writeCp932Lines(path, {"一", "", "x"}));
  QFile f(path);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), QByteArray("\x88\xEA\r\n\r\nx\r\n"));
  f.close();
  // A folder in the way of the file: the write fails, says why, and nothing else changes.
  QVERIFY(QDir(dir.path()).mkdir("taken"));
  QString why;
  QVERIFY(!writeCp932Lines(dir.filePath("taken"), {"x"}, &why));
  QVERIFY(!why.isEmpty());
  QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
  QVERIFY(!writeCp932Lines(dir.filePath("missing/file"), {"x"}, &why));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
}

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
