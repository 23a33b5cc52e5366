/*
 * Drives Form1 windows through their own widgets and compares the label, the preview sheet and the
 * boxes with sizes worked out here. The preview is at half scale: paper millimetres and font sizes
 * are halved on the way in and doubled again for the size display. Except for the preset rows,
 * which share one window, a test that needs a window builds its own in a temporary environment and
 * so starts from the defaults. The typeface and number text tests call free functions without a
 * window. QtTest runs each test once per row of the _data slot that bears its name.
 */
#include <QtTest>

#include "app/form1.h"
#include "common/units.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "layout/numbertext.h"
#include "layout/pagepreview.h"
#include "layout/paperpresets.h"
#include "layout/previewbox.h"
#include "layout/swatch.h"
#include "support/tempenv.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cmath>

using namespace jx;

namespace {
// The label's size as its font and text give it: whole pixels, then millimetres.
QSizeF expectedLabelMm(const QFont& f, const QString& text) {
  QFontMetricsF fm(f);
  // An italic last glyph can lean past its advance, and a trailing blank has an advance but no
  // ink, so the larger of the two measures counts.
  const double w = std::max(fm.horizontalAdvance(text), fm.boundingRect(text).right());
  // Rounding up comes before the conversion because a widget has whole pixels: 80.2 px counts as
  // 81 px and then becomes millimetres. Converted first, the result would miss the label's size by
  // a fraction of a pixel.
  return {pxToMm(std::ceil(w)), pxToMm(std::ceil(fm.height()))};
}

// The rightmost column that the text's ink reaches, drawn from x 0 as the label draws it.
int inkRight(const QFont& f, const QString& text) {
  QImage img(QSize(2000, 400), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it needs the white fill before dark pixels can be
  // taken for ink.
  img.fill(Qt::white);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&img);
    p.setFont(f);
    p.setPen(Qt::black);
    // A QPointF gives the baseline, not the top. With the ascent added, the text's top lies about
    // 100 px down, which leaves room for tall glyphs on both sides.
    p.drawText(QPointF(0, QFontMetricsF(f).ascent() + 100), text);
  }
  // Scanning from the right makes the first dark pixel the answer. Greys of 200 and above are
  // passed over as faint edge smoothing. Blank text gives -1, which is below any label width.
  for (int x = img.width() - 1; x >= 0; --x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 200) return x;
  return -1;
}

// Picks a row of a drop-down list as the user does: opens it and clicks the row.
void pickRow(QComboBox* combo, int row) {
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QTRY_VERIFY(view->isVisible());
  QTest::qWait(QApplication::doubleClickInterval() + 50);  // a release right after opening is ignored
  // visualRect answers in viewport coordinates, so the click has to go to the viewport and not to
  // the view around it.
  const QRect r = view->visualRect(combo->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  QTRY_VERIFY(!view->isVisible());
}
// The preview reports its millimetres as float, and QCOMPARE needs the same type on both sides.
float band() { return float(Form1::bandHeightMm()); }
}  // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase before and
// cleanupTestCase after them.
class TestLayout : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { shared_ = std::make_unique<Form1>(env_.env); }
  void cleanupTestCase() { shared_.reset(); }
  void presets_data();
  void presets();
  void resetOnFreshWindow();
  void resetPlacesTwice();
  void resetKeepsPrefix();
  void labelFollowsControls();
  void prefixIsNeverMarkup();
  void previewForA4AndPostcard();
  void scrollThenSmallerPaper();
  void pullBackOnSmallerPaper();
  void labelWiderThanSheet();
  void gridDrawnOnce();
  void typefaceMatching_data();
  void typefaceMatching();
  void numberText_data();
  void numberText();
  void typefaceList_data();
  void typefaceList();
  void italicShowsWhole_data();
  void italicShowsWhole();
  void paperPickRunsEveryTime();

 private:
  // Declared before shared_, so it is destroyed after it and the shared window never outlives its
  // environment.
  test::TempEnv env_;
  // Keeps its state from one preset row to the next: row 5 is chosen in a window that still shows
  // row 4.
  std::unique_ptr<Form1> shared_;
};

