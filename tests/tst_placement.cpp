/*
 * Drives a Form1 through its X and Y boxes, clicks and drops, and checks that box text and number
 * label stay in step. A box counts in half millimetres: its value is rounded half to even and
 * halved to give the label's position, so 30 means 15 mm. Where the label would leave the sheet,
 * box and label are both pulled back, to 0 or to the far edge. A drop goes the other way, from a
 * point in mm to at most five characters of box text, which then place the label. Each test builds
 * its own TempEnv and form, so their order does not matter.
 */
#include <QtTest>

#include "app/form1.h"
#include "common/numtext.h"
#include "common/units.h"
#include "layout/numberlabel.h"
#include "layout/numberplacement.h"
#include "layout/previewbox.h"
#include "support/tempenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>

using namespace jx;

class TestPlacement : public QObject {
  Q_OBJECT
 private slots:
  void typingIntoX();
  // Qt Test pairs this slot with typed() by its name and runs typed() once for each row.
  void typed_data();
  void typed();
  void labelWiderThanSheet();
  void clickOnLabel();
  void dropOnPreview();
  void dropElsewhereChangesNothing();
  void focusSelectsWholeText();
};

void TestPlacement::typingIntoX() {
  test::TempEnv t;
  Form1 form(t.env);
  QLineEdit* x = form.TextLIchi[0];
  x->clear();
  // The label must follow after each key, not when the box loses focus: "3" gives 1.5 mm and "30"
  // gives 15 mm.
  QTest::keyClick(x, '3');
  QCOMPARE(form.LabelNo->leftMm(), 1.5f);
  QTest::keyClick(x, '0');
  QCOMPARE(form.LabelNo->leftMm(), 15.0f);
  QTest::keyClick(x, '0');
  // 300 lies beyond the sheet: pulled back so that the label ends at its right edge.
  const float wi = form.Picture1->innerWidthMm(), lw = form.LabelNo->widthMm();
  QCOMPARE(x->text(), numberText(2 * wi - 2 * lw).left(5));
  QVERIFY(x->text().size() <= 5);
  // Half a millimetre of slack covers the rounding to a whole box value, up to 0.25 mm, and the
  // digits lost when the text is cut to five characters.
  QVERIFY(std::abs(form.LabelNo->leftMm() + lw - wi) <= 0.5f);
}

// What the X box ends with after a text is put into it, and where the label goes.
void TestPlacement::typed_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("box");
  QTest::addColumn<float>("left");
  QTest::newRow("negative") << "-5" << "0" << 0.0f;
  // Text that is no number yet stays in the box and counts as 0; only a real negative value is
  // rewritten to "0".
  QTest::newRow("lone minus") << "-" << "-" << 0.0f;
  QTest::newRow("letters") << "abc" << "abc" << 0.0f;
  // The box keeps its fraction while the label takes the even neighbour: 50.5 goes to 50 and 25
  // mm, 51.5 goes to 52 and 26 mm.
  QTest::newRow("50.5 to even") << "50.5" << "50.5" << 25.0f;
  QTest::newRow("51.5 to even") << "51.5" << "51.5" << 26.0f;
  QTest::newRow("just inside the edge") << "207" << "207" << 103.5f;
  // An empty box column marks a row whose result depends on the sheet and label sizes; typed()
  // then works out both expected values, and the -1 is not used.
  QTest::newRow("beyond 16 bits is beyond the edge") << "99999" << "" << -1.0f;
  QTest::newRow("exponent beyond the edge") << "1e10" << "" << -1.0f;
  QTest::newRow("far negative") << "-1e10" << "0" << 0.0f;
}

void TestPlacement::typed() {
  QFETCH(QString, text);
  QFETCH(QString, box);
  QFETCH(float, left);
  test::TempEnv t;
  Form1 form(t.env);
  form.TextLIchi[0]->setText(text);
  const float wi = form.Picture1->innerWidthMm(), lw = form.LabelNo->widthMm();
  if (box.isEmpty()) {  // pulled back to the sheet's edge
    box = numberText(2 * wi - 2 * lw).left(5);
    left = float(roundHalfEven(valOf(box))) / 2;
  }
  QCOMPARE(form.TextLIchi[0]->text(), box);
  QCOMPARE(form.LabelNo->leftMm(), left);
  // Typing into X must leave Y at its starting 100, which is 50 mm.
  QCOMPARE(form.LabelNo->topMm(), 50.0f);
}

void TestPlacement::labelWiderThanSheet() {
  test::TempEnv t;
  Form1 form(t.env);
  form.ComboP->setCurrentIndex(2);
  form.ComboFontSize->setCurrentText("50");
  form.ComboKeta->setCurrentText("24");
  // Checks the premise: if the label fitted on the sheet, 150 could be a valid position and the
  // rest would prove nothing. When it does not fit, the far limit is negative and 0 wins.
  QVERIFY(form.LabelNo->widthMm() > form.Picture1->innerWidthMm());
  form.TextLIchi[0]->setText("150");
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("0"));
  QCOMPARE(form.LabelNo->leftMm(), 0.0f);
  // Y beyond the sheet is pulled back the same way.
  form.TextLIchi[1]->setText("500");
  const float hi = form.Picture1->innerHeightMm(), lh = form.LabelNo->heightMm();
  QCOMPARE(form.TextLIchi[1]->text(), numberText(2 * hi - 2 * lh).left(5));
}

