// The printer dialog on the real printer backend and the test print service: listing and
// restoring the printer and the paper-selection entry, the settings file, the ways to close.
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/modal.h"
#include "common/cp932.h"
#include "cups/cupstest.h"
#include "printing/formprt.h"
#include "printing/paperselection.h"
#include "printing/qtprinterdevice.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"

using namespace jx;
using namespace jx::test;

namespace {

// The test print service must offer queues with these exact names: jxtest-a as the default,
// jxtest-b with its own paper list, and jxtest-c, which is spelled out where the whole list is
// compared.
const QString kA = QStringLiteral("jxtest-a");
const QString kB = QStringLiteral("jxtest-b");
const QString kNoPrinter =
    QStringLiteral("プリンタが接続されていないか、プリンタドライバがインストールされていません");

// Row texts from top to bottom, so comparing two results checks the order and any repeated rows as
// well as the content.
QStringList entries(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// The exact bytes expected on disk: five lines ending in CR LF, with the printer, the paper entry
// and three empty lines. Two empty arguments give five bare line ends, which is what the test
// without printers expects.
QByteArray settingsBytes(const QString& printer, const QString& paper) {
  return encodeCp932(printer) + "\r\n" + encodeCp932(paper) + "\r\n\r\n\r\n\r\n";
}

// A file that cannot be opened gives a marker text, so a comparison tells it apart from a file
// that exists but is empty.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

// Replaces any earlier content. The file is flushed and closed when f goes out of scope, so a
// dialog made after this call reads all the bytes. A failed QVERIFY leaves only this helper; the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A driver answer for printers of the recording printer.
class OnePaperDriver : public PaperDriverQuery {
 public:
  // The answers ignore their arguments, so every printer name gets the same single paper. The
  // three lists must keep as many items as paperCount reports. The size is in tenths of a
  // millimetre: 2100 x 2970 is 210 x 297 mm.
  int paperCount(const QString&, const QString&) override { return 1; }
  QStringList paperNames(const QString&, const QString&) override { return {QStringLiteral("A4")}; }
  QList<qint16> paperCodes(const QString&, const QString&) override { return {9}; }
  QList<QSize> paperSizes(const QString&, const QString&) override { return {QSize(2100, 2970)}; }
};

// The print command's way of showing the dialog, with `act` in place of the user.
void showLikeThePrintCommand(FormPrt& dlg, const std::function<void(FormPrt&)>& act) {
  // The copies box is switched off here and not by the dialog, so a test that shows the dialog
  // without this helper has to do it itself.
  dlg.TextPrt->setEnabled(false);
  // The lambda holds references to act and dlg, so the hook must be removed before this function
  // returns. The act has to close the dialog itself if the test is to see how closing behaves.
  setModalHook([&](QWidget*) { act(dlg); });
  runModal(&dlg);
  setModalHook(nullptr);
}

}  // namespace

// Each test builds a FormPrt on a printer device and a settings path, acts on its public controls,
// then checks four places: the controls, the device's current printer, the bytes of the settings
// file and the recorded message boxes. The constructor reads the settings file and closing writes
// it, so a test that needs remembered values must write the file before it makes the dialog.
// LabelBool carries the outcome: "*" until the dialog is closed, "0" for print and "1" for cancel.
class TestPrintDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void firstUseListsPrintersAndDefault();
  void everyWayOfClosingWritesTheFile_data();
  void everyWayOfClosingWritesTheFile();
  void restoresRememberedPrinterAndEntry();
  void rememberedTextsThatMatchNothing_data();
  void rememberedTextsThatMatchNothing();
  void commaNameIsWrittenWholeButReadAsTwoItems();
  void pickingAnotherPrinterThenCancelling();
  void laterShowingsIgnoreTheFileOnDisk();
  void noPrinterAtAll();
  void copiesBoxShowsOneAndCannotChange();
  void propertiesOpenThePrintServicePage();
  void propertiesUrl_data();
  void propertiesUrl();
  void unwritableSettingsFile();
  void settingsFileNeverWrittenThroughALink_data();
  void settingsFileNeverWrittenThroughALink();
  void controlsAndLook();