void TestLayout::presets_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("flap");
  QTest::addColumn<bool>("landscape");
  // One entry per row of the paper list, in the list's order. The sizes are strings because they
  // are compared with the text of the boxes. The landscape flag can't be worked out from the
  // sizes: 180 x 115 is wider than tall and still not a landscape row.
  const struct {
    const char* w;
    const char* h;
    const char* f;
    bool l;
  } rows[18] = {{"210", "297", "0", false}, {"182", "257", "0", false}, {"100", "148", "0", false},
                {"90", "205", "20", false}, {"205", "90", "0", true},   {"120", "235", "25", false},
                {"235", "120", "0", true},  {"119", "197", "25", false}, {"142", "205", "25", false},
                {"162", "229", "30", false}, {"190", "240", "30", false}, {"197", "267", "30", false},
                {"162", "114", "0", true},  {"148", "98", "0", true},   {"180", "115", "0", false},
                {"297", "210", "0", true},  {"257", "182", "0", true},  {"148", "100", "0", true}};
  // The loop index serves both as the row's name and as the index chosen in the drop-down list, so
  // the order of the table matters.
  for (int i = 0; i < 18; ++i)
    QTest::addRow("row %d", i) << i << rows[i].w << rows[i].h << rows[i].f << rows[i].l;
}

void TestLayout::presets() {
  QFETCH(int, index);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(QString, flap);
  QFETCH(bool, landscape);
  const QString row = paperPresetRows().at(index);
  // The rows have fixed columns, so a value can be cut out by position. Characters 7 to 9 hold the
  // width, 10 to 12 the " x ", 13 to 15 the height and 16 to 23 blanks. A name padded to another
  // length would shift every column after it.
  QCOMPARE(row.size(), 31);
  QCOMPARE(row.mid(10, 3), QStringLiteral(" x "));
  QCOMPARE(row.mid(16, 8), QString(8, u' '));
  QCOMPARE(isLandscapeRow(row), landscape);
  QCOMPARE(row.at(6) == u'横', landscape);
  // Choosing the row fills the hidden paper values.
  Form1& form = *shared_;
  // For row 0 the window already stands on this index, so no change is signalled and the checks
  // below see the values it started with.
  form.ComboP->setCurrentIndex(index);
  QCOMPARE(form.ComboP->currentText(), row);
  QCOMPARE(form.LabelSize[0]->text(), width);
  QCOMPARE(form.LabelSize[1]->text(), height);
  QCOMPARE(form.TextIchi[3]->text(), flap);
  // Half scale: a 210 mm wide sheet has a 105 mm wide preview.
  QCOMPARE(double(form.Picture1->outerWidthMm()), width.toDouble() / 2);
  QCOMPARE(double(form.Picture1->outerHeightMm()), height.toDouble() / 2);
}

