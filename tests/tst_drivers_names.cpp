// Which standard paper a driver paper is, from the names drivers give it, and which papers are
// borderless: the cases the real drivers of the driver matrix show, one by one.
#include <QtTest>

#include "printing/printservice.h"

using namespace jx;

class TestDriverNames : public QObject {
  Q_OBJECT

 private slots:
  void standardByName_data();
  void standardByName();
  void borderless_data();
  void borderless();
  void codesGoToBorderedPapers();
};

void TestDriverNames::standardByName_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QSizeF>("sheetPt");
  QTest::addColumn<int>("code");
  // JIS B5 as Gutenprint and others state it: 518 x 727 pt is 182.7 x 256.5 mm.
  QTest::newRow("B5 at 518 x 727") << "B5" << "JIS B5" << QSizeF(518, 727) << 13;
  QTest::newRow("B5jis") << "B5jis" << "B5 (JIS)" << QSizeF(516, 729) << 13;
  QTest::newRow("B5 JIS by the shown name") << "Custom5" << "B5 JIS" << QSizeF(516, 729) << 13;
  // "B5" alone at the ISO size is ISO B5, which has no standard code here.
  QTest::newRow("B5 at the ISO size") << "B5" << "B5" << QSizeF(498, 708) << 0;
  // The postcard by each of its names, as drivers state it.
  QTest::newRow("Postcard 283 x 416") << "Postcard" << "Postcard" << QSizeF(283, 416) << 43;
  QTest::newRow("Hagaki") << "Hagaki" << "Hagaki" << QSizeF(283, 420) << 43;
  QTest::newRow("jpn_hagaki") << "jpn_hagaki_100x148mm" << "" << QSizeF(283.46, 419.53) << 43;
  QTest::newRow("JapanesePostCard") << "JapanesePostCard" << "Japanese Postcard" << QSizeF(283, 420) << 43;
  QTest::newRow("はがき") << "Custom7" << "はがき" << QSizeF(283, 420) << 43;
  QTest::newRow("ハガキ") << "Custom8" << "ハガキ 100x148" << QSizeF(284, 419) << 43;
  QTest::newRow("Epson's borderless key") << "TPostcard" << "Post Card 100 x 148 mm (Borderless)"
                                          << QSizeF(283.4, 419.6) << 43;
  // Names of other papers of about that size are not the postcard.
  QTest::newRow("sideways postcard") << "PostcardRotated" << "Postcard Rotated" << QSizeF(420, 283) << 0;
  QTest::newRow("double postcard at postcard size") << "DoublePostcard" << "Double Postcard"
                                                    << QSizeF(283, 416) << 0;
  QTest::newRow("oufuku") << "Oufuku" << "Oufuku Card" << QSizeF(567, 420) << 0;
  // A name that says another paper than the sheet: no standard paper.
  QTest::newRow("A4 named, Letter size") << "A4" << "A4" << QSizeF(612, 792) << 0;
  QTest::newRow("A4") << "A4" << "A4 210 x 297 mm" << QSizeF(595.2, 841.8) << 9;
  QTest::newRow("A4 borderless twin") << "A4.Borderless" << "A4 (Borderless)" << QSizeF(595.28, 841.89) << 9;
  QTest::newRow("Chou 3") << "EnvChou3" << "Envelope Chou 3" << QSizeF(340, 666) << 73;
  // Beyond a millimetre the name does not make it the paper.
  QTest::newRow("A4 1.5 mm short") << "A4" << "A4" << QSizeF(595, 838) << 0;
  // Only when the name says nothing does the size decide.
  QTest::newRow("unnamed A4 size") << "w595h842" << "Sheet 1" << QSizeF(595, 842) << 9;
}

void TestDriverNames::standardByName() {
  QFETCH(QString, key);
  QFETCH(QString, name);
  QFETCH(QSizeF, sheetPt);
  QFETCH(int, code);
  QSizeF mm;
  QCOMPARE(standardPaperCode(key, name, sheetPt, &mm), code);
  if (code == 43) QCOMPARE(mm, QSizeF(100, 148));
  if (code == 13) QCOMPARE(mm, QSizeF(182, 257));
}

void TestDriverNames::borderless_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("borderless");
  QTest::newRow("driverless keyword") << "Postcard.Borderless" << "Postcard" << true;
  QTest::newRow("HP full bleed") << "Photo4x6.FB" << "Photo Borderless 4x6 in" << true;
  QTest::newRow("Epson") << "TPostcard" << "Post Card 100 x 148 mm (Borderless)" << true;
  QTest::newRow("Japanese name") << "A4F" << "A4（フチなし）" << true;
  QTest::newRow("bordered") << "Postcard" << "Post Card 100 x 148 mm" << false;
  QTest::newRow("a name with FB inside") << "FBook" << "Book" << false;
}

void TestDriverNames::borderless() {
  QFETCH(QString, key);
  QFETCH(QString, name);
  QFETCH(bool, borderless);
  QCOMPARE(isBorderlessPaper(key, name), borderless);
}

// The standard code goes to the first bordered paper, wherever the borderless twin stands;
// every other paper gets a code of its own, in the driver's order.
void TestDriverNames::codesGoToBorderedPapers() {
  const auto paper = [](const char* key, qint32 standard, bool borderless) {
    DriverPaper p;
    p.key = QString::fromLatin1(key);
    p.standardCode = standard;
    p.borderless = borderless;
    return p;
  };
  QList<DriverPaper> papers{paper("Postcard.Borderless", 43, true), paper("A4", 9, false),
                            paper("Hagaki", 43, false), paper("Postcard", 43, false),
                            paper("Odd", 0, false), paper("A4.Borderless", 9, true)};
  assignPaperCodes(papers);
  QList<qint32> codes;
  for (const DriverPaper& p : papers) codes << p.code;
  QCOMPARE(codes, (QList<qint32>{257, 9, 43, 258, 259, 260}));
  // A borderless paper alone keeps the standard code.
  QList<DriverPaper> alone{paper("A4", 9, false), paper("Postcard.Borderless", 43, true)};
  assignPaperCodes(alone);
  QCOMPARE(alone[1].code, 43);
}

QTEST_MAIN(TestDriverNames)
#include "tst_drivers_names.moc"