 private:
  // A new folder for each test and each data row, so no settings file is carried over from one to
  // the next.
  std::unique_ptr<QTemporaryDir> tmp_;
  // Collects the message boxes in shown, where the tests count them and check text, icon and
  // title.
  std::unique_ptr<ScriptedMessageBoxes> boxes_;
  // Settings path inside tmp_. Nothing is created there in advance, so a test starts as a first
  // use unless it writes the file.
  QString path_;
};

void TestPrintDialog::initTestCase() {
  // A failure here keeps Qt Test from running the test functions, so a missing service gives one
  // clear message and not a row of odd mismatches.
  if (!haveTestPrintService()) QFAIL("run through ctest: this test needs the test print service");
}

// Qt Test calls this before every test function and again for every data row.
void TestPrintDialog::init() {
  tmp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(tmp_->isValid());
  path_ = tmp_->filePath(QStringLiteral("jxprtjxtally"));
  boxes_ = std::make_unique<ScriptedMessageBoxes>();
}

// Runs after failed tests too. The dialogs are locals of the test functions, so they are gone
// before the boxes and the folder are released.
void TestPrintDialog::cleanup() {
  setModalHook(nullptr);
  boxes_.reset();
  tmp_.reset();
}

void TestPrintDialog::firstUseListsPrintersAndDefault() {
  // The dialog takes the device by reference, so the device is declared first and destroyed last.
  // The other tests keep the same order.
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QCOMPARE(entries(dlg.ComboPrt), (QStringList{kA, kB, QStringLiteral("jxtest-c")}));
  QCOMPARE(dlg.ComboPrt->currentText(), kA);
  QCOMPARE(dev->deviceName(), kA);

  // The default printer's own list, with Auto-1 selected.
  QComboBox expected;
  QtPaperDriverQuery driver;
  // Filling a second box from the same device and driver query checks the dialog against the
  // shared list builder without fixing every paper name here. The fixed texts below pin down the
  // selected entry.
  FillPaperSelectionList(&expected, *dev, driver);
  QCOMPARE(entries(dlg.ComboPSL), entries(&expected));
  QCOMPARE(dlg.ComboPSL->currentText(), QStringLiteral("000 Auto-1"));
  // The tag is a dynamic property of the combo box; the closing test finds the same value in
  // choice().postcardTag.
  QCOMPARE(dlg.ComboPSL->property("tag").toString(), QStringLiteral("43"));
  QCOMPARE(dlg.LabelBool->text(), QStringLiteral("*"));
  QVERIFY(boxes_->shown.isEmpty());
  QVERIFY(!QFile::exists(path_));  // loading writes nothing
}

void TestPrintDialog::everyWayOfClosingWritesTheFile_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("outcome");
  QTest::newRow("印刷開始") << QStringLiteral("start") << QStringLiteral("0");
  QTest::newRow("Enter") << QStringLiteral("enter") << QStringLiteral("0");
  QTest::newRow("キャンセル") << QStringLiteral("cancel") << QStringLiteral("1");
  QTest::newRow("Esc") << QStringLiteral("esc") << QStringLiteral("1");
  // Enter presses the button that has the focus, the default one only when none has it.
  QTest::newRow("Enter on キャンセル") << QStringLiteral("enter on cancel") << QStringLiteral("1");
  // Focus moves to cancel and then on to the paper list, so Enter has to reach the default button
  // again and the outcome is "0".
  QTest::newRow("Enter after leaving キャンセル") << QStringLiteral("enter after cancel")
                                           << QStringLiteral("0");
  QTest::newRow("close box") << QStringLiteral("close") << QStringLiteral("1");
}

