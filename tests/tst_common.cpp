/*
 * Checks the text, number and file helpers of jx against fixed expected results, without a window.
 * Where a helper maps one input to one result, a table of rows feeds a short test that fetches the
 * row and compares; the file tests instead build real files, links and special nodes in a
 * temporary folder and look at the folder again afterwards. No state passes from one test to
 * another, so they can run alone or in another order. The rows fix rules other code can lean on:
 * numbers read from loose text, ties rounded to even, CP932 bytes with CR LF line ends, and saves
 * that leave either the whole new file or the old state.
 */
#include <QtTest>

#include "common/boxtext.h"
#include "common/cp932.h"
#include "common/japanesereason.h"
#include "common/numtext.h"
#include "common/ownfile.h"
#include "common/textitems.h"

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace jx;

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row, so a table and its test must keep matching names. A failed check returns from the slot at
// once, which is why cleanup that must happen cannot simply follow a QVERIFY.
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
  void ownFileRefusesWhatIsNotAPlainFile_data();
  void ownFileRefusesWhatIsNotAPlainFile();
  void ownFileReplacesOnlyItsName();
  void staleTempFilesOnlyOurs();
};

void TestCommon::boxText_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("text");    // what a text box keeps
  QTest::addColumn<QString>("number");  // what a number box keeps
  QTest::newRow("CR") << "No.\r" << "No." << "No.";
  QTest::newRow("CR LF inside") << "a\r\nb" << "ab" << "ab";
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows;
  // unsplit, the 3 would become part of the escape.
  QTest::newRow("tab, DEL, escape") << "1\t2\x7f" "3\x1b" << "123" << "123";
  QTest::newRow("C1 control, line separator") << QString("x") + QChar(0x85) + QChar(0x2028) + "y" << "xy" << "xy";
  QTest::newRow("full-width digits") << "５０" << "５０" << "50";
  QTest::newRow("signs and point") << "－１２．５" << "－１２．５" << "-12.5";
  // The minus here is U+2212, the one in the row above is the full-width U+FF0D; a number box
  // turns both into the ASCII hyphen. The plus behind the digit stays, so the box only converts
  // characters and does not judge whether the result is a number.
  QTest::newRow("minus sign, plus") << "−３＋" << "−３＋" << "-3+";
  QTest::newRow("full-width blank") << "１　２" << "１　２" << "1 2";
  // Only digits, signs, the point and the blank are narrowed. A full-width letter stays as typed
  // even in a number box.
  QTest::newRow("kana and letters stay") << "ｱＡa" << "ｱＡa" << "ｱＡa";
  QTest::newRow("blank stays") << "No. " << "No. " << "No. ";
}

void TestCommon::boxText() {
  QFETCH(QString, in);
  QFETCH(QString, text);
  QFETCH(QString, number);
  // The jx:: is needed: inside the class the bare name finds the test slot boxText, which hides
  // the function.
  QCOMPARE(jx::boxText(in, BoxKind::Text), text);
  QCOMPARE(jx::boxText(in, BoxKind::Number), number);
  QCOMPARE(singleLineText(in), text);
  // The validator gives the same and keeps the cursor after the same kept character.
  for (BoxKind kind : {BoxKind::Text, BoxKind::Number}) {
    BoxTextValidator v(kind);
    QString s = in;
    // The cursor starts behind the last character, so after unwanted characters are taken out it
    // must again stand at the end of what is left, not past it.
    int pos = int(in.size());
    // The validator mends the text in place and accepts it, rather than refusing it; pasted text
    // with a line end is kept without that line end.
    QCOMPARE(v.validate(s, pos), QValidator::Acceptable);
    QCOMPARE(s, kind == BoxKind::Text ? text : number);
    QCOMPARE(pos, int(s.size()));
  }
}

// A long text with one line feed in the middle. The cursor stands at 20001, just behind the line
// feed at index 20000; removing that one character must move it to 20000, while the 40000 letters
// all stay.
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
  // EDOM stands for the numbers without a sentence of their own: the fallback gives the number, 33
  // on Linux, instead of the system's wording.
  QTest::newRow("no table entry") << EDOM << "システムのエラーです（番号 33）";
}