// Checks a window straight after its construction, with no call to the reset, so the defaults have
// to be in place by then.
void TestLayout::resetOnFreshWindow() {
  test::TempEnv t;
  Form1 form(t.env);
  NumberLabel* label = form.LabelNo;
  QCOMPARE(label->text(), QStringLiteral("00000000"));
  QCOMPARE(form.ComboFont->currentText(), QStringLiteral("OCR B"));
  // The default is kept without the blank, while the list and the font carry the installed name
  // "OCR B". The two meet through a match that ignores blanks.
  QCOMPARE(form.layout().defaultTypeface(), QStringLiteral("OCRB"));
  QCOMPARE(label->font().family(), QStringLiteral("OCR B"));
  // Half of the 29 in the size box, as the preview is at half scale.
  QCOMPARE(label->font().pointSizeF(), 14.5);
  QVERIFY(!label->font().bold() && !label->font().italic() && !label->font().underline());
  QCOMPARE(form.ComboFontSize->currentText(), QStringLiteral("29"));
  QCOMPARE(form.ComboFontSize->count(), 42);
  QCOMPARE(form.ComboKeta->currentText(), QStringLiteral("8"));
  QCOMPARE(form.ComboKeta->count(), 24);
  QCOMPARE(form.ComboP->currentIndex(), 0);
  QCOMPARE(swatchColour(form.CommandCol), 0);
  QCOMPARE(label->textColour(), 0);
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("100"));
  QCOMPARE(form.TextLIchi[1]->text(), QStringLiteral("100"));
  QCOMPARE(form.TextStart->text(), QStringLiteral("1"));
  QCOMPARE(form.TextStep->text(), QStringLiteral("1"));
  QCOMPARE(form.TextMai->text(), QStringLiteral("10"));
  QCOMPARE(form.TextHead->text(), QString());
  // The boxes hold 100 paper millimetres, which is 50 in the preview.
  QCOMPARE(label->leftMm(), 50.0f);
  QCOMPARE(label->topMm(), 50.0f);
  // Size display: the label's size on paper with one decimal.
  const QSizeF mm = expectedLabelMm(label->font(), "00000000");
  // Doubling turns preview into paper millimetres, and the factor 10 keeps one decimal: 20.13
  // becomes 40.26, then 402.6, 403 and finally 40.3. The label's float is used from the start so
  // that both sides round alike.
  QCOMPARE(form.LabelLWH[0]->text(), QString::number(std::round(float(mm.width()) * 2 * 10) / 10, 'f', 1));
  QCOMPARE(form.LabelLWH[1]->text(), QString::number(std::round(float(mm.height()) * 2 * 10) / 10, 'f', 1));
  // A4 preview: taller than the room below the band, so it scrolls.
  PreviewBox* p = form.Picture1;
  QCOMPARE(p->outerWidthMm(), 105.0f);
  QCOMPARE(p->outerHeightMm(), 148.5f);
  QVERIFY(form.VScroll1->isEnabled());
  QCOMPARE(form.VScroll1->value(), 0);
  const float f = float(Form1::innerHeightMm()) - band();
  // The range is the part of the sheet that doesn't fit plus 8 mm. With 100 mm of room it would be
  // 148.5 - 100 + 8 = 56.5, and nearbyint takes that half to the even 56.
  QCOMPARE(form.VScroll1->maximum(), int(std::nearbyint(148.5f - f + 8)));
  QCOMPARE(form.VScroll1->pageStep(), 10);
  QCOMPARE(p->topMm(), band() + 4);
  QCOMPARE(p->leftMm(), (float(Form1::innerWidthMm()) - 105.0f) / 2);
}

void TestLayout::resetPlacesTwice() {
  test::TempEnv t;
  Form1 form(t.env);
  // Boxes as in a new window: the first placement then uses X 100 with the empty Y box.
  {
    // Blocked signals let the boxes be emptied without moving the label. The blockers end with
    // this inner block, so the reset below is heard again.
    QSignalBlocker b0(form.TextLIchi[0]), b1(form.TextLIchi[1]);
    form.TextLIchi[0]->clear();
    form.TextLIchi[1]->clear();
  }
  QList<QPointF> placed;
  // Direct connections run in the order they were made. This one comes after those the form made
  // while it was built, so it records the label where the form has just put it.
  for (QLineEdit* box : form.TextLIchi)
    connect(box, &QLineEdit::textChanged, [&] { placed << QPointF(form.LabelNo->leftMm(), form.LabelNo->topMm()); });
  form.layout().ResetLayoutToDefaults();
  // The reset fills X first: 100 gives 50, and the empty Y box counts as 0. Filling Y then moves
  // the label to (50, 50). Swapping the two steps would give (0, 50) first.
  QCOMPARE(placed, (QList<QPointF>{{50, 0}, {50, 50}}));
}

// The reset leaves the prefix and the first TextIchi box as typed, while paper, digits, bold and
// sheet count go back to their defaults. The label text shows both at once: the kept "N" before
// eight zeros.
void TestLayout::resetKeepsPrefix() {
  test::TempEnv t;
  Form1 form(t.env);
  form.TextHead->setText("N");
  form.TextIchi[0]->setText("2");
  form.ComboKeta->setCurrentIndex(2);
  form.ComboP->setCurrentIndex(2);
  form.Check1[0]->setChecked(true);
  form.TextMai->setText("3");
  form.layout().ResetLayoutToDefaults();
  QCOMPARE(form.LabelNo->text(), QStringLiteral("N00000000"));
  QCOMPARE(form.TextIchi[0]->text(), QStringLiteral("2"));
  QCOMPARE(form.ComboP->currentIndex(), 0);
  QVERIFY(!form.Check1[0]->isChecked());
  QVERIFY(!form.LabelNo->font().bold());
  QCOMPARE(form.TextMai->text(), QStringLiteral("10"));
}