void TestPrintDialog::everyWayOfClosingWritesTheFile() {
  QFETCH(QString, how);
  QFETCH(QString, outcome);
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  // Starts as true so that the check below also fails if the hook never runs or stops early.
  bool visibleAfter = true;
  showLikeThePrintCommand(dlg, [&](FormPrt& d) {
    // Index 0 is Auto-1, 1 is Auto-2 and 2 is NoSetting. Choosing something other than the initial
    // entry proves that the file holds the user's choice and not the default.
    d.ComboPSL->setCurrentIndex(2);  // 000 NoSetting
    if (how == u"start") QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
    if (how == u"cancel") QTest::mouseClick(d.CommandPrt[1], Qt::LeftButton);
    // Sent to the dialog itself, so this row tests the default button without depending on which
    // control has the focus.
    if (how == u"enter") QTest::keyClick(&d, Qt::Key_Return);
    if (how.startsWith(u"enter on") || how.startsWith(u"enter after")) {
      d.activateWindow();
      // A widget gets the keyboard focus only in the active window, so the hasFocus check below
      // would fail without this wait.
      QVERIFY(QTest::qWaitForWindowActive(&d));
      d.CommandPrt[1]->setFocus(Qt::TabFocusReason);
      QVERIFY(d.CommandPrt[1]->hasFocus());
      if (how == u"enter after cancel") d.ComboPSL->setFocus(Qt::TabFocusReason);
      // The key goes to the widget that has the focus, as a real key press would, and not straight
      // to the dialog.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    if (how == u"esc") QTest::keyClick(&d, Qt::Key_Escape);
    if (how == u"close") d.close();
    // Read while runModal is still running, before any code after the hook could hide the window.
    visibleAfter = d.isVisible();
  });
  QVERIFY(!visibleAfter);  // hidden by the dialog itself, not by the test hook
  QCOMPARE(dlg.LabelBool->text(), outcome);
  // The expected bytes are the same for every row: cancelling saves the current printer and paper
  // just as starting the print does.
  QCOMPARE(fileBytes(path_), settingsBytes(kA, QStringLiteral("000 NoSetting")));
  // Closing only hides: the dialog and its choice stay.
  QCOMPARE(dlg.choice().index, 2);
  QCOMPARE(dlg.choice().text, QStringLiteral("000 NoSetting"));
  QCOMPARE(dlg.choice().postcardTag, QStringLiteral("43"));
}

void TestPrintDialog::restoresRememberedPrinterAndEntry() {
  writeFile(path_, settingsBytes(kB, QStringLiteral("000 NoSetting")));
  auto dev = makeQtPrinterDevice();
  // Shows that the device starts on the default printer, so the change to kB checked below is the
  // work of the constructor.
  QCOMPARE(dev->deviceName(), kA);
  FormPrt dlg(*dev, path_);
  // Before the dialog is shown, the remembered printer is current with its entry.
  QVERIFY(!dlg.isVisible());
  QCOMPARE(dev->deviceName(), kB);
  QCOMPARE(dlg.ComboPrt->currentText(), kB);
  QCOMPARE(dlg.ComboPSL->currentText(), QStringLiteral("000 NoSetting"));
  QCOMPARE(dlg.ComboPSL->currentIndex(), 2);
  QVERIFY(entries(dlg.ComboPSL).contains(QStringLiteral("001 US Letter")));  // b's papers
}

// The two remembered items are matched separately. An unknown printer leaves the default one
// current but does not discard the paper text, and an unknown paper text leaves the first entry,
// 000 Auto-1, selected.
void TestPrintDialog::rememberedTextsThatMatchNothing_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("printer");
  QTest::addColumn<QString>("paper");
  QTest::newRow("printer gone, Auto-2 kept")
      << settingsBytes(QStringLiteral("Removed"), QStringLiteral("000 Auto-2")) << kA
      << QStringLiteral("000 Auto-2");
  // This paper is in the list of jxtest-a, as the next row shows, but not in that of jxtest-b. The
  // text is therefore looked up in the remembered printer's list and not in the default's.
  QTest::newRow("entry b's printer offers no more")
      << settingsBytes(kB, QStringLiteral("258 Name Tag 55x90mm")) << kB
      << QStringLiteral("000 Auto-1");
  QTest::newRow("a's own paper restored")
      << settingsBytes(kA, QStringLiteral("258 Name Tag 55x90mm")) << kA
      << QStringLiteral("258 Name Tag 55x90mm");
  // The only item has no line end either, and must still be read in full.
  QTest::newRow("no second item") << QByteArray("jxtest-b") << kB << QStringLiteral("000 Auto-1");
  // Matching is exact: JXTEST-B does not find jxtest-b, and auto-2 does not find Auto-2, so both
  // items fall back.
  QTest::newRow("letter case differs")
      << settingsBytes(QStringLiteral("JXTEST-B"), QStringLiteral("000 auto-2")) << kA
      << QStringLiteral("000 Auto-1");
  // Quotes around an item are dropped, and a comma separates items just as a line end does.
  QTest::newRow("quoted items") << QByteArray("\"jxtest-b\",\"000 Auto-2\"\r\n") << kB
                                << QStringLiteral("000 Auto-2");
  QTest::newRow("empty file") << QByteArray() << kA << QStringLiteral("000 Auto-1");
}