void TestCommon::reasons() {
  QFETCH(int, err);
  QFETCH(QString, reason);
  QCOMPARE(japaneseReason(err), reason);
  // With an errno at hand it decides the sentence; the general WriteError must not replace the
  // more exact reason.
  QCOMPARE(japaneseReason(QFileDevice::WriteError, err), reason);
  // No entry in the table is the system's English.
  for (int e = 0; e < 134; ++e) {
    const QString r = japaneseReason(e);
    QVERIFY2(!r.contains(QRegularExpression("[A-Za-z]")), qPrintable(r));
    if (e) QVERIFY2(r != qt_error_string(e), qPrintable(r));
  }
  // Without an errno only Qt's own error kind is left to choose the sentence, and that one must be
  // free of Latin letters too.
  for (auto fe : {QFileDevice::ReadError, QFileDevice::WriteError, QFileDevice::OpenError, QFileDevice::ResourceError,
                  QFileDevice::PermissionsError, QFileDevice::UnspecifiedError})
    QVERIFY(!japaneseReason(fe).contains(QRegularExpression("[A-Za-z]")));
}

void TestCommon::valOf_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<double>("value");
  QTest::newRow("plain") << "12" << 12.0;
  QTest::newRow("fraction") << "12.5" << 12.5;
  // Blanks, tabs and line feeds are skipped inside the number as well as before it, so 1, 2, 3 and
  // 4 join to 1234.
  QTest::newRow("blanks, tabs and line feeds anywhere") << " 1 2\t3\n4" << 1234.0;
  QTest::newRow("sign") << "-3.25" << -3.25;
  QTest::newRow("plus sign") << "+7" << 7.0;
  QTest::newRow("leading point") << ".5" << 0.5;
  QTest::newRow("exponent E") << "3e9" << 3e9;
  QTest::newRow("exponent D") << "1.5D2" << 150.0;
  QTest::newRow("negative exponent") << "25e-1" << 2.5;
  // An e with no digits after it is not part of the number, so the 7 read so far stands instead of
  // the whole text failing.
  QTest::newRow("exponent without digits ends the number") << "7e" << 7.0;
  QTest::newRow("stops at letters") << "12abc" << 12.0;
  QTest::newRow("second point ends it") << "1.2.3" << 1.2;
  QTest::newRow("letters") << "x" << 0.0;
  QTest::newRow("empty") << "" << 0.0;
  QTest::newRow("lone minus") << "-" << 0.0;
  QTest::newRow("comma is no point") << "1,5" << 1.0;
  // Four hex digits are read as a signed 16-bit value: FFFF is 65535, less 65536 gives -1. In the
  // same way 8000 is 32768 and comes out as -32768.
  QTest::newRow("hex FFFF is -1") << "&HFFFF" << -1.0;
  QTest::newRow("hex FF") << "&HFF" << 255.0;
  QTest::newRow("hex lower case") << "&hff" << 255.0;
  QTest::newRow("hex 8000") << "&H8000" << -32768.0;
  // One digit more and the value is read as 32 bits, so 10000 is 65536 and does not wrap to 0. The
  // sign then comes from the 32nd bit, as the eight-digit row shows.
  QTest::newRow("hex five digits is 32-bit") << "&H10000" << 65536.0;
  QTest::newRow("hex eight digits") << "&HFFFFFFFF" << -1.0;
  QTest::newRow("octal") << "&O17" << 15.0;
  // Octal 177777 is 65535, the same 16 bits as hex FFFF, and gets the same sign.
  QTest::newRow("octal 177777") << "&O177777" << -1.0;
  QTest::newRow("ampersand alone") << "&" << 0.0;
  QTest::newRow("hex without digits") << "&H" << 0.0;
  // Full-width digits give 0 here. They become readable only after a number box has narrowed them.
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
  // The range is judged after rounding. 32767.5 lies halfway between 32767 and 32768, the even one
  // is 32768, and that no longer fits 16 bits.
  QTest::newRow("32767.5 rounds out of 16 bits") << 32767.5 << 32768.0 << false << true;
  // The mirror case fits: -32768.5 lies halfway between -32769 and -32768 and goes to the even
  // -32768, the lowest 16-bit value.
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
  // The optional is read only where a value is expected, since reading an empty one is undefined.
  if (fits16) QCOMPARE(double(*toInt16(value)), rounded);
  if (fits32) QCOMPARE(double(*toInt32(value)), rounded);
  // Out of range never wraps: clamping keeps the sign.
  QCOMPARE(clampInt16(value) < 0, rounded < 0);
  // For 3e9 a wrapped 32-bit result would be -1294967296; the sign check catches that without
  // fixing the exact limit.
  QCOMPARE(clampInt32(value) < 0, rounded < 0);
}

