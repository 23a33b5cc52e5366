// The layout file's codec, name cleaning, full-width forms and the name look-ups and
// deletions on real files. No window.
#include <QtTest>

#include "common/fullwidth.h"
#include "files/extensionfile.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace jx;

namespace {

QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(JX_FIXTURES_DIR "/layouts/") + QLatin1String(name));
  // qFatal ends the whole program, so a missing fixture can't pass for an empty layout file.
  if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
  return f.readAll();
}

// The last line gets its line end too, so a list of nine entries gives nine ended lines. Tests
// that need an open end take it off or add the last line themselves.
QByteArray crlf(const QList<QByteArray>& lines) {
  QByteArray out;
  for (const QByteArray& l : lines) out += l + "\r\n";
  return out;
}

// The file is closed when f goes out of scope, so the bytes are on disk when the caller goes on. A
// failed check returns from this helper, not from the test that called it, though QtTest still
// records the failure.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// The target is stored as given, without being resolved or checked. That allows relative links,
// which count from the link's own folder, and links to something that doesn't exist.
void makeLink(const QString& target, const QString& link) {
  QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0,
           qPrintable(link));
}

}  // namespace

// The first group of tests works on strings and bytes in memory, the second on files in a
// temporary folder that is removed when the test ends. No test relies on what another one left
// behind.
class TestLayoutFile : public QObject {
  Q_OBJECT
 private slots:
  void fullWidth_data();
  void fullWidth();
  void cleanName_data();
  void cleanName();
  void cleanNameNeverKeepsASpecial();
  void plainName_data();
  void plainName();

  void writesTheWindowsBytes();
  void readsTheWindowsFile();
  void writesWhatCp932CannotHoldAsQuestionMarks();
  void parse_data();
  void parse();
  void parseBinaryNeverFails();
  void readToggle_data();
  void readToggle();
  void readColour_data();
  void readColour();
  void layoutOrNot_data();
  void layoutOrNot();
  void contentKeyIgnoresLineEnds();
  void companionValuesAsTheBoxesShow_data();
  void companionValuesAsTheBoxesShow();

  void lookUp();
  void listsVisibleFilesOnly();
  void deleteRemovesFileAndCompanion();
  void deleteKeepsSubFolder();
  void deleteLeavesLinkedFolderAlone();
  void deleteNeverReachesOutside();
};

void TestLayoutFile::fullWidth_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  QTest::newRow("letters and colon") << "a:b" << "ａ：ｂ";
  // The printable ASCII characters from "!" to "~" have full-width forms at a fixed distance of
  // 0xFEE0: U+0021 becomes U+FF01. These are the two ends of that run, where an off-by-one would
  // show.
  QTest::newRow("ascii ends") << "!~" << "！～";
  // The blank lies outside that run and has its own full-width form, U+3000.
  QTest::newRow("blank") << "a b" << "ａ　ｂ";
  QTest::newRow("backslash") << "\\" << "＼";
  // A half-width kana and its voicing mark are two characters that become one, so the result can
  // be shorter than the text.
  QTest::newRow("voiced kana joined") << "ｶﾞｷﾞｸﾞﾀﾞﾊﾞ" << "ガギグダバ";
  QTest::newRow("semi-voiced joined") << "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ" << "パピプペポ";
  QTest::newRow("vu") << "ｳﾞ" << "ヴ";
  // Without a joined form the kana is converted alone, and the mark follows as a character of its
  // own.
  QTest::newRow("mark without joined form") << "ｱﾞｶﾟ" << "ア゛カ゜";
  QTest::newRow("mark alone") << "ﾞﾟ" << "゛゜";
  // Joining needs a half-width kana before the mark. One that was full-width already is left
  // alone.
  QTest::newRow("mark after full-width kana stays apart") << "カﾞ" << "カ゛";
  QTest::newRow("kana punctuation") << "｡｢｣､･ｰｦｧｯﾝ" << "。「」、・ーヲァッン";
  QTest::newRow("others stay") << "日本ａ\t\u00e9" << "日本ａ\t\u00e9";
  QTest::newRow("empty") << "" << "";
}

void TestLayoutFile::fullWidth() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(toFullWidth(text), expected);
}

