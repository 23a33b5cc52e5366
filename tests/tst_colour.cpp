#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "app/modal.h"
#include "colour/colourchooser.h"
#include "colour/formcol.h"
#include "layout/numberlabel.h"
#include "layout/swatch.h"

using namespace jx;

namespace {

// What the dialog showed when it came up, and what the test did with it.
struct Opening {
  QStringList boxes;
  qint32 preview = -1;
  bool visible = false;
  bool modal = false;
};

QStringList boxTexts(const FormCol& d) {
  return {d.Text1[0]->text(), d.Text1[1]->text(), d.Text1[2]->text()};
}

qint32 rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// The colours the number label's text is drawn in, as the label shows itself.
bool labelShowsColour(QWidget* label, qint32 colour) {
  const QImage img = label->grab().toImage();
  const QColor want = colourFromValue(colour);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y) == want) return true;
  return false;
}

}  // namespace

class TestColour : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();

  void paletteFollowsTheTable();
  void dialogWindowAndControls();
  void focusOrder();
  void escCancelsEnterTakes_data();
  void escCancelsEnterTakes();
  void loadedOnceWithTheMainIcon();
  void openingSplitsTheSwatch_data();
  void openingSplitsTheSwatch();
  void palettePress_data();
  void palettePress();
  void boxEdits_data();
  void boxEdits();
  void leavingWithoutOk_data();
  void leavingWithoutOk();
  void okWithoutChangeKeepsTheColour();

 private:
  // Sets the swatch (and the label, as every writer does), clicks it, and lets act answer the
  // modal run.
  Opening openFromSwatch(qint32 swatch, const std::function<void(FormCol&)>& act);
  FormCol& dialog() { return form_->colourChooser().dialog(); }

  std::unique_ptr<QTemporaryDir> tmp_;
  std::unique_ptr<Form1> form_;
};

void TestColour::initTestCase() {
  tmp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(tmp_->isValid());
  const QString root = tmp_->path();
  for (const char* sub : {"prog", "drive", "config", "data"}) QVERIFY(QDir(root).mkpath(sub));
  StartupEnv env;
  env.programDir = root + "/prog";
  env.driveRoot = root + "/drive/";
  env.configDir = root + "/config";
  env.dataDir = root + "/data";
  form_ = std::make_unique<Form1>(env);
  QVERIFY(!form_->colourChooser().dialogLoaded());
}

void TestColour::cleanupTestCase() {
  setModalHook(nullptr);
  form_.reset();
}

void TestColour::init() { QVERIFY(form_); }

void TestColour::cleanup() { setModalHook(nullptr); }

Opening TestColour::openFromSwatch(qint32 swatch, const std::function<void(FormCol&)>& act) {
  setSwatchColour(form_->CommandCol, swatch);
  form_->LabelNo->setTextColour(swatch);
  Opening seen;
  setModalHook([&](QWidget* w) {
    auto* d = qobject_cast<FormCol*>(w);
    QVERIFY(d);
    seen.boxes = boxTexts(*d);
    seen.preview = d->previewColour();
    seen.visible = d->isVisible();
    seen.modal = d->isModal() || d->windowModality() != Qt::NonModal;
    QCOMPARE(d->previewTag(), QStringLiteral("-1"));
    act(*d);
  });
  form_->CommandCol->click();
  setModalHook(nullptr);
  return seen;
}

// The palette picture against the colour table, top row first, each cell red green blue.
void TestColour::paletteFollowsTheTable() {
  const char* const rows[kPaletteRows] = {
      "000000 202020 404040 606060 808080 A0A0A0 C0C0C0 E0E0E0 FFFFFF",
      "600000 800000 A00000 C00000 E00000 FF0000 FF4040 FF8080 FFC0C0",
      "606000 808000 A0A000 C0C000 E0E000 FFFF00 FFFF40 FFFF80 FFFFC0",
      "006000 008000 00A000 00C000 00E000 00FF00 40FF40 80FF80 C0FFC0",
      "006060 008080 00A0A0 00C0C0 00E0E0 00FFFF 40FFFF 80FFFF C0FFFF",
      "000060 000080 0000A0 0000C0 0000E0 0000FF 4040FF 8080FF C0C0FF",
      "600060 800080 A000A0 C000C0 E000E0 FF00FF FF40FF FF80FF FFC0FF",
  };
  const QImage picture = palettePicture();
  QCOMPARE(picture.size(), QSize(kPaletteColumns, kPaletteRows));
  for (int j = 0; j < kPaletteRows; ++j) {
    const QStringList cells = QString::fromLatin1(rows[j]).split(' ');
    for (int i = 0; i < kPaletteColumns; ++i) {
      const QColor want(QStringLiteral("#") + cells[i]);
      QCOMPARE(picture.pixelColor(i, j), want);
      QCOMPARE(colourFromValue(paletteColour(j, i)), want);
    }
  }
}