// The texts are made while the table is filled, because the type of the argument picks the double
// or the float form of numberText. A column of doubles would lose that difference.
void TestCommon::writtenText_data() {
  QTest::addColumn<QString>("written");
  QTest::addColumn<QString>("expected");
  QTest::newRow("whole double") << jx::numberText(210.0) << "210";
  QTest::newRow("fraction double") << jx::numberText(60.4) << "60.4";
  QTest::newRow("negative") << jx::numberText(-12.25) << "-12.25";
  QTest::newRow("zero") << jx::numberText(0.0) << "0";
  // Minus zero compares equal to zero but carries a sign bit, which must not show up as "-0".
  QTest::newRow("negative zero") << jx::numberText(-0.0) << "0";
  QTest::newRow("below one") << jx::numberText(0.5) << "0.5";
  // The sum is 0.30000000000000004 as a double, so the text has to be cut to fewer digits than the
  // type can hold.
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
  // In millimetres: 104.470833 twice is 208.941667, 37.570833 twice is 75.141667, and the
  // difference is 133.8. Each step is rounded to single precision, so the last bits are noise that
  // seven digits hide.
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
  // The items of a line end at a comma or at the line end; quotes keep a comma inside an item and
  // are themselves dropped.
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("two lines") << "E:\\Work\\\r\nsecond\r\n" << QStringList{"E:\\Work\\", "second"};
  QTest::newRow("comma ends an item") << "E:\\A,B\\\r\n" << QStringList{"E:\\A", "B\\"};
  QTest::newRow("quotes keep commas") << "\"E:\\A,B\\\"\r\nnext" << QStringList{"E:\\A,B\\", "next"};
  QTest::newRow("blanks before skipped, after dropped") << "   /srv/x  ,y" << QStringList{"/srv/x", "y"};
  // A comma announces another item, so the line end right after it gives an empty one instead of
  // moving on to the next line.
  QTest::newRow("empty second item after comma") << "Office,\r\n" << QStringList{"Office", ""};
  // A missing closing quote costs no more than its own line; the next line is read normally.
  QTest::newRow("unclosed quote runs to the line end") << "\"abc\r\ndef" << QStringList{"abc", "def"};
  QTest::newRow("text after closing quote is skipped") << "\"a\"xyz,b" << QStringList{"a", "b"};
  QTest::newRow("LF ends a line too") << "one\ntwo" << QStringList{"one", "two"};
  QTest::newRow("empty text") << "" << QStringList{};
  // A printer settings file the fuzzer wrote for a printer named U+0001 and a tab.
  QTest::newRow("tab after an item dropped") << "\x01\t\r\n000 Auto-1\r\n" << QStringList{"\x01", "000 Auto-1"};
}

void TestCommon::items() {
  QFETCH(QString, text);
  QFETCH(QStringList, items);
  // An empty text gives an empty list although two items are asked for, so a caller must look at
  // the size before it uses an index.
  QCOMPARE(readItems(text, 2), items);
}