void TestLayoutFile::cleanName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("colon") << "a:b" << "ａ：ｂ";
  QTest::newRow("slash, letters, digits, blanks") << "Box 12/b" << "Ｂｏｘ　１２／ｂ";
  // A name without any of the special characters is returned as it is, half-width letters and
  // blanks included. A single special one turns the whole name full-width, not just that
  // character.
  QTest::newRow("none of the eleven kept exactly") << "My layout 2.txt" << "My layout 2.txt";
  QTest::newRow("half-width kana kept without a special") << "ﾃｽﾄ ｶﾞ" << "ﾃｽﾄ ｶﾞ";
  // The "?" makes the difference to the row above: the kana are converted and the voiced pair is
  // joined as well.
  QTest::newRow("half-width kana converted with a special") << "ﾃｽﾄ?ｶﾞ" << "テスト？ガ";
  QTest::newRow("backslash only") << "a\\b" << "ａ＼ｂ";
  QTest::newRow("double quote") << "\"x\"" << "＂ｘ＂";
  QTest::newRow("japanese kept") << "整理券:1" << "整理券：１";
}

void TestLayoutFile::cleanName() {
  QFETCH(QString, name);
  QFETCH(QString, expected);
  QCOMPARE(cleanLayoutName(name), expected);
}

// Puts each special character between two letters and looks for all eleven in the result, since a
// replacement must not bring in another one.
void TestLayoutFile::cleanNameNeverKeepsASpecial() {
  QCOMPARE(kNameSpecials.size(), 11);
  for (QChar c : kNameSpecials) {
    const QString cleaned = cleanLayoutName(QStringLiteral("x") + c + QStringLiteral("y"));
    for (QChar s : kNameSpecials) QVERIFY2(!cleaned.contains(s), qPrintable(cleaned));
    // Each of the three characters is converted one for one. A special character that was dropped
    // instead would leave two.
    QCOMPARE(cleaned.size(), 3);
  }
}

void TestLayoutFile::plainName_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("plain");
  QTest::newRow("ordinary") << "layout" << true;
  QTest::newRow("japanese") << "整理券" << true;
  // On Linux the slash alone separates folders, so a backslash can't lead out of the folder.
  QTest::newRow("backslash is a name on Linux") << "a\\b" << true;
  QTest::newRow("dots inside") << "a..b" << true;
  // Being plain means no more than naming an entry directly in the folder. Hidden files are turned
  // away later, by the functions that open and delete.
  QTest::newRow("hidden is still plain") << ".x" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("dot") << "." << false;
  QTest::newRow("dot dot") << ".." << false;
  QTest::newRow("parent") << "../x" << false;
  QTest::newRow("absolute") << "/etc/passwd" << false;
  // A zero character ends the string for the system calls, so this name would reach the file "a".
  // It is put together from parts because a literal would stop at the zero as well.
  QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
}

void TestLayoutFile::plainName() {
  QFETCH(QString, name);
  QFETCH(bool, plain);
  QCOMPARE(isPlainName(name), plain);
}

void TestLayoutFile::writesTheWindowsBytes() {
  LayoutRecord r;
  // The values go into the file as text and aren't parsed or trimmed: the full-width blanks in the
  // paper row, the "60.4" and the blank after "No." have to come out just so.
  r.paper = QStringLiteral("Ｂ５　　　　　182 x 257        00  0.3");
  r.typeface = QStringLiteral("IPAGothic");
  r.bold = toggleLine(true);
  r.italic = toggleLine(false);
  r.underline = toggleLine(true);
  r.size = QStringLiteral("36");
  r.colour = colourLine(255);
  r.prefix = QStringLiteral("No. ");
  r.digits = QStringLiteral("5");
  r.x = QStringLiteral("60.4");
  r.y = QStringLiteral("30");
  r.start = QStringLiteral("98");
  r.step = QStringLiteral("2");
  r.sheets = QStringLiteral("3");
  QCOMPARE(layoutFileLines(r).size(), kLayoutFileLines);
  // Compared byte for byte, so the encoding, the CR LF line ends and the empty lines at the end
  // all count.
  QCOMPARE(layoutFileBytes(r), fixture("roundtrip-expected"));

  // Back again: the same record, blanks kept.
  const LayoutRead read = parseLayoutFile(layoutFileBytes(r));
  // Fewer lines are read than are written: the ones at the end carry no value of the record.
  QCOMPARE(read.lines, kLayoutReadLines);
  QCOMPARE(read.values, r);
}