void TestColour::dialogWindowAndControls() {
  FormCol d(QIcon{});
  QCOMPARE(d.windowTitle(), QStringLiteral("色の変更"));
  QCOMPARE(d.size(), QSize(456, 256));
  QCOMPARE(d.minimumSize(), d.maximumSize());
  const Qt::WindowFlags flags = d.windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

  // Left, top, width, height in twips, and the text each control carries.
  struct Place {
    QWidget* w;
    int l, t, wd, h;
    QString text;
  };
  const Place places[] = {
      {d.Picture1, 240, 240, 4335, 3360, {}},
      {d.Label1[0], 4920, 960, 180, 180, "赤"},
      {d.Label1[1], 5520, 960, 180, 180, "緑"},
      {d.Label1[2], 6120, 960, 180, 180, "青"},
      {d.Text1[0], 4920, 1200, 495, 270, "255"},
      {d.Text1[1], 5520, 1200, 495, 270, "255"},
      {d.Text1[2], 6120, 1200, 495, 270, "255"},
      {d.PictureCol, 4920, 1680, 1695, 855, {}},
      {d.CheckEco, 4920, 2640, 1695, 255, "ECOプリント"},
      {d.Command1[0], 4920, 3000, 1695, 615, "OK"},
      {d.Command1[1], 4920, 240, 1695, 495, "キャンセル"},
  };
  for (const Place& p : places) {
    QCOMPARE(p.w->geometry(), QRect(p.l / 15, p.t / 15, p.wd / 15, p.h / 15));
    if (auto* l = qobject_cast<QLabel*>(p.w); l && !p.text.isNull()) QCOMPARE(l->text(), p.text);
    if (auto* e = qobject_cast<QLineEdit*>(p.w)) QCOMPARE(e->text(), p.text);
    if (auto* b = qobject_cast<QAbstractButton*>(p.w)) QCOMPARE(b->text(), p.text);
  }
  QVERIFY(d.Image1->isHidden());
  QCOMPARE(d.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32), palettePicture());
  QCOMPARE(d.Picture1->scaleWidth(), 289);
  QCOMPARE(d.Picture1->scaleHeight(), 225);
  QCOMPARE(d.previewColour(), rgb(255, 255, 255));
  QCOMPARE(d.SuppressTextChange, qint16(0));
  // Enter is OK.
  QVERIFY(d.Command1[0]->isDefault());
  QVERIFY(!d.Command1[1]->isDefault());
  // Ticking "ECOプリント" changes nothing else.
  const QStringList before = boxTexts(d);
  d.CheckEco->click();
  QVERIFY(d.CheckEco->isChecked());
  d.CheckEco->click();
  QVERIFY(!d.CheckEco->isChecked());
  QCOMPARE(boxTexts(d), before);
  QCOMPARE(d.previewColour(), rgb(255, 255, 255));
}

// Tab walks the controls as the eye reads them: the palette, then the column beside it from
// the top: キャンセル, red, green, blue, preview, ECOプリント, OK. Neither Tab nor the walk picks a colour.
void TestColour::focusOrder() {
  QList<QWidget*> walked;
  QString tag;
  openFromSwatch(rgb(1, 2, 3), [&](FormCol& d) {
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.Picture1->setFocus();
    for (int k = 0; k < 8; ++k) {
      QWidget* focused = QApplication::focusWidget();
      walked << focused;
      if (!focused) break;
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    walked << QApplication::focusWidget();
    tag = d.previewTag();
    d.Command1[1]->click();
  });
  FormCol& d = dialog();
  const QList<QWidget*> order = {d.Picture1, d.Command1[1], d.Text1[0], d.Text1[1], d.Text1[2],
                                 d.PictureCol, d.CheckEco, d.Command1[0], d.Picture1};
  QCOMPARE(walked, order);
  QCOMPARE(tag, QStringLiteral("-1"));
  QCOMPARE(swatchColour(form_->CommandCol), rgb(1, 2, 3));
}

// Esc is キャンセル and Enter is OK, wherever the focus is but on a button (Enter presses that one).
void TestColour::escCancelsEnterTakes_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("taken");
  for (const char* focus : {"Picture1", "Text1_1", "CheckEco", "Command1_0", "Command1_1"})
    QTest::addRow("Esc in %s", focus) << QString(focus) << int(Qt::Key_Escape) << false;
  for (const char* focus : {"Picture1", "Text1_1", "PictureCol", "CheckEco", "Command1_0"}) {
    QTest::addRow("Return in %s", focus) << QString(focus) << int(Qt::Key_Return) << true;
    QTest::addRow("Enter in %s", focus) << QString(focus) << int(Qt::Key_Enter) << true;
  }
  QTest::addRow("Return on キャンセル") << QStringLiteral("Command1_1") << int(Qt::Key_Return) << false;
}

