// The バーコード group in the main window: what the preview shows as the number, prefix, kind
// and items change, the values kept in the layout's companion file, and printing from the
// window on a recording printer.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "common/numtext.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "layout/barcodegroup.h"
#include "layout/imposepanel.h"
#include "layout/numberlabel.h"
#include "layout/numbertext.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

void pressIcon(Form1& form, int index) {
  QTest::mousePress(form.CommandOption[index], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[index], Qt::LeftButton);
}

void chooseKind(BarcodeGroup& g, BarcodeKind kind) {
  const int i = g.ComboBarcode->findData(int(kind));
  QVERIFY(i >= 0);
  g.ComboBarcode->setCurrentIndex(i);
}

// The printer dialog answered with "印刷開始" on Auto-1.
void printFromWindow(Form1& form) {
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    dialog->ComboPSL->setCurrentIndex(0);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  pressIcon(form, 4);
  setModalHook(nullptr);
}

}  // namespace

class TestBarcodeGroup : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void withoutTheLibrary();
  void cleanup() { setModalHook(nullptr); }
  void previewFollowsTheLayout();
  void previewTellsWhatCannotBeMade();
  void keptInTheCompanionFile();
  void printsFromTheWindow();
  void refusedFromTheWindow();
  void unprintableSizesAreRefused_data();
  void unprintableSizesAreRefused();
};

// A build without libzint offers only なし and says why; a layout whose file asks for a barcode
// is refused at printing rather than printed without it.
void TestBarcodeGroup::withoutTheLibrary() {
  if (barcodesAvailable()) QSKIP("built with libzint");
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.show();
  pressIcon(form, 11);
  BarcodeGroup& g = form.barcodeGroup();
  QCOMPARE(g.ComboBarcode->count(), 1);
  QCOMPARE(g.ComboBarcode->itemText(0), QString("なし"));
  QVERIFY(!g.ComboBarcode->isEnabled());
  QVERIFY(!g.LabelBarNote->isHidden());
  QVERIFY(g.LabelBarNote->text().contains("libzint"));

  LayoutExtension ext;
  ext.barcode.kind = BarcodeKind::Qr;
  form.imposePanel().setExtension(ext);
  QCOMPARE(form.imposePanel().extension().barcode.kind, BarcodeKind::Qr);
  ScriptedMessageBoxes boxes;
  printFromWindow(form);
  QVERIFY(printer.calls.isEmpty());
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains("libzint"), qPrintable(boxes.shown[0].text));
}

void TestBarcodeGroup::init() {
  if (!barcodesAvailable() && qstrcmp(QTest::currentTestFunction(), "withoutTheLibrary") != 0)
    QSKIP("built without libzint");
}