// Each control acts on the label at once, without a further call. The text is the prefix and one
// zero per digit, and the font is half the chosen size, so 9 gives 4.5 and has to stay fractional.
void TestLayout::labelFollowsControls() {
  test::TempEnv t;
  Form1 form(t.env);
  NumberLabel* label = form.LabelNo;
  form.TextHead->setText("N");
  form.ComboKeta->setCurrentText("3");
  QCOMPARE(label->text(), QStringLiteral("N000"));
  form.ComboKeta->setCurrentText("24");
  QCOMPARE(label->text(), "N" + QString(24, u'0'));
  form.ComboFontSize->setCurrentText("50");
  QCOMPARE(label->font().pointSizeF(), 25.0);
  form.ComboFontSize->setCurrentText("9");
  QCOMPARE(label->font().pointSizeF(), 4.5);
  // Measured after the last change of text and font, so a label that kept an earlier size would
  // fail here.
  const QSizeF mm = expectedLabelMm(label->font(), label->text());
  QCOMPARE(label->widthMm(), float(mm.width()));
  QCOMPARE(label->heightMm(), float(mm.height()));
  // Bold on and off again gives the former size display back.
  form.ComboFontSize->setCurrentText("36");
  // The texts are stored before bold goes on. Getting the same ones back shows that the size is
  // measured afresh and doesn't build up from change to change.
  const QString w = form.LabelLWH[0]->text(), h = form.LabelLWH[1]->text();
  form.Check1[0]->setChecked(true);
  QVERIFY(label->font().bold());
  form.Check1[0]->setChecked(false);
  QCOMPARE(form.LabelLWH[0]->text(), w);
  QCOMPARE(form.LabelLWH[1]->text(), h);
  form.Check1[1]->setChecked(true);
  form.Check1[2]->setChecked(true);
  QVERIFY(label->font().italic() && label->font().underline());
}

void TestLayout::prefixIsNeverMarkup() {
  // A prefix that looks like markup is drawn as its characters, as the printer prints it: the
  // ink runs to the label's right end, past where the eight zeros alone would end.
  test::TempEnv t;
  Form1 form(t.env);
  // Read as rich text, these tags would vanish and leave just the zeros, which is what makes them
  // a telling prefix.
  form.TextHead->setText(QStringLiteral("<i></i><i></i>"));
  QLabel* label = form.LabelNo;
  QCOMPARE(label->text(), QStringLiteral("<i></i><i></i>00000000"));
  const QImage image = label->grab().toImage();
  const int zerosEnd = int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(QStringLiteral("00000000"))));
  // The label has to be sized for the whole text too, not just for the zeros.
  QVERIFY(image.width() > zerosEnd + 10);
  // The top right corner stands for the background, and any pixel that differs from it counts as
  // ink.
  const QColor ground = image.pixelColor(image.width() - 1, 0);
  bool inkPastZeros = false;
  // Looks at a strip at the right end, half as wide as the zeros. At 10 px a character the zeros
  // end at 80, the 22 characters at 220, and the strip starts at 180, where text read as markup
  // would have left nothing.
  for (int x = image.width() - zerosEnd / 2; x < image.width() && !inkPastZeros; ++x)
    for (int y = 0; y < image.height() && !inkPastZeros; ++y)
      inkPastZeros = image.pixelColor(x, y) != ground;
  QVERIFY(inkPastZeros);
}