void TestColour::escCancelsEnterTakes() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  QFETCH(bool, taken);
  bool hidden = false;
  openFromSwatch(rgb(1, 2, 3), [&](FormCol& d) {
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.Text1[0]->setText("200");  // a colour other than the swatch's: red 200
    auto* w = d.findChild<QWidget*>(focus);
    QVERIFY(w);
    w->setFocus();
    QTest::keyClick(w, Qt::Key(key));
    hidden = d.isHidden();
  });
  QVERIFY(hidden);  // the key itself closed the dialog
  QCOMPARE(swatchColour(form_->CommandCol), taken ? rgb(200, 2, 3) : rgb(1, 2, 3));
}

void TestColour::loadedOnceWithTheMainIcon() {
  FormCol* first = nullptr;
  openFromSwatch(0, [&](FormCol& d) { first = &d; });
  QVERIFY(first);
  QVERIFY(first->isHidden());
  QCOMPARE(first->parentWidget(), form_.get());
  QCOMPARE(first->windowIcon().cacheKey(), form_->windowIcon().cacheKey());
  // The painted palette survives the openings untouched: the box shows the same picture each time.
  const QImage painted = first->Picture1->content();
  FormCol* second = nullptr;
  openFromSwatch(rgb(9, 9, 9), [&](FormCol& d) {
    second = &d;
    d.Picture1_MouseDown(Qt::LeftButton, QPoint(176, 48));
    d.close();
  });
  QCOMPARE(second, first);
  QCOMPARE(first->Picture1->content(), painted);
}

void TestColour::openingSplitsTheSwatch_data() {
  QTest::addColumn<qint32>("swatch");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<qint32>("preview");
  QTest::newRow("black") << 0 << QStringList{"0", "0", "0"} << 0;
  QTest::newRow("red") << 255 << QStringList{"255", "0", "0"} << 255;
  QTest::newRow("mixed") << rgb(0x12, 0x34, 0x56) << QStringList{"18", "52", "86"} << rgb(0x12, 0x34, 0x56);
  QTest::newRow("white") << 0xFFFFFF << QStringList{"255", "255", "255"} << 0xFFFFFF;
  // From a hand-edited layout file: only the low 24 bits reach the boxes.
  QTest::newRow("high bits") << qint32(0x7F0000FF) << QStringList{"255", "0", "0"} << 255;
  QTest::newRow("negative") << qint32(-16777216 + 0x008040) << QStringList{"64", "128", "0"} << rgb(64, 128, 0);
  QTest::newRow("minus one") << -1 << QStringList{"255", "255", "255"} << 0xFFFFFF;
}

// Opening shows the swatch's colour; "キャンセル" leaves the swatch exactly as it was (all 32 bits),
// "OK" replaces it by the plain 24-bit colour.
void TestColour::openingSplitsTheSwatch() {
  QFETCH(qint32, swatch);
  QFETCH(QStringList, boxes);
  QFETCH(qint32, preview);
  // Leave the dialog holding something else, so every box is rewritten.
  openFromSwatch(rgb(7, 7, 7), [](FormCol& d) { d.Command1[1]->click(); });

  Opening seen = openFromSwatch(swatch, [](FormCol& d) { d.Command1[1]->click(); });
  QVERIFY(seen.visible);
  QVERIFY(seen.modal);
  QCOMPARE(seen.boxes, boxes);
  QCOMPARE(seen.preview, preview);
  QCOMPARE(swatchColour(form_->CommandCol), swatch);
  QCOMPARE(form_->LabelNo->textColour(), swatch);

  seen = openFromSwatch(swatch, [](FormCol& d) { d.Command1[0]->click(); });
  QCOMPARE(seen.boxes, boxes);
  QCOMPARE(swatchColour(form_->CommandCol), preview);
  QCOMPARE(form_->LabelNo->textColour(), preview);
  QVERIFY(dialog().isHidden());
}

