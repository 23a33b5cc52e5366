// The print command of the main window on a recording printer: what the run reads from the
// main window's controls and from the printer dialog, and that a cancelled dialog prints nothing.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "layout/swatch.h"
#include "printing/formprt.h"
#include "printing/printrun.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

using namespace jx;
using namespace jx::test;

namespace {

void pressPrintIcon(Form1& form) {
  QTest::mousePress(form.CommandOption[4], Qt::LeftButton);
  QTest::mouseRelease(form.CommandOption[4], Qt::LeftButton);
}

}  // namespace

class TestPrintRunForm : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { setModalHook(nullptr); }
  void readsTheControls();
  void cancelledDialogPrintsNothing();
  void startGuardFromTheBox();
};

void TestPrintRunForm::readsTheControls() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));

  // The 120 x 235 mm envelope with its 25 mm flap, under NoSetting, with both adjustments.
  form.ComboP->setCurrentIndex(5);
  QCOMPARE(form.TextIchi[3]->text(), QString("25"));
  form.TextHead->setText("A");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("4"));
  form.ComboFontSize->setCurrentIndex(form.ComboFontSize->findText("20"));
  form.Check1[0]->setChecked(true);
  form.Check1[2]->setChecked(true);
  setSwatchColour(form.CommandCol, 0x0000ff);
  form.TextStart->setText("-1");
  form.TextStep->setText("2");
  form.TextMai->setText("3");
  form.TextIchi[0]->setText("1.5");
  form.TextIchi[1]->setText("2");
  form.TextLIchi[0]->setText("30");
  form.TextLIchi[1]->setText("40");
  const QString font = form.ComboFont->currentText();

  QString outcome;
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    QCOMPARE(dialog->ComboPSL->itemText(2), QString("000 NoSetting"));
    dialog->ComboPSL->setCurrentIndex(2);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
    outcome = dialog->LabelBool->text();
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  QCOMPARE(outcome, QString("0"));
  QVERIFY(boxes.shown.isEmpty());
  // NoSetting: no paper; OffsetX = R - 5.5, OffsetY = U - 2 + F.
  const QStringList expected{
      "Orientation 1", "ScaleMode 6", "ForeColor 255", "FontName " + font, "FontSize 20",
      "FontBold 1", "FontItalic 0", "FontUnderline 1",
      "CurrentX 26.5", "CurrentY 64.5", "Print A-0001", "NewPage",
      "CurrentX 26.5", "CurrentY 64.5", "Print A0001", "NewPage",
      "CurrentX 26.5", "CurrentY 64.5", "Print A0003", "EndDoc"};
  QCOMPARE(printer.calls, expected);
  // The run changed no control.
  QCOMPARE(form.TextStart->text(), QString("-1"));
  QCOMPARE(form.TextLIchi[0]->text(), QString("30"));
}

void TestPrintRunForm::cancelledDialogPrintsNothing() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->CommandPrt[1], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  QVERIFY(printer.calls.isEmpty());
  QVERIFY(boxes.shown.isEmpty());
}

// The box's whole text is read: 3e9 is refused before anything reaches the printer.
void TestPrintRunForm::startGuardFromTheBox() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.TextStart->setText("3e9");
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  pressPrintIcon(form);
  QVERIFY(printer.calls.isEmpty());
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].text, QString("開始番号が大きすぎます"));
  QCOMPARE(boxes.shown[0].title, QString("ペルノア"));

  // The box holds at most 9 characters: 999999999 is the largest number typed, and it prints.
  form.TextStart->setText("999999999");
  form.TextMai->setText("1");
  boxes.shown.clear();
  pressPrintIcon(form);
  QVERIFY(boxes.shown.isEmpty());
  QCOMPARE(printer.printed.size(), 1);
  QCOMPARE(printer.printed[0].text, QString("999999999"));
}

QTEST_MAIN(TestPrintRunForm)
#include "tst_printrun_form.moc"