void TestPrintDialog::rememberedTextsThatMatchNothing() {
  QFETCH(QByteArray, file);
  QFETCH(QString, printer);
  QFETCH(QString, paper);
  writeFile(path_, file);
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QCOMPARE(dlg.ComboPrt->currentText(), printer);
  // The box and the device must agree, since a mismatch would show one printer and print on
  // another.
  QCOMPARE(dev->deviceName(), printer);
  QCOMPARE(dlg.ComboPSL->currentText(), paper);
}

void TestPrintDialog::commaNameIsWrittenWholeButReadAsTwoItems() {
  // The print service takes no comma in a queue name: a recorded printer stands in.
  OnePaperDriver driverAnswer;
  // The deleter does nothing because driverAnswer lives on the stack. It is declared before both
  // dialogs and so outlives them.
  auto driver = std::shared_ptr<PaperDriverQuery>(&driverAnswer, [](PaperDriverQuery*) {});
  RecordingPrinter printer;
  printer.names = {QStringLiteral("Desk"), QStringLiteral("Office,2F")};
  printer.current = QStringLiteral("Desk");
  {
    FormPrt dlg(printer, path_, nullptr, driver);
    showLikeThePrintCommand(dlg, [](FormPrt& d) {
      // The printer is picked before the paper, because changing the printer rebuilds the paper
      // list and puts it back to Auto-1.
      d.ComboPrt->setCurrentIndex(1);
      d.ComboPSL->setCurrentIndex(1);
      QTest::mouseClick(d.CommandPrt[1], Qt::LeftButton);
    });
  }
  QCOMPARE(fileBytes(path_), settingsBytes(QStringLiteral("Office,2F"), QStringLiteral("000 Auto-2")));

  // The next program run reads "Office" and "2F": neither matches.
  printer.current = QStringLiteral("Desk");
  // The comma splits the first line, so the items are Office, 2F and then 000 Auto-2. The paper
  // text has slipped to third place, where it is not taken as the paper entry.
  FormPrt again(printer, path_, nullptr, driver);
  QCOMPARE(again.ComboPrt->currentText(), QStringLiteral("Desk"));
  QCOMPARE(printer.current, QStringLiteral("Desk"));
  QCOMPARE(again.ComboPSL->currentText(), QStringLiteral("000 Auto-1"));
}

void TestPrintDialog::pickingAnotherPrinterThenCancelling() {
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QStringList listWhenPicked;
  showLikeThePrintCommand(dlg, [&](FormPrt& d) {
    // Auto-2 is chosen first so that the return to Auto-1 after the printer change can be seen.
    d.ComboPSL->setCurrentIndex(1);
    d.ComboPrt->setCurrentIndex(1);  // as a user's pick does
    listWhenPicked = entries(d.ComboPSL);
    QCOMPARE(d.ComboPSL->currentText(), QStringLiteral("000 Auto-1"));
    QTest::mouseClick(d.CommandPrt[1], Qt::LeftButton);
  });
  QCOMPARE(dlg.LabelBool->text(), QStringLiteral("1"));
  // Cancelling does not undo the pick: the device stays on the other printer, and the file below
  // remembers it too.
  QCOMPARE(dev->deviceName(), kB);
  QVERIFY(listWhenPicked.contains(QStringLiteral("001 US Letter")));
  QCOMPARE(fileBytes(path_), settingsBytes(kB, QStringLiteral("000 Auto-1")));
}