void TestColour::palettePress_data() {
  // Pixel positions in the box. Across, a unit is a pixel; down, pixel p shows unit p up to
  // p = 111 and unit p + 1 from p = 112 on (225 units over 224 pixels). Cell (row j, column i)
  // spans units 32i..32i+31 across and 32j..32j+31 down, its outline on its first and last unit.
  QTest::addColumn<QPoint>("pixel");
  QTest::addColumn<int>("button");
  QTest::addColumn<qint32>("colour");
  QTest::addColumn<QStringList>("boxes");
  const QStringList blackBoxes{"0", "0", "0"};
  const QStringList whiteBoxes{"255", "255", "255"};
  QTest::newRow("row 2 column 6 red") << QPoint(176, 48) << int(Qt::LeftButton) << 255 << QStringList{"255", "0", "0"};
  QTest::newRow("right button") << QPoint(176, 48) << int(Qt::RightButton) << 255 << QStringList{"255", "0", "0"};
  QTest::newRow("middle button") << QPoint(48, 16) << int(Qt::MiddleButton) << rgb(0x20, 0x20, 0x20)
                                 << QStringList{"32", "32", "32"};
  QTest::newRow("grey corner cell") << QPoint(1, 1) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("white cell") << QPoint(272, 16) << int(Qt::LeftButton) << 0xFFFFFF << whiteBoxes;
  QTest::newRow("cyan row 5 column 7") << QPoint(208, 143) << int(Qt::LeftButton) << rgb(0x40, 0xFF, 0xFF)
                                       << QStringList{"64", "255", "255"};
  QTest::newRow("magenta row 7 column 9") << QPoint(286, 221) << int(Qt::LeftButton) << rgb(0xFF, 0xC0, 0xFF)
                                          << QStringList{"255", "192", "255"};
  QTest::newRow("just inside a cell") << QPoint(33, 33) << int(Qt::LeftButton) << rgb(0x80, 0, 0)
                                      << QStringList{"128", "0", "0"};
  QTest::newRow("outline left edge") << QPoint(0, 100) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline top edge") << QPoint(100, 0) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline between columns, left") << QPoint(31, 48) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline between columns, right") << QPoint(32, 48) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline between rows 4 and 5") << QPoint(48, 127) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline of the last row") << QPoint(100, 222) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("outline of the last column") << QPoint(287, 100) << int(Qt::LeftButton) << 0 << blackBoxes;
  QTest::newRow("strip at the right") << QPoint(288, 100) << int(Qt::LeftButton) << 0xFFFFFF << whiteBoxes;
  QTest::newRow("strip at the bottom") << QPoint(100, 223) << int(Qt::LeftButton) << 0xFFFFFF << whiteBoxes;
  QTest::newRow("strip corner") << QPoint(288, 223) << int(Qt::LeftButton) << 0xFFFFFF << whiteBoxes;
}

// A press reads what the box shows under the pointer; the boxes follow without re-running their
// edit steps, and "OK" hands the colour to the swatch and the label.
void TestColour::palettePress() {
  QFETCH(QPoint, pixel);
  QFETCH(int, button);
  QFETCH(qint32, colour);
  QFETCH(QStringList, boxes);
  const qint32 start = rgb(0x11, 0x22, 0x33);
  QStringList after;
  qint32 preview = -1;
  QColor onScreen;
  openFromSwatch(start, [&](FormCol& d) {
    onScreen = d.Picture1->grab().toImage().pixelColor(pixel);
    QTest::mousePress(d.Picture1, Qt::MouseButton(button), Qt::NoModifier, pixel);
    QTest::mouseRelease(d.Picture1, Qt::MouseButton(button), Qt::NoModifier, pixel);
    after = boxTexts(d);
    preview = d.previewColour();
    QCOMPARE(d.SuppressTextChange, qint16(0));
    d.Command1[0]->click();
  });
  QCOMPARE(onScreen, colourFromValue(colour));
  QCOMPARE(preview, colour);
  QCOMPARE(after, boxes);
  QCOMPARE(swatchColour(form_->CommandCol), colour);
  QCOMPARE(form_->LabelNo->textColour(), colour);
  if (colour != 0 && colour != 0xFFFFFF) QVERIFY(labelShowsColour(form_->LabelNo, colour));
}