// A 100 x 148 sheet gives a 50 x 74 preview. That fits below the band, so the scroll bar is off
// and the sheet is centred in the room instead of sitting 4 mm below the band.
void TestLayout::previewForA4AndPostcard() {
  test::TempEnv t;
  Form1 form(t.env);
  form.ComboP->setCurrentIndex(2);
  PreviewBox* p = form.Picture1;
  QCOMPARE(p->outerWidthMm(), 50.0f);
  QCOMPARE(p->outerHeightMm(), 74.0f);
  QVERIFY(!form.VScroll1->isEnabled());
  const float f = float(Form1::innerHeightMm()) - band();
  QCOMPARE(p->topMm(), (f - 74.0f) / 2 + band());
  QCOMPARE(p->leftMm(), (float(Form1::innerWidthMm()) - 50.0f) / 2);
  // The border takes its width from both sides, so positions on the sheet are measured against
  // this smaller inner width.
  QCOMPARE(p->innerWidthMm(), float(50.0 - 2 * PreviewBox::borderMm()));
  // The widget follows the millimetres.
  QCOMPARE(p->x(), int(std::lround(mmToPx(p->leftMm()))));
  QCOMPARE(p->height(), int(std::lround(mmToPx(74))));
}

void TestLayout::scrollThenSmallerPaper() {
  test::TempEnv t;
  Form1 form(t.env);
  form.VScroll1->setValue(20);
  // The scroll value is in millimetres and moves the sheet up: at 20 its top lies 16 mm above the
  // lower edge of the band.
  QCOMPARE(form.Picture1->topMm(), band() - 20 + 4);
  form.ComboP->setCurrentIndex(2);
  QVERIFY(!form.VScroll1->isEnabled());
  // A sheet that fits switches the bar off but leaves its value. The return to 0 comes with the
  // next sheet that needs scrolling.
  QCOMPARE(form.VScroll1->value(), 20);
  form.ComboP->setCurrentIndex(0);
  QVERIFY(form.VScroll1->isEnabled());
  QCOMPARE(form.VScroll1->value(), 0);
  QCOMPARE(form.Picture1->topMm(), band() + 4);
  // At 0 throughout, A4 comes back to 4 mm below the band too.
  form.ComboP->setCurrentIndex(2);
  QVERIFY(form.Picture1->topMm() > band() + 4);
  form.ComboP->setCurrentIndex(0);
  // The bar was at 0 already, and setting the same value sends no valueChanged. The sheet
  // therefore has to be placed by the paper change itself, or it would stay centred.
  QCOMPARE(form.Picture1->topMm(), band() + 4);
}

void TestLayout::pullBackOnSmallerPaper() {
  test::TempEnv t;
  Form1 form(t.env);
  form.TextLIchi[0]->setText("200");
  form.TextLIchi[1]->setText("40");
  QCOMPARE(form.LabelNo->leftMm(), 100.0f);
  form.ComboP->setCurrentIndex(2);
  // At 100 mm the label would start beyond the 50 mm sheet, so it is moved left until its right
  // edge meets the inner edge. The Y position, 20 mm, is on the sheet and stays.
  QCOMPARE(form.LabelNo->leftMm(), form.Picture1->innerWidthMm() - form.LabelNo->widthMm());
  QCOMPARE(form.LabelNo->topMm(), 20.0f);
  // Just the label moves. The box keeps what was typed, so the two differ after a pull back.
  QCOMPARE(form.TextLIchi[0]->text(), QStringLiteral("200"));
  // A label that only sticks out is not moved.
  form.ComboP->setCurrentIndex(0);
  form.TextLIchi[0]->setText("80");
  form.ComboP->setCurrentIndex(2);
  // 80 gives 40 mm, which is still on the 50 mm sheet, and the start of the label is what decides.
  QCOMPARE(form.LabelNo->leftMm(), 40.0f);
}

void TestLayout::labelWiderThanSheet() {
  test::TempEnv t;
  Form1 form(t.env);
  form.ComboFontSize->setCurrentText("50");
  form.ComboKeta->setCurrentText("24");
  form.TextLIchi[0]->setText("150");
  QVERIFY(form.LabelNo->widthMm() > 50);
  form.ComboP->setCurrentIndex(2);
  // The pull back lines up the right edges and doesn't stop at 0. A label 120 mm wide on an inner
  // width of 49 mm would start at -71 mm.
  QVERIFY(form.LabelNo->leftMm() < 0);
  QCOMPARE(form.LabelNo->leftMm(), form.Picture1->innerWidthMm() - form.LabelNo->widthMm());
}