void TestCommon::cp932RoundTrip() {
  const QString text = QStringLiteral("No.ペルノア＿テスト\\～①ｶﾞ");
  const QByteArray bytes = encodeCp932(text);
  // 0x5C stays a backslash in CP932 (it is no yen sign there).
  QVERIFY(bytes.contains('\\'));
  QCOMPARE(bytes.left(3), QByteArray("No."));
  // The first three characters take one byte each, so the first two-byte character starts at
  // offset 3. Its second byte, 0x79, is also the ASCII y, which is why CP932 bytes cannot be
  // searched like plain ASCII.
  QCOMPARE(bytes.mid(3, 2), QByteArray("\x83\x79"));  // ペ
  // Half-width kana and its separate voiced mark must come back as two characters, not joined or
  // widened.
  QCOMPARE(decodeCp932(bytes), text);
}

// The emoji is two UTF-16 units in a QString but must give a single question mark, so the encoder
// has to work by whole characters.
void TestCommon::cp932Replacement() {
  // A character CP932 cannot hold is written as "?"; bad bytes read as "?" without stopping.
  QCOMPARE(encodeCp932(QStringLiteral("a€b😀c")), QByteArray("a?b?c"));
  // 0x81 opens a two-byte character and the data ends there; the lone lead byte becomes one
  // question mark.
  QCOMPARE(decodeCp932(QByteArray("a\x81", 2)), QStringLiteral("a?"));
  QCOMPARE(decodeCp932(QByteArray("\xA0x\xFFy", 4)), QStringLiteral("?x?y"));
  QCOMPARE(decodeCp932(QByteArray("\x82\xA0", 2)), QStringLiteral("あ"));
}

void TestCommon::crLines_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("lines");
  // A line end closes a line and does not open another, so no empty line follows the last CR LF.
  QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
  QTest::newRow("CR alone ends a line") << "a\rb" << QStringList{"a", "b"};
  // LF counts only directly after a CR. Alone it stays in the text, unlike in readItems, where it
  // ends a line.
  QTest::newRow("LF alone does not") << "a\nb\n" << QStringList{"a\nb\n"};
  QTest::newRow("empty lines") << "\r\n\r\nx" << QStringList{"", "", "x"};
  // The first CR ends "a"; the second belongs with the LF and ends an empty line, giving two lines
  // rather than three.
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
  // Each line, the empty and the last one included, is followed by CR LF; 0x88 0xEA is the kanji
  // in CP932.
  QCOMPARE(f.readAll(), QByteArray("\x88\xEA\r\n\r\nx\r\n"));
  f.close();
  // A folder in the way of the file: the write fails, says why, and nothing else changes.
  QVERIFY(QDir(dir.path()).mkdir("taken"));
  QString why;
  QVERIFY(!writeCp932Lines(dir.filePath("taken"), {"x"}, &why));
  QVERIFY(!why.isEmpty());
  QVERIFY(QFileInfo(dir.filePath("taken")).isDir());
  QVERIFY(!writeCp932Lines(dir.filePath("missing/file"), {"x"}, &why));
  // Hidden names are listed too, so a temporary file left by either failed write would show here.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
}

namespace {

// A file that cannot be opened gives a marker text, so that it is not mistaken for an empty file.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool putBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What lstat, readlink and the contents say of a path: equal before and after means untouched.
QByteArray describe(const QString& path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  // lstat looks at the name itself and does not follow a link, so a link to nothing is still
  // described as a link.
  if (::lstat(native.constData(), &st) != 0) return "<nothing>";
  // The inode number reveals a file replaced by another with equal contents; the mode, in octal,
  // includes the file type, and the device number tells device nodes apart.
  QByteArray out = QByteArray::number(uint(st.st_mode), 8) + " " + QByteArray::number(qulonglong(st.st_ino)) +
                   " " + QByteArray::number(qulonglong(st.st_rdev)) + " " + QByteArray::number(qlonglong(st.st_size));
  if (S_ISLNK(st.st_mode)) out += " -> " + QFile::encodeName(QFile::symLinkTarget(path));
  // Contents are read from plain files only. Opening a pipe that nobody writes to would block the
  // test.
  if (S_ISREG(st.st_mode)) out += " " + bytesOf(path);
  return out;
}

}  // namespace