void TestColour::boxEdits_data() {
  // Typed key by key into one box of a dialog opened on 48, 32, 16; every intermediate text runs
  // the edit steps too.
  QTest::addColumn<int>("box");
  QTest::addColumn<QString>("typed");  // a leading "=" puts the rest in with one setText
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("value");
  QTest::newRow("300 corrected") << 0 << "300" << "255" << 255;
  QTest::newRow("negative corrected") << 1 << "-4" << "0" << 0;
  QTest::newRow("half to even down") << 2 << "12.5" << "12.5" << 12;
  QTest::newRow("half to even up") << 0 << "13.5" << "13.5" << 14;
  QTest::newRow("just below 255") << 1 << "254.6" << "254.6" << 255;
  QTest::newRow("just above 255") << 2 << "255.0001" << "255" << 255;
  QTest::newRow("letters") << 0 << "abc" << "abc" << 0;
  QTest::newRow("digits then letters") << 1 << "77xy" << "77xy" << 77;
  QTest::newRow("exponent kept") << 2 << "2e2" << "2e2" << 200;
  QTest::newRow("exponent corrected") << 2 << "1e3" << "255" << 255;
  QTest::newRow("hex") << 0 << "&H7F" << "&H7F" << 127;
  // Key by key, "&HFFF" would already be corrected; put in whole, the four digits read -1.
  QTest::newRow("hex minus one, put in whole") << 1 << "=&HFFFF" << "0" << 0;
  QTest::newRow("blanks") << 2 << " 1 0" << " 1 0" << 10;
  QTest::newRow("empty") << 0 << "" << "" << 0;
}

void TestColour::boxEdits() {
  QFETCH(int, box);
  QFETCH(QString, typed);
  QFETCH(QString, text);
  QFETCH(int, value);
  int parts[3] = {48, 32, 16};
  parts[box] = value;
  const qint32 want = rgb(parts[0], parts[1], parts[2]);
  QStringList after;
  qint32 preview = -1;
  openFromSwatch(rgb(48, 32, 16), [&](FormCol& d) {
    if (typed.startsWith('=')) {
      d.Text1[box]->setText(typed.mid(1));
    } else {
      d.Text1[box]->clear();
      QTest::keyClicks(d.Text1[box], typed);
    }
    after = boxTexts(d);
    preview = d.previewColour();
    d.Command1[0]->click();
  });
  QStringList wantBoxes{"48", "32", "16"};
  wantBoxes[box] = text;
  QCOMPARE(after, wantBoxes);
  QCOMPARE(preview, want);
  QCOMPARE(swatchColour(form_->CommandCol), want);
  QCOMPARE(form_->LabelNo->textColour(), want);
}

void TestColour::leavingWithoutOk_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("キャンセル") << "cancel";
  QTest::newRow("close box") << "close";
  QTest::newRow("modal run ended while shown") << "none";
}

// After picking and typing, leaving without "OK" keeps the swatch and the label; the hidden
// dialog keeps what it showed, and the next opening rewrites it from the swatch.
void TestColour::leavingWithoutOk() {
  QFETCH(QString, how);
  const qint32 start = qint32(0x5A000000 | rgb(1, 2, 3));
  openFromSwatch(start, [&](FormCol& d) {
    d.Picture1_MouseDown(Qt::LeftButton, QPoint(176, 48));
    d.Text1[1]->setText("99");
    if (how == "cancel") d.Command1[1]->click();
    if (how == "close") QVERIFY(d.close() == false);
    if (how != "none") QVERIFY(d.isHidden());
  });
  FormCol& d = dialog();
  QVERIFY(d.isHidden());
  QCOMPARE(d.previewTag(), QStringLiteral("-1"));
  QCOMPARE(boxTexts(d), (QStringList{"255", "99", "0"}));
  QCOMPARE(d.previewColour(), rgb(255, 99, 0));
  QCOMPARE(swatchColour(form_->CommandCol), start);
  QCOMPARE(form_->LabelNo->textColour(), start);

  const Opening next = openFromSwatch(start, [](FormCol& d) { d.close(); });
  QCOMPARE(next.boxes, (QStringList{"1", "2", "3"}));
  QCOMPARE(next.preview, rgb(1, 2, 3));
  QCOMPARE(swatchColour(form_->CommandCol), start);
}

void TestColour::okWithoutChangeKeepsTheColour() {
  const qint32 start = rgb(0xAB, 0xCD, 0xEF);
  QString tag;
  openFromSwatch(start, [&](FormCol& d) {
    d.Command1[0]->click();
    tag = d.previewTag();
  });
  QCOMPARE(tag, QString::number(start));
  QCOMPARE(swatchColour(form_->CommandCol), start);
  QCOMPARE(form_->LabelNo->textColour(), start);
}

QTEST_MAIN(TestColour)
#include "tst_colour.moc"