void TestLayoutFile::readsTheWindowsFile() {
  const LayoutRead read = parseLayoutFile(fixture("windows-layout"));
  QCOMPARE(read.lines, 18);
  QCOMPARE(read.version, QStringLiteral("1.00(FileVer.)"));
  QCOMPARE(read.values.paper, QStringLiteral("長型３号封筒　120 x 235        25  0.4"));
  QCOMPARE(read.values.typeface, QStringLiteral("OCRB"));
  // Parsing leaves the values as text. Turning this into a number and checking its range is the
  // work of colourFromLine.
  QCOMPARE(read.values.colour, QStringLiteral("16711680"));
  QCOMPARE(read.values.prefix, QStringLiteral("整理番号"));
  QCOMPARE(read.values.start, QStringLiteral("1001"));
  QCOMPARE(read.values.sheets, QStringLiteral("50"));
}

void TestLayoutFile::writesWhatCp932CannotHoldAsQuestionMarks() {
  LayoutRecord r;
  r.typeface = QStringLiteral("Noto Sans 한국어");
  r.prefix = QStringLiteral("€No.😀①");
  const QByteArray bytes = layoutFileBytes(r);
  const QList<QByteArray> lines = bytes.split('\n');
  // Splitting at LF leaves the CR on each piece. Index 2 is the file's third line, and the three
  // Korean syllables become one question mark each.
  QCOMPARE(lines[2], QByteArray("Noto Sans ???\r"));
  // The emoji takes two UTF-16 units in the QString, so a replacement made unit by unit would give
  // two question marks.
  QCOMPARE(lines[8], QByteArray("?No.?\x87\x40\r"));  // ① is in CP932, the emoji one "?"
}

void TestLayoutFile::parse_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("lines");
  QTest::addColumn<QString>("prefix");  // line 9
  QTest::addColumn<QString>("sheets");  // line 18

  QList<QByteArray> full;
  // Each line holds its own number, so a value that is read shows which line it came from: the
  // prefix has to be 9 and the sheet count 18.
  for (int i = 1; i <= 22; ++i) full << QByteArray::number(i);
  QTest::newRow("22 lines") << crlf(full) << 18 << "9" << "18";
  QTest::newRow("exactly 18") << crlf(full.mid(0, 18)) << 18 << "9" << "18";
  QList<QByteArray> more = full;
  for (int i = 23; i <= 40; ++i) more << "x";
  QTest::newRow("more than 22") << crlf(more) << 18 << "9" << "18";
  // Text after the last line end counts as a line, so this makes 18 lines and not 17.
  QByteArray noLast = crlf(full.mid(0, 17)) + "18";
  QTest::newRow("last line without line end") << noLast << 18 << "9" << "18";
  // A file that ends early is no error. The count tells how far it went, and the values after that
  // stay empty.
  QTest::newRow("ends after line 10") << crlf(full.mid(0, 10)) << 10 << "9" << "";
  QByteArray lf = full.join('\n') + '\n';
  // Line ends turned into LF by an editor or git: the same layout.
  QTest::newRow("LF only reads as CR LF") << lf << 18 << "9" << "18";
  QTest::newRow("LF only without the last") << full.join('\n') << 18 << "9" << "18";
  // Nine single CRs end nine lines, and the ninth is "P".
  QTest::newRow("lone CR ends a line") << QByteArray("1\r2\r3\r4\r5\r6\r7\r8\rP\r") << 9 << "P" << "";
  // With CR LF ends in the file, a single LF is part of the text. It ends a line when the file has
  // no CR LF at all, as in the rows above.
  QTest::newRow("LF inside a line stays") << crlf({"1", "2", "3", "4", "5", "6", "7", "8", "a\nb"}) << 9
                                           << "a\nb" << "";
  QTest::newRow("empty file") << QByteArray() << 0 << "" << "";
  QTest::newRow("blank kept") << crlf({"1", "2", "3", "4", "5", "6", "7", "8", " N "}) << 9 << " N " << "";
  // 0xA0 is no character in CP932, and 0x81 is the first half of a pair whose second half is
  // missing. Each reads as one question mark, and the CR after 0x81 must not be swallowed as the
  // second half, or the line wouldn't end.
  QTest::newRow("not CP932 reads as ?") << crlf({"", "", "", "", "", "", "", "", "\xa0N\x81"}) << 9
                                        << "?N?" << "";
}