void TestCommon::ownFileRefusesWhatIsNotAPlainFile_data() {
  QTest::addColumn<QString>("what");
  // The kind travels as an int, which Qt Test can store and print without the enum being
  // registered as a type.
  QTest::addColumn<int>("kind");
  QTest::newRow("link to a file") << "link-file" << int(OwnFileError::Link);
  // The link counts although its target is missing; a check that follows links would see no file
  // here and let the write through.
  QTest::newRow("link to nothing") << "link-nothing" << int(OwnFileError::Link);
  QTest::newRow("link to a folder") << "link-folder" << int(OwnFileError::Link);
  QTest::newRow("link to a device") << "link-device" << int(OwnFileError::Link);
  QTest::newRow("device") << "device" << int(OwnFileError::NotAFile);
  QTest::newRow("pipe") << "fifo" << int(OwnFileError::NotAFile);
  QTest::newRow("socket") << "socket" << int(OwnFileError::NotAFile);
  QTest::newRow("folder") << "folder" << int(OwnFileError::NotAFile);
}

// Puts one kind of obstacle at the path, records it, tries to write over it through both forms of
// error report, and demands that the obstacle, its target and the folder's list are as before.
void TestCommon::ownFileRefusesWhatIsNotAPlainFile() {
  QFETCH(QString, what);
  QFETCH(int, kind);
  QTemporaryDir dir;
  const QString path = dir.filePath("jxprtjxtally");
  const QString target = dir.filePath("target");
  const QByteArray nativePath = QFile::encodeName(path);
  const QByteArray nativeTarget = QFile::encodeName(target);
  int listening = -1;
  if (what == "link-file") {
    QVERIFY(putBytes(target, "precious\r\n"));
    QVERIFY(QFile::link(target, path));
  } else if (what == "link-nothing") {
    QVERIFY(QFile::link(target, path));
  } else if (what == "link-folder" || what == "folder") {
    QVERIFY(QDir().mkdir(what == "folder" ? path : target));
    if (what == "link-folder") QVERIFY(QFile::link(target, path));
  } else if (what == "link-device" || what == "device") {
    // A device like /dev/null of the test's own, so nothing outside the folder is at stake.
    const QByteArray node = what == "device" ? nativePath : nativeTarget;
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
      QSKIP("making a device node needs root");
    if (what == "link-device") QVERIFY(QFile::link(target, path));
  } else if (what == "fifo") {
    // Opening a pipe for writing waits until someone reads it, so the write has to recognise the
    // pipe and refuse it instead of hanging.
    QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
  } else if (what == "socket") {
    listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // A path as long as the array is turned away as well, because one byte must remain for the
    // closing zero, which the zeroed structure supplies.
    if (size_t(nativePath.size()) >= sizeof addr.sun_path) QSKIP("temporary path too long for a socket");
    std::memcpy(addr.sun_path, nativePath.constData(), size_t(nativePath.size()));
    // The bind creates the socket's name in the folder; nothing needs to listen on it for the
    // test.
    QCOMPARE(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  const QByteArray pathBefore = describe(path);
  const QByteArray targetBefore = describe(target);
  // QDir::System is needed to list pipes, sockets, devices and links without a target; without it
  // the comparison would miss them.
  const QStringList entriesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

  OwnFileError error;
  QVERIFY(!writeCp932Lines(path, {"jxtest-a", "000 Auto-1", "", "", ""}, &error));
  QCOMPARE(int(error.kind), kind);
  QCOMPARE(error.path, path);
  const QString reason = ownFileReason(error);
  QVERIFY2(reason.contains(path), qPrintable(reason));  // the warning names the file
  QString text;
  QVERIFY(!writeOwnFile(path, "x", &text));
  // The form that returns only a text must give the same sentence as the one that returns the kind
  // and path.
  QCOMPARE(text, reason);

  // Checked after both attempts, so a change made by either one is caught.
  QCOMPARE(describe(path), pathBefore);
  QCOMPARE(describe(target), targetBefore);
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
           entriesBefore);
  if (listening >= 0) ::close(listening);
}

void TestCommon::ownFileReplacesOnlyItsName() {
  QTemporaryDir dir;
  const QString path = dir.filePath("file");
  const QString other = dir.filePath("other name");
  QVERIFY(putBytes(path, "old"));
  QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
  // A second name of the same file keeps the old content: the new file takes the name's place.
  QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
  QVERIFY(writeOwnFile(path, QByteArray("new\r\n")));
  QCOMPARE(bytesOf(path), QByteArray("new\r\n"));
  QCOMPARE(bytesOf(other), QByteArray("old"));
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask takes off the file type bits and leaves the permissions.
  QCOMPARE(st.st_mode & 07777, mode_t(0640));  // the file's own mode is kept
  // A new file gets the mode that the umask leaves.
  const mode_t old = ::umask(027);
  // The result is kept and checked later: the umask holds for the whole process, and a QVERIFY
  // failing here would return before it is put back.
  const bool written = writeOwnFile(dir.filePath("new"), QByteArray());
  ::umask(old);
  QVERIFY(written);
  QCOMPARE(::stat(QFile::encodeName(dir.filePath("new")).constData(), &st), 0);
  // 0666 less the umask 027 leaves 0640: group loses write, others lose everything.
  QCOMPARE(st.st_mode & 07777, mode_t(0640));
  QCOMPARE(st.st_size, off_t(0));
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList({"file", "new", "other name"}));
}