void TestPrintDialog::laterShowingsIgnoreTheFileOnDisk() {
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  showLikeThePrintCommand(dlg, [](FormPrt& d) {
    d.ComboPSL->setCurrentIndex(1);
    QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
  });
  // Both values differ from the dialog's own, so reading the file again at the second showing
  // would change the printer and the paper.
  writeFile(path_, settingsBytes(kB, QStringLiteral("000 NoSetting")));
  QString printerShown, paperShown;
  showLikeThePrintCommand(dlg, [&](FormPrt& d) {
    printerShown = d.ComboPrt->currentText();
    paperShown = d.ComboPSL->currentText();
    QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
  });
  QCOMPARE(printerShown, kA);
  QCOMPARE(paperShown, QStringLiteral("000 Auto-2"));
  QCOMPARE(dev->deviceName(), kA);
  QCOMPARE(entries(dlg.ComboPrt), (QStringList{kA, kB, QStringLiteral("jxtest-c")}));  // not listed twice
  // Closing writes the dialog's state again and replaces what was put in the file between the two
  // showings.
  QCOMPARE(fileBytes(path_), settingsBytes(kA, QStringLiteral("000 Auto-2")));
}

void TestPrintDialog::noPrinterAtAll() {
  RecordingPrinter printer;
  printer.names.clear();
  printer.current.clear();
  FormPrt dlg(printer, path_, nullptr, std::make_shared<OnePaperDriver>());
  // The message comes from the constructor, before the dialog is shown.
  QCOMPARE(boxes_->shown.size(), 1);
  QCOMPARE(boxes_->shown[0].text, kNoPrinter);
  QCOMPARE(boxes_->shown[0].icon, MsgIcon::Critical);
  QCOMPARE(boxes_->shown[0].buttons, MsgButtons::Ok);
  QCOMPARE(boxes_->shown[0].title, QStringLiteral("印刷"));
  QCOMPARE(dlg.ComboPrt->count(), 0);
  QCOMPARE(dlg.ComboPSL->count(), 0);

  // Two showings prove that the dialog still opens and closes without a printer, and that the
  // message does not come back each time.
  for (int i = 0; i < 2; ++i) {
    bool shown = false;
    showLikeThePrintCommand(dlg, [&](FormPrt& d) {
      shown = d.isVisible();
      QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
    });
    QVERIFY(shown);
  }
  QCOMPARE(boxes_->shown.size(), 1);
  QCOMPARE(dlg.LabelBool->text(), QStringLiteral("0"));
  // With an empty paper list there is no selected row, so the index is -1 and both saved lines are
  // empty.
  QCOMPARE(dlg.choice().index, -1);
  QCOMPARE(fileBytes(path_), QByteArray("\r\n\r\n\r\n\r\n\r\n"));
}

void TestPrintDialog::copiesBoxShowsOneAndCannotChange() {
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QCOMPARE(dlg.TextPrt->maxLength(), 3);
  showLikeThePrintCommand(dlg, [](FormPrt& d) {
    QVERIFY(!d.TextPrt->isEnabled());
    // The helper disables only the text box, so the state of these two buttons is the dialog's own
    // doing.
    QVERIFY(!d.CommandC[0]->isEnabled());
    QVERIFY(!d.CommandC[1]->isEnabled());
    // Qt widgets ignore mouse and key input while disabled. The clicks and the typed 5 check the
    // effect on the number, not just the flags.
    QTest::mouseClick(d.CommandC[0], Qt::LeftButton);
    QTest::mouseClick(d.TextPrt, Qt::LeftButton);
    QTest::keyClicks(d.TextPrt, QStringLiteral("5"));
    QCOMPARE(d.TextPrt->text(), QStringLiteral("1"));
    QTest::mouseClick(d.CommandPrt[1], Qt::LeftButton);
  });
  QCOMPARE(dlg.TextPrt->text(), QStringLiteral("1"));
}