void TestLayout::gridDrawnOnce() {
  test::TempEnv t;
  Form1 form(t.env);
  // The grid is drawn into a background picture while the window is built. Changes of paper,
  // scrolling and repaints reuse it, so the count stays at 1.
  QCOMPARE(form.Picture1->gridDrawCount(), 1);
  for (int i = 0; i < 18; ++i) form.ComboP->setCurrentIndex(i);
  form.VScroll1->setValue(5);
  form.Picture1->repaint();
  QCOMPARE(form.Picture1->gridDrawCount(), 1);
  // The grid is the 297 mm sheet's: lines every 5 preview mm, grey dots.
  const QImage img = form.Picture1->background().toImage();
  QVERIFY(img.width() >= int(mmToPx(295)));
  const int y = int(std::round(mmToPx(5)));
  int grey = 0;
  // Each comparison adds 0 or 1. A solid line would give 200 over these columns and an empty row
  // close to 0, so the bounds below leave just a broken line.
  for (int x = 0; x < 200; ++x) grey += img.pixelColor(x, y) == QColor(128, 128, 128);
  QVERIFY(grey > 40 && grey < 160);  // dotted, not solid
}

void TestLayout::typefaceMatching_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("index");
  QTest::newRow("exact") << "OCR B" << 1;
  QTest::newRow("without blank") << "OCRB" << 1;
  QTest::newRow("case") << "ocr b" << 1;
  QTest::newRow("none") << "Arial" << -1;
}

void TestLayout::typefaceMatching() {
  QFETCH(QString, name);
  QFETCH(int, index);
  // The result is an index from 0 into the list as given, or -1 if no name matches. Case and
  // blanks don't count.
  QCOMPARE(findTypeface({"IPAGothic", "OCR B", "OCR-B 10 BT"}, name), index);
}

void TestLayout::numberText_data() {
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("digits");
  QTest::addColumn<QString>("text");
  QTest::newRow("padded") << "N" << 7 << 8 << "N00000007";
  QTest::newRow("longer value written whole") << "" << 123 << 2 << "123";
  QTest::newRow("negative padded after the sign") << "A" << -3 << 4 << "A-0003";
  QTest::newRow("no digit count") << "" << 42 << 0 << "42";
  QTest::newRow("zero") << "No." << 0 << 3 << "No.000";
  QTest::newRow("prefix kept as is") << "整理 " << 5 << 2 << "整理 05";
  // The lowest 32-bit value has no positive counterpart in 32 bits, so its sign can't be taken off
  // by negating an int. Its ten digits get two zeros to make twelve, with the sign in front and
  // not counted.
  QTest::newRow("32-bit bottom") << "" << std::numeric_limits<qint32>::min() << 12 << "-002147483648";
  QTest::newRow("24 digits") << "" << 1 << 24 << QString(23, u'0') + "1";
}

void TestLayout::numberText() {
  QFETCH(QString, prefix);
  QFETCH(int, value);
  QFETCH(int, digits);
  QFETCH(QString, text);
  // The digit count is a minimum: 123 with two digits is not cut, and 0 adds nothing.
  QCOMPARE(NumberText(prefix, value, digits), text);
}

// This main needs just the class declaration, so test bodies may follow it. It creates the
// QApplication before the test object, as widgets can't exist without one.
QTEST_MAIN(TestLayout)
void TestLayout::typefaceList_data() {
  QTest::addColumn<QStringList>("system");
  QTest::addColumn<QStringList>("listed");
  QTest::newRow("foundries merged") << QStringList{"C059 [urw]", "C059 [UKWN]", "OCR B"} << QStringList{"C059", "OCR B"};
  QTest::newRow("a family beside its foundry form") << QStringList{"Nimbus Sans", "Nimbus Sans [URW ]"}
                                                    << QStringList{"Nimbus Sans"};
  QTest::newRow("aliases left out") << QStringList{"Sans Serif", "Serif", "Monospace", "DejaVu Sans"}
                                    << QStringList{"DejaVu Sans"};
  QTest::newRow("sorted ignoring case") << QStringList{"ipaGothic", "DejaVu Serif", "Abc"}
                                        << QStringList{"Abc", "DejaVu Serif", "ipaGothic"};
  // A foundry in brackets is dropped at the end of a name, as in the rows above, not in its
  // middle.
  QTest::newRow("brackets inside a name stay") << QStringList{"A [b] c"} << QStringList{"A [b] c"};
}