// Only plain files with the exact name pattern that no one holds locked may go. The folder gets
// two of those and, beside them, names that each break one condition.
void TestCommon::staleTempFilesOnlyOurs() {
  QTemporaryDir dir, outside;
  auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  QVERIFY(putBytes(at(".jxtally-abcdefABCDEF.tmp"), "left by a killed save"));
  QVERIFY(putBytes(at(".jxprobe-a1B2c3"), ""));
  QVERIFY(putBytes(at(".jxtally-heldByASave0.tmp"), "being written"));
  QVERIFY(putBytes(outside.filePath("precious"), "precious"));
  // This name and the folder's below fit the pattern with twelve characters in the middle, so only
  // their type can spare them.
  QVERIFY(QFile::link(outside.filePath("precious"), at(".jxtally-aLinkToElse1.tmp")));
  QVERIFY(QDir().mkdir(at(".jxtally-aFolder12345.tmp")));
  QVERIFY(putBytes(at(".jxtally-short.tmp"), "not our pattern"));
  QVERIFY(putBytes(at("jxtally-abcdefABCDEF.tmp"), "a layout of that name"));
  QVERIFY(putBytes(at(".hidden"), "the user's"));
  QVERIFY(isOwnTempName(".jxtally-abcdefABCDEF.tmp"));
  QVERIFY(!isOwnTempName(".jxtally-abcdefABCDEF.tmp2"));
  QVERIFY(!isOwnTempName("jxtally-abcdefABCDEF.tmp"));

  // A save of another running program holds its temporary file.
  const int held = ::open(QFile::encodeName(at(".jxtally-heldByASave0.tmp")).constData(), O_RDONLY);
  QVERIFY(held >= 0);
  // The lock belongs to this opening of the file, so it also keeps out a second opening within the
  // same process; that lets one test play both programs. The handle must stay open until the
  // removal is done.
  QCOMPARE(::flock(held, LOCK_EX), 0);
  // Two are removed: the unlocked .jxtally- file and the .jxprobe- file.
  QCOMPARE(removeStaleTempFiles(dir.path()), 2);
  ::close(held);
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
           QStringList({".hidden", ".jxtally-aFolder12345.tmp", ".jxtally-aLinkToElse1.tmp",
                        ".jxtally-heldByASave0.tmp", ".jxtally-short.tmp", "jxtally-abcdefABCDEF.tmp"}));
  QCOMPARE(bytesOf(outside.filePath("precious")), QByteArray("precious"));
  // A folder that does not exist counts as nothing removed, not as a failure.
  QCOMPARE(removeStaleTempFiles(dir.filePath("missing")), 0);
}

// Runs with a QCoreApplication only, so the tests need no display; a test that creates a widget
// cannot be added here.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