void TestPlacement::clickOnLabel() {
  test::TempEnv t;
  Form1 form(t.env);
  form.TextLIchi[0]->setText("200");
  form.ComboP->setCurrentIndex(2);  // pulls the label inside; the box keeps 200
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("200"));
  const float left = form.LabelNo->leftMm(), top = form.LabelNo->topMm();
  // A click without moving drops the label on itself at the press point.
  form.placement().LabelNo_MouseDown(Qt::RightButton, 300, 150, false);
  // Press and drop at the same point cancel out, so the box gets twice the label's current left
  // edge in place of the stale 200.
  form.placement().LabelNo_DragDrop(300, 150);
  QCOMPARE(valOf(form.TextLIchi[0]->text()), valOf(numberText(double(left) * 2).left(5)));
  QVERIFY(std::abs(valOf(form.TextLIchi[0]->text()) - 2 * left) < 0.01);
  QVERIFY(std::abs(valOf(form.TextLIchi[1]->text()) - 2 * top) < 0.01);
  QVERIFY(form.TextLIchi[0]->text().size() <= 5);
  // The label is placed again from the rounded box value, so it can shift slightly even on a plain
  // click: a box of 150.7 would put it at 75.5 mm.
  QCOMPARE(form.LabelNo->leftMm(), float(roundHalfEven(valOf(form.TextLIchi[0]->text()))) / 2);
}

void TestPlacement::dropOnPreview() {
  test::TempEnv t;
  Form1 form(t.env);
  NumberPlacement& p = form.placement();
  p.LabelNo_MouseDown(Qt::LeftButton, 600, 90, false);
  // The press comes in twips, 1/1440 inch or 0.0176389 mm each, so 600 twips are about 10.58 mm.
  QCOMPARE(p.grabOffsetX(), float(600 * 0.0176389));
  p.Picture1_DragDrop(40, 30);
  // The drop point is where the pointer is, so the grab offset comes off first: (40 - 10.583) * 2
  // = 58.83, and the label goes to 59 / 2 = 29.5 mm.
  QCOMPARE(form.TextLIchi[0]->text(), numberText((40.0f - p.grabOffsetX()) * 2).left(5));
  QCOMPARE(form.TextLIchi[1]->text(), numberText((30.0f - p.grabOffsetY()) * 2).left(5));
  QCOMPARE(form.LabelNo->topMm(), float(roundHalfEven(valOf(form.TextLIchi[1]->text()))) / 2);
  // The grab point closer to the left edge than the grab offset: negative, so "0".
  p.Picture1_DragDrop(5, 30);
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("0"));
  QCOMPARE(form.LabelNo->leftMm(), 0.0f);
  // Taken 30 twips (2 px) into the label and dropped at 26 px: 24 px, 6.35 mm, on paper 12.7;
  // in single precision that is 12.699999, which must not show as 12.69.
  p.LabelNo_MouseDown(Qt::LeftButton, 30, 30, false);
  p.Picture1_DragDrop(pxToMm(26), pxToMm(26));
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("12.7"));
  QCOMPARE(form.TextLIchi[1]->text(), QStringLiteral("12.7"));
}

void TestPlacement::dropElsewhereChangesNothing() {
  test::TempEnv t;
  Form1 form(t.env);
  // Sends the enter and drop events straight to one widget and tells whether it accepted the drop.
  // The events only point to the mime data, which therefore has to outlive both calls.
  auto dropOn = [&](QWidget* w) {
    QMimeData mime;
    mime.setData(kNumberLabelMime, "LabelNo");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
  };
  // A press at the label's corner makes the grab offset zero, so the last check can use the bare
  // drop point.
  form.placement().LabelNo_MouseDown(Qt::LeftButton, 0, 0, false);
  dropOn(form.PictureVVer);
  dropOn(form.VScroll1);
  dropOn(&form);
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("100"));
  QCOMPARE(form.TextLIchi[1]->text(), QStringLiteral("100"));
  QCOMPARE(form.LabelNo->leftMm(), 50.0f);
  // The sheet itself takes the drop.
  QVERIFY(dropOn(form.Picture1->inner()));
  // 5 px are 1.3229 mm, doubled 2.6458, cut to "2.645".
  QCOMPARE(form.TextLIchi[0]->text(), numberText(float(pxToMm(5)) * 2).left(5));
}

void TestPlacement::focusSelectsWholeText() {
  test::TempEnv t;
  Form1 form(t.env);
  form.show();
  // Focus events need an active window, so the test cannot go on before this.
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.TextHead->setText("No.");
  form.TextMai->setText("123");
  form.TextStep->setFocus();
  QTest::keyClick(form.TextStep, Qt::Key_Tab);
  // Polls, because the selection may be made only after the focus event has been handled.
  QTRY_COMPARE(form.TextMai->selectedText(), QStringLiteral("123"));
  form.TextHead->setFocus();
  // Gives a late selection time to appear; a polling check for "nothing selected" would pass at
  // once and miss it.
  QTest::qWait(20);
  QCOMPARE(form.TextHead->selectedText(), QString());
  form.TextLIchi[1]->setFocus(Qt::TabFocusReason);
  QTRY_COMPARE(form.TextLIchi[1]->selectedText(), QStringLiteral("100"));
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