void TestBarcodeGroup::previewFollowsTheLayout() {
  TempEnv env;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.show();
  pressIcon(form, 11);
  QVERIFY(form.PictureImpose->isVisible());
  BarcodeGroup& g = form.barcodeGroup();
  QVERIFY(g.FrameBarcode->isVisible());
  QCOMPARE(g.ComboBarcode->count(), 4);
  QCOMPARE(g.ComboBarcode->itemText(0), QString("なし"));
  QVERIFY(g.PictureBarcode->items().isEmpty());
  QVERIFY(!g.TextBarX->isEnabled());

  chooseKind(g, BarcodeKind::Qr);
  g.TextBarX->setText("30");
  g.TextBarY->setText("5");
  g.TextBarSize->setText("20");
  QVERIFY(g.TextBarSize->isEnabled() && !g.TextBarHeight->isEnabled());
  const BarcodeStyle style = form.imposePanel().extension().barcode;
  QCOMPARE(style.kind, BarcodeKind::Qr);
  QCOMPARE(style.dx, 30.0);
  QCOMPARE(style.dy, 5.0);
  QCOMPARE(style.size, 20.0);

  // Half scale, at its offset from the number label; the first sheet's number text.
  QCOMPARE(g.PictureBarcode->items().size(), 1);
  BarcodePreview::Item item = g.PictureBarcode->items()[0];
  QCOMPARE(item.symbol.humanText, QString("00000001"));
  QCOMPARE(item.symbol.width, 20.0);
  QVERIFY(qAbs(item.x - (form.LabelNo->leftMm() + 15)) < 1e-6);
  QVERIFY(qAbs(item.y - (form.LabelNo->topMm() + 2.5)) < 1e-6);

  // Redrawn as the prefix, the start number, the kind and the label's place change.
  form.TextHead->setText("No.");
  form.TextStart->setText("42");
  QCOMPARE(g.PictureBarcode->items()[0].symbol.humanText, QString("No.00000042"));
  const auto barsBefore = g.PictureBarcode->items()[0].symbol.bars;
  form.TextStart->setText("43");
  QVERIFY(g.PictureBarcode->items()[0].symbol.bars != barsBefore);
  chooseKind(g, BarcodeKind::Code128);
  item = g.PictureBarcode->items()[0];
  QCOMPARE(item.symbol.height, style.height);
  QVERIFY(item.symbol.width > 2 * item.symbol.height);
  form.TextLIchi[0]->setText("50");
  QVERIFY(qAbs(g.PictureBarcode->items()[0].x - (25 + 15)) < 1e-6);

  // Every item of the sheet gets its own symbol of its own number.
  form.imposePanel().TextCols->setText("2");
  form.imposePanel().TextPitch[0]->setText("80");
  QCOMPARE(g.PictureBarcode->items().size(), 2);
  QCOMPARE(g.previewTexts(), (QStringList{"No.00000043", "No.00000044"}));
  QCOMPARE(g.PictureBarcode->items()[1].symbol.humanText, QString("No.00000044"));
  QVERIFY(qAbs(g.PictureBarcode->items()[1].x - g.PictureBarcode->items()[0].x - 40) < 1e-6);

  chooseKind(g, BarcodeKind::None);
  QVERIFY(g.PictureBarcode->items().isEmpty());
  QCOMPARE(form.imposePanel().extension().barcode.kind, BarcodeKind::None);

  if (qEnvironmentVariableIsSet("JX_SHOT_DIR")) {
    form.imposePanel().TextCols->setText("1");
    form.TextLIchi[0]->setText("30");
    form.TextLIchi[1]->setText("40");
    form.TextHead->setText(QStringLiteral("整理番号-"));
    form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("4"));
    form.TextStart->setText("998");
    chooseKind(g, BarcodeKind::Qr);
    g.TextBarX->setText("0");
    g.TextBarY->setText("20");
    g.TextBarSize->setText("30");
    g.CheckBarText->setChecked(true);
    form.grab().save(qEnvironmentVariable("JX_SHOT_DIR") + "/barcode-preview-qr.png");
  }
}

// A number the kind cannot take: no symbol on the preview, and the group says why.
void TestBarcodeGroup::previewTellsWhatCannotBeMade() {
  TempEnv env;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.show();
  pressIcon(form, 11);
  BarcodeGroup& g = form.barcodeGroup();
  form.TextHead->setText("No.");
  chooseKind(g, BarcodeKind::Ean13);
  QVERIFY(g.PictureBarcode->items().isEmpty());
  QVERIFY(!g.LabelBarNote->isHidden());
  QVERIFY2(g.LabelBarNote->text().contains(QStringLiteral("「No.00000001」")), qPrintable(g.LabelBarNote->text()));
  QVERIFY(g.LabelBarNote->text().contains(QStringLiteral("JAN")));
  // Twelve digits make a JAN: the note goes.
  form.TextHead->setText("4901");
  QCOMPARE(g.PictureBarcode->items().size(), 1);
  QCOMPARE(g.PictureBarcode->items()[0].symbol.humanText, QString("4901000000013"));
  QVERIFY(g.LabelBarNote->isHidden());
}