void TestLayoutFile::parse() {
  QFETCH(QByteArray, bytes);
  QFETCH(int, lines);
  QFETCH(QString, prefix);
  QFETCH(QString, sheets);
  const LayoutRead read = parseLayoutFile(bytes);
  QCOMPARE(read.lines, lines);
  QCOMPARE(read.values.prefix, prefix);
  QCOMPARE(read.values.sheets, sheets);
}

void TestLayoutFile::parseBinaryNeverFails() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator gen(7);
  for (int round = 0; round < 50; ++round) {
    // Lengths run from 0 to 4095. The array starts uninitialised because the loop below fills
    // every byte.
    QByteArray bytes(int(gen.bounded(4096)), Qt::Uninitialized);
    for (char& c : bytes) c = char(gen.bounded(256));
    const LayoutRead read = parseLayoutFile(bytes);
    QVERIFY(read.lines >= 0 && read.lines <= 18);
  }
}

void TestLayoutFile::layoutOrNot_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("layout");
  // Even an empty record is written with its version line, so what the program saves is recognised
  // again.
  QTest::newRow("as written") << layoutFileBytes({}) << true;
  QTest::newRow("LF line ends") << QByteArray("1.00(FileVer.)\nＡ４\n") << true;
  QTest::newRow("the version line alone") << QByteArray("1.00(FileVer.)") << true;
  QTest::newRow("empty") << QByteArray() << false;
  QTest::newRow("a text") << QByteArray("hello world\n") << false;
  QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n") << false;
  // The first line has to match as a whole. A test for its beginning alone would let this one
  // through.
  QTest::newRow("a longer first line") << QByteArray("1.00(FileVer.)2\r\n") << false;
  QTest::newRow("another version") << QByteArray("1.01(FileVer.)\r\n") << false;
  QTest::newRow("blank before it") << QByteArray(" 1.00(FileVer.)\r\n") << false;
}

void TestLayoutFile::layoutOrNot() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, layout);
  QCOMPARE(isLayoutFileBytes(bytes), layout);
}

void TestLayoutFile::contentKeyIgnoresLineEnds() {
  LayoutRecord r;
  r.prefix = "整理券";
  r.start = "5";
  const QByteArray bytes = layoutFileBytes(r);
  QCOMPARE(layoutContentKey(bytes).size(), 64);
  // replace changes the array it is called on, so it works on a copy and the original stays for
  // the comparison. The key comes from the values read, which is why the line ends drop out.
  QCOMPARE(layoutContentKey(QByteArray(bytes).replace("\r\n", "\n")), layoutContentKey(bytes));
  // What is never read does not count; every value read does.
  // Line 21 written with a note, as a hand-edited file may be.
  QByteArray extra = bytes;
  QVERIFY(extra.endsWith("\r\n\r\n\r\n\r\n\r\n"));
  extra.chop(4);
  extra += "note\r\n\r\n";
  QVERIFY(extra != bytes);
  QCOMPARE(layoutContentKey(extra), layoutContentKey(bytes));
  r.start = "6";
  // The counterpart to the check above: the start number is among the values read, so changing it
  // has to change the key.
  QVERIFY(layoutContentKey(layoutFileBytes(r)) != layoutContentKey(bytes));
}

void TestLayoutFile::companionValuesAsTheBoxesShow_data() {
  QTest::addColumn<float>("stubSize");
  QTest::addColumn<double>("pitch");
  QTest::addColumn<QByteArray>("stubLine");
  QTest::addColumn<QByteArray>("pitchLine");
  // As a float, 7.2 is really about 7.1999998, and printing it with the digits of a double would
  // show that. The file needs the shortest text that reads back as the same float.
  QTest::newRow("7.2") << 7.2f << 30.3 << QByteArray("stub1_size = 7.2\n") << QByteArray("pitch_x = 30.3\n");
  QTest::newRow("whole") << 9.0f << 40.0 << QByteArray("stub1_size = 9\n") << QByteArray("pitch_x = 40\n");
  QTest::newRow("small, negative") << 0.1f << -12.5 << QByteArray("stub1_size = 0.1\n")
                                   << QByteArray("pitch_x = -12.5\n");
}

