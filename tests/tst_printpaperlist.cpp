// The paper-selection list: from the test printers' drivers through the print service, and the
// driver answers a PPD cannot give (two postcards, counts that disagree) from a fake driver.
#include <QComboBox>
#include <QtTest>
#include <memory>

#include "cups/cupstest.h"
#include "printing/paperselection.h"
#include "printing/qtprinterdevice.h"
#include "support/recordingprinter.h"

using namespace jx;
using namespace jx::test;

namespace {

// One paper as the fake driver describes it. FakeDriver splits these fields into four parallel
// lists, in which a paper is known only by its position. Sizes are in tenths of a millimetre,
// width first, so A4 is 2100 x 2970. Since borderless has a default, most rows below give just
// three values.
struct FakePaper {
  QString name;
  qint16 code;
  QSize size;
  bool borderless = false;
};

}  // namespace
// Stands at global scope because the macro specialises a Qt template, so the unnamed namespace is
// closed before it and reopened after. It lets QList<FakePaper> serve as a test data column.
Q_DECLARE_METATYPE(FakePaper)
namespace {

// A driver that answers with the given lists, and remembers what it was asked.
class FakeDriver : public PaperDriverQuery {
 public:
  // Just -2 is replaced by the real number; any other value goes out as it is, so -1 can play a
  // failing driver and 5 a driver that promises more than it has.
  int count = -2;  // -2: the number of papers
  QList<FakePaper> papers;
  // The added sizes are all postcard sizes, so code that read past the names would show itself by
  // a postcard tag as well as by extra entries.
  int extraCodes = 0;  // codes and sizes beyond the papers
  // Shortens the code list alone; names and sizes keep their full length, so the lists disagree.
  int missingCodes = 0;
  QStringList askedWith;

  // The sole query that records its arguments, so askedWith grows by one entry for each time the
  // count is asked.
  int paperCount(const QString& d, const QString& p) override {
    askedWith << d + QLatin1Char('|') + p;
    return count == -2 ? int(papers.size()) : count;
  }
  QStringList paperNames(const QString&, const QString&) override {
    QStringList out;
    for (const auto& p : papers) out << p.name;
    return out;
  }
  // The extras are appended before the cut, so with both set the cut takes extras first: one
  // paper, three extras and one missing give the paper's code, 500 and 501. Keep missingCodes
  // within the list's length, as mid() takes a length of -1 to mean everything.
  QList<qint16> paperCodes(const QString&, const QString&) override {
    QList<qint16> out;
    for (const auto& p : papers) out << p.code;
    for (int i = 0; i < extraCodes; ++i) out << qint16(500 + i);
    return out.mid(0, out.size() - missingCodes);
  }
  QList<QSize> paperSizes(const QString&, const QString&) override {
    QList<QSize> out;
    for (const auto& p : papers) out << p.size;
    for (int i = 0; i < extraCodes; ++i) out << QSize(1000, 1480);
    return out;
  }
  // Gives no answers for the extra codes, so with extraCodes set this list is shorter than those
  // of codes and sizes.
  QList<bool> paperBorderless(const QString&, const QString&) override {
    QList<bool> out;
    for (const auto& p : papers) out << p.borderless;
    return out;
  }
};

QStringList entries(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

// The entries expected ahead of the papers whatever the driver answers; papers therefore start at
// index 3.
const QStringList kFixed{QStringLiteral("000 Auto-1"), QStringLiteral("000 Auto-2"),
                         QStringLiteral("000 NoSetting")};

}  // namespace

class TestPrintPaperList : public QObject {
  Q_OBJECT