// Saved in "<name>.files/extension.txt" under keys of its own; the layout file keeps its 22
// lines; a reset clears the group and opening the layout brings it back.
void TestBarcodeGroup::keptInTheCompanionFile() {
  TempEnv env;
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.show();
  BarcodeGroup& g = form.barcodeGroup();
  chooseKind(g, BarcodeKind::Ean13);
  g.TextBarX->setText("-12.5");
  g.TextBarY->setText("18");
  g.TextBarHeight->setText("14");
  g.TextBarModule->setText("0.4");
  g.CheckBarText->setChecked(true);
  form.filePanel().ShowFilePanel(9);
  form.TextOPEN->setText("bc");
  QTest::mouseClick(form.CommandOPEN[0], Qt::LeftButton);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));

  QFile layout(form.LayoutFolder + "bc");
  QVERIFY(layout.open(QIODevice::ReadOnly));
  QCOMPARE(layout.readAll().count("\r\n"), 22);
  QFile companion(form.LayoutFolder + "bc.files/extension.txt");
  QVERIFY(companion.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(companion.readAll());
  for (const char* line : {"barcode = jan", "barcode_x = -12.5", "barcode_y = 18", "barcode_height = 14",
                           "barcode_module = 0.4", "barcode_text = on"})
    QVERIFY2(text.contains(QString::fromLatin1(line) + "\n"), line);

  // The toolbar's reset: one number per sheet, no barcode.
  pressIcon(form, 3);
  QCOMPARE(boxes.shown.size(), 1);  // the question, answered yes
  boxes.shown.clear();
  QCOMPARE(g.ComboBarcode->currentText(), QString("なし"));
  QVERIFY(form.imposePanel().extension().isOff());

  form.filePanel().ShowFilePanel(10);
  form.TextOPEN->setText("bc");
  QTest::mouseClick(form.CommandOPEN[0], Qt::LeftButton);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(g.ComboBarcode->currentText(), barcodeKindName(BarcodeKind::Ean13));
  QCOMPARE(g.TextBarX->text(), QString("-12.5"));
  QCOMPARE(g.TextBarHeight->text(), QString("14"));
  QCOMPARE(g.TextBarModule->text(), QString("0.4"));
  QVERIFY(g.CheckBarText->isChecked());
  BarcodeStyle expected;
  expected.kind = BarcodeKind::Ean13;
  expected.dx = -12.5;
  expected.dy = 18;
  expected.height = 14;
  expected.module = 0.4;
  expected.humanText = true;
  QCOMPARE(form.imposePanel().extension().barcode, expected);
}

// The window's print command sends the number, then its symbol as filled rectangles at the
// page's offsets.
void TestBarcodeGroup::printsFromTheWindow() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  BarcodeGroup& g = form.barcodeGroup();
  form.TextHead->setText("No.");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextStart->setText("98");
  form.TextMai->setText("2");
  form.TextLIchi[0]->setText("40");
  form.TextLIchi[1]->setText("50");
  chooseKind(g, BarcodeKind::Qr);
  g.TextBarX->setText("20");
  g.TextBarY->setText("15");
  g.TextBarSize->setText("21");  // version 1: modules of 1 mm
  ScriptedMessageBoxes boxes;
  printFromWindow(form);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QCOMPARE(printer.printed.size(), 2);
  QCOMPARE(printer.printed[1].text, QString("No.099"));

  // A4 Auto-1: offsets -3, -3. The first page's rectangles, between its Print and NewPage.
  const qsizetype from = printer.calls.indexOf("Print No.098");
  const qsizetype to = printer.calls.indexOf("NewPage");
  QVERIFY(from >= 0 && to > from);
  const BarcodeResult sym = encodeBarcode("No.098", form.imposePanel().extension().barcode);
  QVERIFY(sym.ok());
  QCOMPARE(to - from - 1, sym.symbol.bars.size());
  // The finder pattern's top row: 7 modules from the symbol's corner at 57, 62.
  QCOMPARE(printer.calls[from + 1], QString("Rect 57 62 7 1"));
  for (qsizetype i = from + 1; i < to; ++i) QVERIFY(printer.calls[i].startsWith("Rect "));
}

void TestBarcodeGroup::refusedFromTheWindow() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  BarcodeGroup& g = form.barcodeGroup();
  form.TextHead->setText("4901234");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("5"));
  form.TextStart->setText("99990");
  form.TextMai->setText("20");
  chooseKind(g, BarcodeKind::Ean13);
  ScriptedMessageBoxes boxes;
  printFromWindow(form);
  QVERIFY(printer.calls.isEmpty());
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY2(boxes.shown[0].text.contains(QStringLiteral("「4901234100000」")), qPrintable(boxes.shown[0].text));
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("JAN")));
  QCOMPARE(boxes.shown[0].title, QString("ペルノア"));
}