void TestLayoutFile::companionValuesAsTheBoxesShow() {
  QFETCH(float, stubSize);
  QFETCH(double, pitch);
  QFETCH(QByteArray, stubLine);
  QFETCH(QByteArray, pitchLine);
  ExtensionFile file;
  file.values.stubs[0].on = true;
  file.values.stubs[0].fontSize = stubSize;
  file.values.pitchX = pitch;
  const QByteArray bytes = extensionFileBytes(file);
  // The expected text includes the line end, so "7.2" followed by further digits doesn't match.
  QVERIFY2(bytes.contains(stubLine), bytes.constData());
  QVERIFY2(bytes.contains(pitchLine), bytes.constData());
  // And read back as the same values.
  const std::optional<ExtensionFile> again = parseExtensionFile(bytes);
  QVERIFY(again);
  // Exact equality is fair here, since the short text leads back to the very same float and
  // double.
  QCOMPARE(*again, file);
}

void TestLayoutFile::readToggle_data() {
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("pressed");
  QTest::newRow("1") << "1" << true;
  QTest::newRow("0") << "0" << false;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("letters") << "on" << false;
  QTest::newRow("grey 2") << "2" << true;
  QTest::newRow("minus 1") << "-1" << true;
  // The line is read as a number and rounded, halves going to the even neighbour, and anything but
  // 0 then counts as pressed. So 0.5 gives 0 and is off, while 1.5 gives 2 and is on.
  QTest::newRow("0.5 to even 0") << "0.5" << false;
  QTest::newRow("1.5 to even 2") << "1.5" << true;
  QTest::newRow("hex") << "&H1" << true;
  QTest::newRow("blanks dropped") << " 1 " << true;
}

void TestLayoutFile::readToggle() {
  QFETCH(QString, line);
  QFETCH(bool, pressed);
  // Text that isn't a number counts as 0, so a damaged line leaves the button up and is not
  // reported.
  QCOMPARE(toggleFromLine(line), pressed);
}

void TestLayoutFile::readColour_data() {
  QTest::addColumn<QString>("line");
  // The colours run from 0 to 16777215, so -1 is free to stand for an empty result.
  QTest::addColumn<int>("colour");  // -1: refused
  QTest::newRow("red") << "255" << 255;
  QTest::newRow("white") << "16777215" << 16777215;
  // No number at all gives 0, a valid colour. Refusal is kept for numbers outside the range.
  QTest::newRow("letters") << "red" << 0;
  QTest::newRow("empty") << "" << 0;
  QTest::newRow("halves to even") << "254.5" << 254;
  QTest::newRow("hex") << "&HFF" << 255;
  QTest::newRow("beyond 24 bits") << "16777216" << -1;
  QTest::newRow("negative") << "-1" << -1;
  // Far beyond 32 bits, so the range has to be checked before the value is turned into an integer.
  QTest::newRow("huge") << "1E300" << -1;
}

void TestLayoutFile::readColour() {
  QFETCH(QString, line);
  QFETCH(int, colour);
  const std::optional<qint32> got = colourFromLine(line);
  // A refused colour has to come back empty and not be cut to fit: 16777216 reduced to 24 bits
  // would give 0 and pass for a real colour.
  if (colour < 0) QVERIFY(!got);
  else QCOMPARE(got.value_or(-1), colour);
}