void TestPrintDialog::propertiesOpenThePrintServicePage() {
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QList<QUrl> opened;
  // Takes the place of opening a browser. The return value tells the dialog whether the page could
  // be opened.
  dlg.urlOpener = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  dlg.ComboPrt->setCurrentIndex(1);
  // Any entry but the first will do: a rebuilt list would fall back to Auto-1 and so give itself
  // away.
  dlg.ComboPSL->setCurrentIndex(2);
  const QStringList before = entries(dlg.ComboPSL);
  QTest::mouseClick(dlg.Command2, Qt::LeftButton);
  // CUPS_SERVER names a socket here: the service's own web address on this machine.
  QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://localhost:631/printers/jxtest-b"))});
  QVERIFY(boxes_->shown.isEmpty());
  QCOMPARE(entries(dlg.ComboPSL), before);  // neither list is rebuilt
  QCOMPARE(dlg.ComboPSL->currentIndex(), 2);

  // A refused page must lead to one message that contains the address, so the user can still open
  // it by hand.
  dlg.urlOpener = [](const QUrl&) { return false; };
  QTest::mouseClick(dlg.Command2, Qt::LeftButton);
  QCOMPARE(boxes_->shown.size(), 1);
  QVERIFY(boxes_->shown[0].text.contains(QStringLiteral("http://localhost:631/printers/jxtest-b")));
  QCOMPARE(boxes_->shown[0].title, QStringLiteral("印刷"));
}

// A local host name or address in CUPS_SERVER is kept along with its port, and 631 is used when no
// port is given. A socket path, another host or an unset variable gives localhost:631.
void TestPrintDialog::propertiesUrl_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  const QString n = QStringLiteral("P");
  QTest::newRow("socket") << QStringLiteral("/run/x.sock") << n
                          << QStringLiteral("http://localhost:631/printers/P");
  QTest::newRow("localhost port") << QStringLiteral("localhost:8631") << n
                                  << QStringLiteral("http://localhost:8631/printers/P");
  QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1:9000") << n
                             << QStringLiteral("http://127.0.0.1:9000/printers/P");
  QTest::newRow("::1") << QStringLiteral("[::1]:9000") << n
                       << QStringLiteral("http://[::1]:9000/printers/P");
  QTest::newRow("localhost, no port") << QStringLiteral("localhost") << n
                                      << QStringLiteral("http://localhost:631/printers/P");
  QTest::newRow("other host") << QStringLiteral("printhost.example:631") << n
                              << QStringLiteral("http://localhost:631/printers/P");
  QTest::newRow("unset") << QString() << n << QStringLiteral("http://localhost:631/printers/P");
  // The name must stay a single path segment: the space becomes %20, # becomes %23, / becomes %2F
  // and ? becomes %3F. Unescaped, the # or ? would end the path early.
  QTest::newRow("escaped name") << QString() << QStringLiteral("My Printer#1/x?")
                                << QStringLiteral("http://localhost:631/printers/My%20Printer%231%2Fx%3F");
}

void TestPrintDialog::propertiesUrl() {
  QFETCH(QString, server);
  QFETCH(QString, name);
  QFETCH(QString, expected);
  const QByteArray saved = qgetenv("CUPS_SERVER");
  // A null QString stands for an unset variable, which is not the same as one set to an empty
  // text.
  if (server.isNull()) qunsetenv("CUPS_SERVER");
  else qputenv("CUPS_SERVER", server.toUtf8());
  // FullyEncoded keeps the percent escapes in the text, so the comparison sees the address as it
  // would be sent.
  const QString got = FormPrt::printerPropertiesUrl(name).toString(QUrl::FullyEncoded);
  // Put back before the comparison, because a failing QCOMPARE returns at once and later tests
  // still need the variable to reach the print service.
  qputenv("CUPS_SERVER", saved);
  QCOMPARE(got, expected);
}

void TestPrintDialog::unwritableSettingsFile() {
  // The parent folder does not exist, so the write fails even for root, whom file permissions
  // would not stop.
  const QString path = tmp_->filePath(QStringLiteral("missing-folder/jxprtjxtally"));
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path);
  bool visibleAfter = true;
  showLikeThePrintCommand(dlg, [&](FormPrt& d) {
    QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
    visibleAfter = d.isVisible();
  });
  QVERIFY(!visibleAfter);
  QCOMPARE(dlg.LabelBool->text(), QStringLiteral("0"));  // the print still starts
  // The one box comes from the failed save; a file that is merely absent when the dialog loads
  // gives no message, as the first-use test shows.
  QCOMPARE(boxes_->shown.size(), 1);
  QCOMPARE(boxes_->shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes_->shown[0].title, QStringLiteral("印刷"));
  QVERIFY(!QFile::exists(path));
}