// A module, bar height or QR side of 0 (or below what prints) typed into its box is never
// taken: the box and the note say so, the style keeps the size in effect, and a save writes
// that size.
void TestBarcodeGroup::unprintableSizesAreRefused_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("kept");
  QTest::addColumn<QString>("good");
  QTest::newRow("module 0") << int(BarcodeKind::Code128) << "TextBarModule" << "0" << "barcode_module" << "0.33" << "0.5";
  QTest::newRow("module 0.05") << int(BarcodeKind::Code128) << "TextBarModule" << "0.05" << "barcode_module" << "0.33" << "0.5";
  QTest::newRow("module 3") << int(BarcodeKind::Ean13) << "TextBarModule" << "3" << "barcode_module" << "0.33" << "0.5";
  QTest::newRow("height 0") << int(BarcodeKind::Ean13) << "TextBarHeight" << "0" << "barcode_height" << "10" << "7";
  QTest::newRow("height empty") << int(BarcodeKind::Code128) << "TextBarHeight" << "" << "barcode_height" << "10" << "7";
  QTest::newRow("QR size 0") << int(BarcodeKind::Qr) << "TextBarSize" << "0" << "barcode_size" << "15" << "7";
}

void TestBarcodeGroup::unprintableSizesAreRefused() {
  if (!barcodesAvailable()) QSKIP("built without libzint");
  QFETCH(int, kind);
  QFETCH(QString, box);
  QFETCH(QString, typed);
  QFETCH(QString, key);
  QFETCH(QString, kept);
  QFETCH(QString, good);
  TempEnv env;
  ScriptedMessageBoxes boxes;
  Form1 form(env.env, std::make_unique<RecordingPrinter>());
  form.show();
  BarcodeGroup& g = form.barcodeGroup();
  chooseKind(g, BarcodeKind(kind));
  form.TextStart->setText("123456789012");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("12"));
  auto* e = g.FrameBarcode->findChild<QLineEdit*>(box);
  QVERIFY(e);
  const BarcodeStyle before = g.style();
  e->selectAll();
  e->del();
  QTest::keyClicks(e, typed);
  QCOMPARE(e->text(), typed);
  QCOMPARE(g.style(), before);
  QCOMPARE(form.imposePanel().barcode(), before);
  QVERIFY(e->styleSheet().contains("#ffe0e0"));
  QVERIFY(!g.LabelBarNote->isHidden());
  QVERIFY2(g.LabelBarNote->text().startsWith("この大きさでは印刷できません"), qPrintable(g.LabelBarNote->text()));
  // The preview still shows the symbol at the size in effect.
  QCOMPARE(g.PictureBarcode->items().size(), 1);
  if (qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR")) {
    pressIcon(form, 11);
    form.grab().save(qEnvironmentVariable("JX_SCREENSHOT_DIR") + "/barcode-refused-" + box + ".png");
    pressIcon(form, 11);
  }

  form.filePanel().ShowFilePanel(9);
  form.TextOPEN->setText("sizes");
  QTest::mouseClick(form.CommandOPEN[0], Qt::LeftButton);
  QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).text));
  QFile companion(form.LayoutFolder + "sizes.files/extension.txt");
  QVERIFY(companion.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(companion.readAll());
  QVERIFY2(text.contains(key + " = " + kept + "\n"), qPrintable(text));

  // A printable size again: taken, and the box is plain.
  e->selectAll();
  QTest::keyClicks(e, good);
  QCOMPARE(valOf(e->text()), valOf(good));
  QVERIFY(!(g.style() == before));
  QVERIFY(!e->styleSheet().contains("#ffe0e0"));
  QVERIFY(g.LabelBarNote->isHidden());
}

QTEST_MAIN(TestBarcodeGroup)
#include "tst_barcodegroup.moc"