void TestLayoutFile::lookUp() {
  QTemporaryDir tmp;
  // The functions under test put folder and name together directly, so folder paths end in a
  // slash.
  const QString root = tmp.path() + "/";
  QVERIFY(QDir().mkpath(root + "L"));
  QVERIFY(QDir().mkpath(root + "L/sub"));
  const QString folder = root + "L/";
  writeBytes(folder + "plain", "x");
  writeBytes(folder + ".hidden", "x");
  writeBytes(folder + "sub/inner", "x");
  writeBytes(root + "outside", "x");
  // The links cover an absolute and a relative target inside, the same two outside, a missing
  // target and a folder. The relative ones show that the target is resolved from the link's folder
  // and not from the working directory.
  makeLink(folder + "plain", folder + "link-in");
  makeLink("sub/inner", folder + "link-sub");
  makeLink(root + "outside", folder + "link-out");
  makeLink("../outside", folder + "link-rel-out");
  makeLink(folder + "missing", folder + "dangling");
  makeLink(folder + "sub", folder + "link-dir");
  // Opening a pipe for reading waits until something writes to it, so its kind has to be found
  // without opening it.
  QVERIFY(::mkfifo(QFile::encodeName(folder + "fifo").constData(), 0600) == 0);

  QCOMPARE(lookUpLayout(folder, "plain"), LayoutEntry::File);
  QCOMPARE(lookUpLayout(folder, "link-in"), LayoutEntry::File);
  QCOMPARE(lookUpLayout(folder, "link-sub"), LayoutEntry::File);
  QCOMPARE(lookUpLayout(folder, "link-out"), LayoutEntry::OutsideLink);
  QCOMPARE(lookUpLayout(folder, "link-rel-out"), LayoutEntry::OutsideLink);
  // A link whose target is missing or is a folder is grouped with those leading outside, although
  // both targets here lie within the folder. File means that a link ends at a regular file inside.
  QCOMPARE(lookUpLayout(folder, "dangling"), LayoutEntry::OutsideLink);
  QCOMPARE(lookUpLayout(folder, "link-dir"), LayoutEntry::OutsideLink);
  QCOMPARE(lookUpLayout(folder, "sub"), LayoutEntry::Folder);
  QCOMPARE(lookUpLayout(folder, "fifo"), LayoutEntry::Other);
  QCOMPARE(lookUpLayout(folder, "nothing"), LayoutEntry::None);
  // The file exists, so the answer comes from the name and not from the disk.
  QCOMPARE(lookUpLayout(folder, "../outside"), LayoutEntry::Refused);
  QCOMPARE(lookUpLayout(folder, ".."), LayoutEntry::Refused);
  // File names on common Linux file systems end at 255 bytes, so the system reports an error other
  // than "not found". That must not be taken for None, which would mean that the name is free.
  QCOMPARE(lookUpLayout(folder, QString(300, u'a')), LayoutEntry::Unknown);

  QCOMPARE(layoutFileToOpen(folder, "plain"), folder + "plain");
  // The path returned is that of the link, not of the file it leads to.
  QCOMPARE(layoutFileToOpen(folder, "link-sub"), folder + "link-sub");
  for (const char* refused : {"link-out", "link-rel-out", "dangling", "link-dir", "sub", "fifo",
                              ".hidden", "../outside", "nothing"})
    QVERIFY2(layoutFileToOpen(folder, refused).isEmpty(), refused);

  // Delete takes links as themselves, except a link to a folder.
  QVERIFY(layoutFileToDelete(folder, "link-out"));
  QVERIFY(layoutFileToDelete(folder, "dangling"));
  QVERIFY(!layoutFileToDelete(folder, "link-dir"));
  QVERIFY(!layoutFileToDelete(folder, ".hidden"));
  QVERIFY(!layoutFileToDelete(folder, "sub"));
}

void TestLayoutFile::listsVisibleFilesOnly() {
  QTemporaryDir tmp;
  const QString folder = tmp.path() + "/";
  for (const char* n : {"b", "A", "c.lay", "整理券", ".hidden"}) writeBytes(folder + n, "x");
  QVERIFY(QDir().mkdir(folder + "folder"));
  QVERIFY(QDir().mkdir(folder + "x.files"));
  // Links follow the same rule as for opening: the one to a file is listed, those to a folder or
  // to nothing are not.
  makeLink(folder + "b", folder + "link");
  makeLink(folder + "folder", folder + "link-dir");
  makeLink(folder + "missing", folder + "dangling");
  // The order ignores case, so "A" comes before "b". Hidden files and folders are missing, and
  // with them the companion folder "x.files".
  QCOMPARE(listLayoutFiles(folder), QStringList({"A", "b", "c.lay", "link", "整理券"}));
  // A folder that doesn't exist gives an empty list, the same as one without layouts.
  QVERIFY(listLayoutFiles(folder + "gone/").isEmpty());
}