 private slots:
  // A failure here keeps Qt Test from running the other test functions, those with the fake driver
  // included.
  void initTestCase();
  void testPrintersThroughTheService_data();
  void testPrintersThroughTheService();
  void entryText_data();
  void entryText();
  void fakeDriver_data();
  void fakeDriver();
  void nameAndPortGoToTheDriver();
  void rebuildReplacesEntriesAndSelection();
};

void TestPrintPaperList::initTestCase() {
  if (!haveTestPrintService()) QFAIL("run through ctest: this test needs the test print service");
}

// The tag column is the code of the driver's postcard as text, without the padding used in the
// entries: 43 for "043 Postcard", and 0 where there is none.
void TestPrintPaperList::testPrintersThroughTheService_data() {
  QTest::addColumn<QString>("queue");
  QTest::addColumn<QStringList>("papers");
  QTest::addColumn<QString>("tag");
  QTest::newRow("jxtest-a") << QStringLiteral("jxtest-a")
                            << QStringList{QStringLiteral("009 A4"),
                                           QStringLiteral("013 B5 (JIS)"),
                                           QStringLiteral("043 Postcard"),
                                           QStringLiteral("073 Envelope Chou 3"),
                                           QStringLiteral("074 Envelope Chou 4"),
                                           QStringLiteral("257 Postcard Rotated"),
                                           QStringLiteral("258 Name Tag 55x90mm")}
                            << QStringLiteral("43");
  // The sideways postcard (148 x 100) is a paper of its own, and no postcard: the only one
  // this driver has gives no postcard code.
  QTest::newRow("jxtest-b") << QStringLiteral("jxtest-b")
                            << QStringList{QStringLiteral("009 A4"), QStringLiteral("001 US Letter"),
                                           QStringLiteral("013 B5 (JIS)"),
                                           QStringLiteral("257 Postcard Rotated")}
                            << QStringLiteral("0");
  // No postcard in either direction, so the tag is 0 here too.
  QTest::newRow("jxtest-c") << QStringLiteral("jxtest-c")
                            << QStringList{QStringLiteral("009 A4"), QStringLiteral("001 US Letter"),
                                           QStringLiteral("011 A5")}
                            << QStringLiteral("0");
}

void TestPrintPaperList::testPrintersThroughTheService() {
  QFETCH(QString, queue);
  QFETCH(QStringList, papers);
  QFETCH(QString, tag);
  auto dev = makeQtPrinterDevice();
  // The list is built for the device's current printer, so the queue has to be chosen before the
  // fill.
  QVERIFY(dev->makeCurrent(queue));
  QComboBox box;
  QtPaperDriverQuery driver;
  FillPaperSelectionList(&box, *dev, driver);
  QCOMPARE(entries(box), kFixed + papers);
  QCOMPARE(box.currentIndex(), 0);
  QCOMPARE(box.property("tag").toString(), tag);
  // Every entry leads to a paper of its own.
  QStringList codes;
  // Starts after the fixed entries, which all share 000. The part before the first space is the
  // code, and a duplicate would make the set smaller than the list.
  for (int i = 3; i < box.count(); ++i) codes << box.itemText(i).section(QLatin1Char(' '), 0, 0);
  QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
}

// The code is padded with zeros to three digits and the minus sign is not counted: 9 gives 009, -5
// gives -005. Longer numbers stay whole, down to -32768, the lowest value a qint16 holds.
void TestPrintPaperList::entryText_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("expected");
  QTest::newRow("9") << 9 << QStringLiteral("009 A4");
  QTest::newRow("43") << 43 << QStringLiteral("043 A4");
  QTest::newRow("256") << 256 << QStringLiteral("256 A4");
  QTest::newRow("1234") << 1234 << QStringLiteral("1234 A4");
  QTest::newRow("-5") << -5 << QStringLiteral("-005 A4");
  QTest::newRow("-32768") << -32768 << QStringLiteral("-32768 A4");
  QTest::newRow("0") << 0 << QStringLiteral("000 A4");
}

void TestPrintPaperList::entryText() {
  QFETCH(int, code);
  QFETCH(QString, expected);
  QCOMPARE(paperEntryText(code, QStringLiteral("A4")), expected);
}