void TestLayout::typefaceList() {
  QFETCH(QStringList, system);
  QFETCH(QStringList, listed);
  const QStringList aliases = {"Sans Serif", "Serif", "Monospace"};
  // The check for aliases is passed in as a function, so the rows give the same result whatever
  // fonts are installed.
  QCOMPARE(screenTypefaces(system, [&](const QString& f) { return aliases.contains(f); }), listed);
}

void TestLayout::italicShowsWhole_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<bool>("bold");
  QTest::newRow("29") << "29" << false;
  QTest::newRow("50 bold") << "50" << true;
  QTest::newRow("9") << "9" << false;
}

// The slanted last digit reaches past its advance: the label is as wide as the ink.
void TestLayout::italicShowsWhole() {
  QFETCH(QString, size);
  QFETCH(bool, bold);
  test::TempEnv t;
  Form1 form(t.env);
  NumberLabel* label = form.LabelNo;
  form.ComboFontSize->setCurrentText(size);
  form.Check1[0]->setChecked(bold);
  const int upright = label->width();
  // Upright ink ends inside the label, so the width kept here is a sound start for the italic
  // comparison.
  QVERIFY(inkRight(label->font(), label->text()) < upright);
  form.Check1[1]->setChecked(true);
  QVERIFY(label->font().italic());
  // Measured again because the font has changed. The result is a column number counted from 0, so
  // in a label 100 px wide the last visible column is 99 and the comparison has to be strict.
  const int ink = inkRight(label->font(), label->text());
  QVERIFY2(ink < label->width(), qPrintable(QStringLiteral("ink to %1, label %2 wide").arg(ink).arg(label->width())));
  // The size display shows the label as it now is.
  QCOMPARE(form.LabelLWH[0]->text(), QString::number(std::round(label->widthMm() * 2 * 10) / 10, 'f', 1));
  form.Check1[1]->setChecked(false);
  // The extra width for the slant has to go again with italic, to the pixel.
  QCOMPARE(label->width(), upright);
}

// Picking the row already chosen runs the paper handler again: the preview goes back to the
// top. A pick that changes the row runs it once.
void TestLayout::paperPickRunsEveryTime() {
  test::TempEnv t;
  Form1 form(t.env);
  form.show();
  // The drop-down list opens as a window of its own and takes real clicks, so the form has to be
  // on screen first.
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QComboBox* paper = form.ComboP;
  QCOMPARE(paper->currentIndex(), 0);  // A4: the preview scrolls
  QVERIFY(form.VScroll1->isEnabled());
  form.VScroll1->setValue(30);
  const float top = form.Picture1->topMm();
  // Taken just before the pick and compared by difference, as building the window may have run the
  // handler already.
  int runs = form.layout().paperClicks();
  pickRow(paper, 0);
  // Picking the current row sends no currentIndexChanged, so a handler tied to that signal alone
  // would leave the count unchanged.
  QCOMPARE(form.layout().paperClicks(), runs + 1);
  QCOMPARE(form.VScroll1->value(), 0);
  // The top was noted while scrolled by 30 mm, so back at 0 the sheet lies 30 mm lower.
  QCOMPARE(form.Picture1->topMm(), top + 30.0f);

  runs = form.layout().paperClicks();
  pickRow(paper, 1);
  QCOMPARE(paper->currentIndex(), 1);
  // Lets the event loop run, so that a second, delayed call of the handler would show up in the
  // count.
  QTest::qWait(10);
  QCOMPARE(form.layout().paperClicks(), runs + 1);
  // By the keyboard, a change of row: once too.
  paper->setFocus();
  runs = form.layout().paperClicks();
  // With the list closed, Down moves a focused combo box to the next row, here from 1 to 2,
  // without a click in the list.
  QTest::keyClick(paper, Qt::Key_Down);
  QCOMPARE(paper->currentIndex(), 2);
  QTest::qWait(10);
  QCOMPARE(form.layout().paperClicks(), runs + 1);
}

#include "tst_layout.moc"