void TestLayoutFile::deleteRemovesFileAndCompanion() {
  QTemporaryDir tmp;
  const QString folder = tmp.path() + "/";
  writeBytes(folder + "page", "x");
  writeBytes(folder + "other", "x");
  QVERIFY(QDir().mkdir(folder + "page.files"));
  writeBytes(folder + "page.files/a.png", "x");
  // A folder can be removed only when it is empty, so the hidden file has to go too or the
  // companion would remain.
  writeBytes(folder + "page.files/.hidden", "x");
  deleteLayout(folder, "page");
  QVERIFY(!QFileInfo::exists(folder + "page"));
  QVERIFY(!QFileInfo::exists(folder + "page.files"));
  QVERIFY(QFileInfo::exists(folder + "other"));
}

void TestLayoutFile::deleteKeepsSubFolder() {
  QTemporaryDir tmp;
  const QString folder = tmp.path() + "/";
  writeBytes(folder + "page", "x");
  QVERIFY(QDir().mkpath(folder + "page.files/sub"));
  writeBytes(folder + "page.files/a.png", "x");
  writeBytes(folder + "page.files/sub/b.png", "x");
  // Just the files directly in the companion are deleted. The sub-folder is not entered, and
  // because it remains, the companion folder around it stays as well.
  deleteLayout(folder, "page");
  QVERIFY(!QFileInfo::exists(folder + "page"));
  QVERIFY(!QFileInfo::exists(folder + "page.files/a.png"));
  QVERIFY(QFileInfo::exists(folder + "page.files/sub/b.png"));
}

void TestLayoutFile::deleteLeavesLinkedFolderAlone() {
  QTemporaryDir tmp;
  const QString root = tmp.path() + "/";
  QVERIFY(QDir().mkdir(root + "L"));
  QVERIFY(QDir().mkdir(root + "elsewhere"));
  const QString folder = root + "L/";
  writeBytes(root + "elsewhere/keep.png", "x");
  writeBytes(root + "precious", "x");
  writeBytes(folder + "page", "x");
  // The companion's name leads to a folder elsewhere. Deleting through it would empty that folder,
  // so a companion that is a link isn't followed, and the link itself stays.
  makeLink(root + "elsewhere", folder + "page.files");
  deleteLayout(folder, "page");
  QVERIFY(!QFileInfo::exists(folder + "page"));
  QVERIFY(QFileInfo::exists(root + "elsewhere/keep.png"));
  QVERIFY(QFileInfo(folder + "page.files").isSymLink());

  // A link inside a real companion goes as a link; its target stays.
  writeBytes(folder + "two", "x");
  QVERIFY(QDir().mkdir(folder + "two.files"));
  makeLink(root + "precious", folder + "two.files/link");
  makeLink(root + "elsewhere", folder + "two.files/dirlink");
  // Inside a real companion both links are removed as entries, the one to a folder included. Were
  // that one treated as a sub-folder, "two.files" would not be empty and would remain.
  deleteLayout(folder, "two");
  QVERIFY(!QFileInfo::exists(folder + "two.files"));
  QVERIFY(QFileInfo::exists(root + "precious"));
  QVERIFY(QFileInfo::exists(root + "elsewhere/keep.png"));

  // A layout that is a link to a file outside: only the link goes.
  makeLink(root + "precious", folder + "three");
  deleteLayout(folder, "three");
  // isSymLink looks at the entry itself, while exists would follow a link to its target.
  QVERIFY(!QFileInfo(folder + "three").isSymLink());
  QVERIFY(QFileInfo::exists(root + "precious"));
}

void TestLayoutFile::deleteNeverReachesOutside() {
  QTemporaryDir tmp;
  const QString root = tmp.path() + "/";
  QVERIFY(QDir().mkdir(root + "L"));
  const QString folder = root + "L/";
  writeBytes(root + "x", "x");
  QVERIFY(QDir().mkdir(root + "x.files"));
  writeBytes(root + "x.files/f", "x");
  // Put after the folder, "../x" would reach both the file and its companion next to the folder,
  // and "." the folder itself. All five names have to be refused before anything on disk is
  // touched.
  for (const QString& name : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("."),
                              root + "x", QStringLiteral("/x")})
    deleteLayout(folder, name);
  QVERIFY(QFileInfo::exists(root + "x"));
  QVERIFY(QFileInfo::exists(root + "x.files/f"));
  // The names made of dots are aimed at the folder or its parent, so the folder's own survival is
  // checked as well.
  QVERIFY(QFileInfo::exists(folder));
}

QTEST_MAIN(TestLayoutFile)
#include "tst_layoutfile.moc"