// The first three columns go into the FakeDriver fields of the same names. The expected list
// leaves out the fixed entries, which fakeDriver() puts in front.
void TestPrintPaperList::fakeDriver_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("extraCodes");
  QTest::addColumn<int>("missingCodes");
  QTest::addColumn<QList<FakePaper>>("papers");
  QTest::addColumn<QStringList>("expected");
  QTest::addColumn<QString>("tag");

  const FakePaper a4{QStringLiteral("A4"), 9, QSize(2100, 2970)};
  const FakePaper card{QStringLiteral("はがき"), 43, QSize(1000, 1480)};
  const FakePaper card2{QStringLiteral("はがき2"), 300, QSize(1000, 1480)};
  const FakePaper sideways{QStringLiteral("はがき横"), 81, QSize(1480, 1000)};
  // A tenth of a millimetre longer than a postcard, to show that the size is compared exactly.
  const FakePaper nearly{QStringLiteral("Almost"), 90, QSize(1000, 1481)};
  const QString full64 = QString(64, QLatin1Char('N'));

  QTest::newRow("A4 and postcard") << -2 << 0 << 0 << QList<FakePaper>{a4, card}
                                   << QStringList{QStringLiteral("009 A4"),
                                                  QStringLiteral("043 はがき")}
                                   << QStringLiteral("43");
  // The first postcard is the one its standard code went to.
  QTest::newRow("two postcards: the first wins")
      << -2 << 0 << 0 << QList<FakePaper>{card, a4, card2}
      << QStringList{QStringLiteral("043 はがき"), QStringLiteral("009 A4"),
                     QStringLiteral("300 はがき2")}
      << QStringLiteral("43");
  // A borderless postcard is never the postcard while a bordered one is there, before or
  // after it; alone it is.
  const FakePaper edgeless{QStringLiteral("はがき（フチなし）"), 301, QSize(1000, 1480), true};
  QTest::newRow("borderless first, bordered after")
      << -2 << 0 << 0 << QList<FakePaper>{edgeless, a4, card2}
      << QStringList{QStringLiteral("301 はがき（フチなし）"), QStringLiteral("009 A4"),
                     QStringLiteral("300 はがき2")}
      << QStringLiteral("300");
  // With the borderless paper last the tag must stay 43, so a later match may not overwrite it.
  QTest::newRow("bordered first, borderless after")
      << -2 << 0 << 0 << QList<FakePaper>{card, edgeless}
      << QStringList{QStringLiteral("043 はがき"), QStringLiteral("301 はがき（フチなし）")}
      << QStringLiteral("43");
  QTest::newRow("only borderless") << -2 << 0 << 0 << QList<FakePaper>{a4, edgeless}
                                   << QStringList{QStringLiteral("009 A4"),
                                                  QStringLiteral("301 はがき（フチなし）")}
                                   << QStringLiteral("301");
  // Width and height are compared in order: 1480 x 1000 is not taken for a turned 1000 x 1480.
  QTest::newRow("only sideways") << -2 << 0 << 0 << QList<FakePaper>{a4, sideways}
                                 << QStringList{QStringLiteral("009 A4"),
                                                QStringLiteral("081 はがき横")}
                                 << QStringLiteral("0");
  QTest::newRow("near is no match") << -2 << 0 << 0 << QList<FakePaper>{nearly}
                                    << QStringList{QStringLiteral("090 Almost")}
                                    << QStringLiteral("0");
  // The string goes on after the NUL, but the entry must end before it.
  QTest::newRow("name cut at NUL")
      << -2 << 0 << 0
      << QList<FakePaper>{{QStringLiteral("A4") + QChar(0) + QStringLiteral("rest"), 9, QSize(2100, 2970)}}
      << QStringList{QStringLiteral("009 A4")} << QStringLiteral("0");
  // With no NUL to end it, the name must come through with all its 64 characters.
  QTest::newRow("name of 64 without NUL")
      << -2 << 0 << 0 << QList<FakePaper>{{full64, 1234, QSize(1, 1)}}
      << QStringList{QStringLiteral("1234 ") + full64} << QStringLiteral("0");
  // The driver still holds a postcard in its lists, so a count of 0 must suppress the tag as well
  // as the entry.
  QTest::newRow("no papers") << 0 << 0 << 0 << QList<FakePaper>{card} << QStringList{}
                             << QStringLiteral("0");
  // A negative count must act like an empty list, leaving the three fixed entries and tag 0.
  QTest::newRow("failing count") << -1 << 0 << 0 << QList<FakePaper>{card} << QStringList{}
                                 << QStringLiteral("0");
  // The name count is trusted: more codes and sizes than names are not listed...
  QTest::newRow("more codes than names") << -2 << 3 << 0 << QList<FakePaper>{a4}
                                         << QStringList{QStringLiteral("009 A4")}
                                         << QStringLiteral("0");
  // ...and a count beyond what the lists hold lists only what they describe.
  QTest::newRow("count beyond the lists") << 5 << 0 << 0 << QList<FakePaper>{a4, card}
                                          << QStringList{QStringLiteral("009 A4"),
                                                         QStringLiteral("043 はがき")}
                                          << QStringLiteral("43");
  // Two names and two sizes meet the single code 9. The postcard has no code, so it is neither
  // listed nor allowed to set the tag.
  QTest::newRow("a code missing") << -2 << 0 << 1 << QList<FakePaper>{a4, card}
                                  << QStringList{QStringLiteral("009 A4")}
                                  << QStringLiteral("0");
}