namespace {
// lstat's view of a path, with a link's target and a file's bytes: equal means untouched.
QByteArray describePath(const QString& path) {
  struct stat st {};
  // lstat does not follow a link, so this describes the link itself. A path that does not exist
  // gets a marker, and comparing it before and after also proves that nothing was created there.
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "<nothing>";
  // Type and permissions, inode and device number. The inode shows up a file that was deleted and
  // made again with the same content.
  QByteArray out = QByteArray::number(uint(st.st_mode), 8) + " " + QByteArray::number(qulonglong(st.st_ino)) +
                   " " + QByteArray::number(qulonglong(st.st_rdev));
  if (S_ISLNK(st.st_mode)) out += " -> " + QFile::encodeName(QFile::symLinkTarget(path));
  // Only regular files are read: opening a pipe could wait for a writer, and a device like
  // /dev/zero never reaches an end.
  if (S_ISREG(st.st_mode)) out += " " + fileBytes(path);
  return out;
}
}  // namespace

void TestPrintDialog::settingsFileNeverWrittenThroughALink_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("link to a file") << "link-file";
  QTest::newRow("link to a device") << "link-device";
  QTest::newRow("device") << "device";
  QTest::newRow("pipe") << "fifo";
}

void TestPrintDialog::settingsFileNeverWrittenThroughALink() {
  QFETCH(QString, what);
  const QString target = tmp_->filePath(QStringLiteral("target"));
  const QByteArray nativePath = QFile::encodeName(path_);
  const QByteArray nativeTarget = QFile::encodeName(target);
  if (what == u"link-file") {
    writeFile(target, "precious\r\n");
    QVERIFY(QFile::link(target, path_));
  } else if (what == u"link-device" || what == u"device") {
    // A node like /dev/zero, made in the test's folder.
    if (::mknod((what == u"device" ? nativePath : nativeTarget).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
      QSKIP("making a device node needs root");
    if (what == u"link-device") QVERIFY(QFile::link(target, path_));
  } else {
    QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
  }
  // Both views are taken before the dialog exists, so they cover loading as well as saving.
  const QByteArray pathBefore = describePath(path_);
  const QByteArray targetBefore = describePath(target);

  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  // The constructor has to return, with the default printer current, even though reading the pipe
  // could block and reading the device would not end. For the linked file, "precious" matches no
  // printer in any case.
  QCOMPARE(dlg.ComboPrt->currentText(), kA);
  bool visibleAfter = true;
  showLikeThePrintCommand(dlg, [&](FormPrt& d) {
    QTest::mouseClick(d.CommandPrt[0], Qt::LeftButton);
    visibleAfter = d.isVisible();
  });
  QVERIFY(!visibleAfter);
  QCOMPARE(dlg.LabelBool->text(), QStringLiteral("0"));  // the print still starts
  // The count covers the dialog's whole life, so loading and saving together may give only one
  // message.
  QCOMPARE(boxes_->shown.size(), 1);
  QCOMPARE(boxes_->shown[0].icon, MsgIcon::Warning);
  QCOMPARE(boxes_->shown[0].title, QStringLiteral("印刷"));
  QVERIFY2(boxes_->shown[0].text.contains(path_), qPrintable(boxes_->shown[0].text));
  QCOMPARE(describePath(path_), pathBefore);
  QCOMPARE(describePath(target), targetBefore);
  // A link row leaves the link and its target, two entries; the others leave one. A forgotten
  // temporary file would raise the count. The System filter is needed to list pipes and devices,
  // and Hidden to list dot files.
  QCOMPARE(QDir(tmp_->path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
           what == u"link-file" || what == u"link-device" ? 2 : 1);
}

void TestPrintDialog::controlsAndLook() {
  auto dev = makeQtPrinterDevice();
  FormPrt dlg(*dev, path_);
  QCOMPARE(dlg.windowTitle(), QStringLiteral("印刷"));
  QCOMPARE(dlg.size(), QSize(361, 214));
  QVERIFY(!(dlg.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
  QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);

  // Positions are relative to the parent widget. The two CommandC buttons touch without
  // overlapping: the first ends at 168 + 14 = 182, where the second begins.
  const struct {
    QWidget* w;
    QRect rect;
  } placed[] = {
      {dlg.ComboPrt, {24, 24, 313, 27}},       {dlg.LabelF[1], {24, 56, 230, 28}},
      {dlg.Command2, {256, 56, 81, 25}},       {dlg.ComboPSL, {24, 104, 233, 27}},
      {dlg.TextPrt, {80, 168, 41, 28}},        {dlg.CommandC[0], {120, 168, 33, 14}},
      {dlg.CommandC[1], {120, 182, 33, 14}},   {dlg.CommandPrt[0], {176, 168, 81, 33}},
      {dlg.CommandPrt[1], {264, 168, 81, 33}},
  };
  for (const auto& p : placed) QCOMPARE(p.w->geometry(), p.rect);
  // The preview button lies in the free space beside the paper list, over no other control.
  QCOMPARE(dlg.CommandPreview->geometry(), QRect(264, 104, 73, 27));
  QCOMPARE(dlg.CommandPreview->text(), QStringLiteral("プレビュー"));
  // Enter must go on starting the print, so the preview button may not take over as default.
  QVERIFY(!dlg.CommandPreview->isDefault());
  for (const auto& p : placed) QVERIFY(!p.w->geometry().intersects(dlg.CommandPreview->geometry()));
  QVERIFY(dlg.rect().contains(dlg.CommandPreview->geometry()));
  QCOMPARE(dlg.LabelPrt[0]->pos(), QPoint(24, 8));
  QCOMPARE(dlg.LabelPrt[2]->pos(), QPoint(24, 88));
  QCOMPARE(dlg.LabelPrt[1]->pos(), QPoint(24, 168));
  QCOMPARE(dlg.LabelPrt[0]->text(), QStringLiteral("プリンタ名"));
  QCOMPARE(dlg.LabelPrt[2]->text(), QStringLiteral("用紙指定"));
  QCOMPARE(dlg.LabelPrt[1]->text(), QStringLiteral("印刷部数"));
  QCOMPARE(dlg.Command2->text(), QStringLiteral("プロパティ"));
  QCOMPARE(dlg.CommandPrt[0]->text(), QStringLiteral("印刷開始"));
  QCOMPARE(dlg.CommandPrt[1]->text(), QStringLiteral("キャンセル"));
  QVERIFY(dlg.CommandPrt[0]->isDefault());
  QCOMPARE(dlg.LabelF[1]->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  QVERIFY(dlg.LabelF[1]->wordWrap());
  // Every line of the hint fits in its height.
  const QRect need = QFontMetrics(dlg.LabelF[1]->font())
                         .boundingRect(QRect(0, 0, 230, 1000), Qt::TextWordWrap,
                                       dlg.LabelF[1]->text());
  // The text is measured at the label's width of 230 with 1000 of height to spare, so the result
  // is the height it really needs. The label offers 28.
  QVERIFY2(need.height() <= 28, qPrintable(QString::number(need.height())));

  for (QWidget* w : {static_cast<QWidget*>(dlg.ComboPrt), static_cast<QWidget*>(dlg.ComboPSL),
                     static_cast<QWidget*>(dlg.TextPrt)}) {
    QCOMPARE(w->font().pointSizeF(), 14.25);
    // QFontInfo reports the font Qt really found, while QFont only repeats the request. This check
    // therefore fails on a machine where the font is not installed.
    QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("IPAPGothic"));
  }
  QCOMPARE(dlg.CommandC[0]->font().pointSizeF(), 6.0);
  QCOMPARE(QFontInfo(dlg.CommandC[0]->font()).family(), QStringLiteral("IPAPGothic"));
  // isHidden is true only for a widget that was hidden on purpose; isVisible would be false here
  // for every control, since the dialog has not been shown yet.
  QVERIFY(dlg.LabelBool->isHidden());

  // A picture to look at.
  dlg.TextPrt->setEnabled(false);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  // Without the variable the picture goes to the temporary folder and is deleted with it at
  // cleanup. A folder named in the variable must already exist, because saving does not create it.
  const QString dir = qEnvironmentVariable("JX_SCREENSHOT_DIR", tmp_->path());
  QVERIFY(dlg.grab().save(dir + QStringLiteral("/formprt.png")));
  dlg.hide();
}

// Supplies main with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPrintDialog)
#include "tst_printdialog.moc"