void TestPrintPaperList::fakeDriver() {
  QFETCH(int, count);
  QFETCH(int, extraCodes);
  QFETCH(int, missingCodes);
  QFETCH(QList<FakePaper>, papers);
  QFETCH(QStringList, expected);
  QFETCH(QString, tag);
  FakeDriver driver;
  driver.count = count;
  driver.papers = papers;
  driver.extraCodes = extraCodes;
  driver.missingCodes = missingCodes;
  RecordingPrinter printer;
  QComboBox box;
  // The driver must be fully set up by now, as the fill asks it for its answers; the printer only
  // supplies a name and a port.
  FillPaperSelectionList(&box, printer, driver);
  QCOMPARE(entries(box), kFixed + expected);
  QCOMPARE(box.currentIndex(), 0);
  QCOMPARE(box.currentText(), QStringLiteral("000 Auto-1"));
  QCOMPARE(box.property("tag").toString(), tag);
}

// Compares the recorded "name|port" pairs. Expecting exactly one also checks that a fill asks for
// the count once, for the current printer and not the first in the list.
void TestPrintPaperList::nameAndPortGoToTheDriver() {
  FakeDriver driver;
  RecordingPrinter printer;
  printer.names = {QStringLiteral("One"), QStringLiteral("Two")};
  printer.current = QStringLiteral("Two");
  QComboBox box;
  FillPaperSelectionList(&box, printer, driver);
  QCOMPARE(driver.askedWith, QStringList{QStringLiteral("Two|test:")});

  // Through the print service, the port is the queue's device address.
  auto dev = makeQtPrinterDevice();
  QVERIFY(dev->makeCurrent(QStringLiteral("jxtest-b")));
  // The recorder accumulates, so the pair from the first fill has to go before the size is
  // checked.
  driver.askedWith.clear();
  FillPaperSelectionList(&box, *dev, driver);
  QCOMPARE(driver.askedWith.size(), 1);
  QVERIFY2(driver.askedWith[0].startsWith(QStringLiteral("jxtest-b|cups-pdf:/")),
           qPrintable(driver.askedWith[0]));
}

// Fills the same box twice for different printers and spoils its state in between, so that
// anything left over from the first fill shows.
void TestPrintPaperList::rebuildReplacesEntriesAndSelection() {
  auto dev = makeQtPrinterDevice();
  QtPaperDriverQuery driver;
  QComboBox box;
  FillPaperSelectionList(&box, *dev, driver);  // jxtest-a, the default
  // Index 9 of ten entries, the name tag paper. The second list has seven entries, so this
  // selection cannot survive.
  box.setCurrentIndex(box.count() - 1);
  // A value no paper here has. The next printer has no postcard, so the fill must write 0 itself
  // rather than leave the property alone.
  box.setProperty("tag", QStringLiteral("999"));
  QVERIFY(dev->makeCurrent(QStringLiteral("jxtest-b")));
  FillPaperSelectionList(&box, *dev, driver);
  // The three fixed entries and the four papers of jxtest-b; appending to the old list would give
  // more.
  QCOMPARE(box.count(), 3 + 4);
  QCOMPARE(box.currentText(), QStringLiteral("000 Auto-1"));
  QCOMPARE(box.property("tag").toString(), QStringLiteral("0"));
  QVERIFY(!entries(box).contains(QStringLiteral("258 Name Tag 55x90mm")));
}

QTEST_MAIN(TestPrintPaperList)
#include "tst_printpaperlist.moc"
