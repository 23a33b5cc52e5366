// The program on a Japanese desktop: Qt's own texts in Japanese, one-line boxes that keep
// no line breaks and take full-width digits, number boxes that show their digits whole, and
// a typeface list of real families. Screenshots go to JX_SHOTS_DIR when it is set.
#include <QtTest>

#include "app/form1.h"
#include "app/startup.h"
#include "app/toolbar.h"
#include "colour/colourchooser.h"
#include "colour/formcol.h"
#include "common/boxtext.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/tempenv.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QPainter>
#include <QSvgRenderer>

using namespace jx;

namespace {

QString shotsDir() {
  static QTemporaryDir fallback;
  return qEnvironmentVariableIsSet("JX_SHOTS_DIR") ? qEnvironmentVariable("JX_SHOTS_DIR") : fallback.path();
}

// On a real display the whole screen, popups included; offscreen the widget itself.
bool shoot(QWidget* w, const QString& name) {
  QPixmap pix;
  if (QGuiApplication::platformName() == u"xcb" && QGuiApplication::primaryScreen())
    pix = QGuiApplication::primaryScreen()->grabWindow(0);
  else
    pix = w->grab();
  return pix.save(shotsDir() + u'/' + name);
}

// Text committed by the input method, as a Japanese input method commits a conversion.
void commitText(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QCoreApplication::sendEvent(w, &e);
}

void paste(QLineEdit* box, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

QStringList boxNames(const QList<QLineEdit*>& boxes) {
  QStringList out;
  for (QLineEdit* b : boxes) out << b->objectName();
  return out;
}

}  // namespace

class TestDesktop : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void resetQuestionInJapanese();
  void contextMenuInJapanese();
  void everyBoxKeepsOneLine();
  void numberBoxesTakeFullWidth_data();
  void numberBoxesTakeFullWidth();
  void startBoxShowsNineDigits();
  void typefaceListOfFamilies();
  void smallIconsDrawnForTheirSize_data();
  void smallIconsDrawnForTheirSize();
  void closeQuestionInJapanese();
};

void TestDesktop::initTestCase() { QVERIFY2(installQtTranslations(), "qtbase_ja.qm is needed (qt6-translations-l10n)"); }

// The reset question through the real Qt message box: はい and いいえ.
void TestDesktop::resetQuestionInJapanese() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.TextStart->setText("5");
  QStringList buttons;
  bool shot = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QTRY_VERIFY(box->isVisible());
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    QTest::qWait(200);
    shot = shoot(box, "reset-question.png");
    box->button(QMessageBox::No)->click();
  });
  form.toolbar().CommandOption_MouseUp(3);
  QVERIFY(shot);
  buttons.sort();
  QCOMPARE(buttons, QStringList({QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)")}));
  QCOMPARE(form.TextStart->text(), QStringLiteral("5"));  // いいえ leaves the layout
}

void TestDesktop::contextMenuInJapanese() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.TextHead->setText("No.");
  form.TextHead->selectAll();
  std::unique_ptr<QMenu> menu(form.TextHead->createStandardContextMenu());
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().section(u'\t', 0, 0);
  QVERIFY2(texts.contains(QStringLiteral("元に戻す(&U)")), qPrintable(texts.join(u'|')));
  QVERIFY2(texts.contains(QStringLiteral("切り取り(&T)")), qPrintable(texts.join(u'|')));
  QVERIFY2(texts.contains(QStringLiteral("コピー(&C)")), qPrintable(texts.join(u'|')));
  QVERIFY2(texts.contains(QStringLiteral("貼り付け(&P)")), qPrintable(texts.join(u'|')));
  for (const char* english : {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"})
    for (const QString& t2 : texts) QVERIFY2(!t2.contains(english), qPrintable(t2));
  menu->popup(form.TextHead->mapToGlobal(QPoint(10, 10)));
  QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
  QTest::qWait(200);
  QVERIFY(shoot(menu.get(), "context-menu.png"));
  menu->close();
}

// Every box of every window, typed, pasted and committed by the input method: one line.
void TestDesktop::everyBoxKeepsOneLine() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QList<QLineEdit*> boxes = form.findChildren<QLineEdit*>();
  FormCol& col = form.colourChooser().dialog();
  boxes += col.findChildren<QLineEdit*>();
  FormPrt& prt = form.printerDialog();
  boxes += prt.findChildren<QLineEdit*>();
  const QStringList names = boxNames(boxes);
  for (const char* n : {"TextHead", "TextStart", "TextStep", "TextMai", "TextLIchi_0", "TextLIchi_1", "TextIchi_0",
                        "TextIchi_1", "TextOPEN", "Text1_0", "Text1_1", "Text1_2", "TextPrt"})
    QVERIFY2(names.contains(QLatin1String(n)), n);
  for (QLineEdit* box : boxes) {
    const QByteArray name = box->objectName().toUtf8();
    auto* v = qobject_cast<const BoxTextValidator*>(box->validator());
    QVERIFY2(v, name.constData());
    const bool text = box == form.TextHead || box == form.TextOPEN;
    QCOMPARE(v->kind(), text ? BoxKind::Text : BoxKind::Number);
    QWidget* window = box->window();
    window->show();
    const bool wasEnabled = box->isEnabled();
    box->setEnabled(true);
    box->show();
    box->setMaxLength(32767);
    box->clear();
    box->setFocus();
    paste(box, QStringLiteral("1\r\n"));
    QTest::keyClicks(box, QStringLiteral("\t"));
    commitText(box, QStringLiteral("2\n"));
    QVERIFY2(box->text() == QStringLiteral("12"), qPrintable(box->objectName() + u' ' + box->text()));
    // Put in by the program, as a file gives it.
    box->setText(QStringLiteral("6\r7\x1b"));
    QCOMPARE(box->text(), QStringLiteral("67"));
    box->setEnabled(wasEnabled);
    if (window != &form) window->hide();
  }
  // A long prefix is no harm to the filter.
  form.TextHead->setMaxLength(std::numeric_limits<int>::max());
  form.TextHead->setText(QString(40000, u'N') + u'\r');
  QCOMPARE(form.TextHead->text().size(), 40000);
}

void TestDesktop::numberBoxesTakeFullWidth_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::newRow("X") << "TextLIchi_0" << "５０" << "50";
  QTest::newRow("Y with point") << "TextLIchi_1" << "１２．５" << "12.5";
  QTest::newRow("start") << "TextStart" << "１２３４５６７８９" << "123456789";
  QTest::newRow("increment, minus sign") << "TextStep" << "−２" << "-2";
  QTest::newRow("increment, full-width minus") << "TextStep" << "－３" << "-3";
  QTest::newRow("sheets, plus and blank") << "TextMai" << "＋１　０" << "+1 0";
  QTest::newRow("adjustment") << "TextIchi_0" << "－５" << "-5";
  QTest::newRow("colour") << "Text1_0" << "１２８" << "128";
  QTest::newRow("prefix keeps full width") << "TextHead" << "Ｎｏ．５" << "Ｎｏ．５";
}

void TestDesktop::numberBoxesTakeFullWidth() {
  QFETCH(QString, box);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  auto* e = form.findChild<QLineEdit*>(box);
  if (!e) e = form.colourChooser().dialog().findChild<QLineEdit*>(box);
  QVERIFY(e);
  e->window()->show();
  e->show();
  e->clear();
  e->setFocus();
  for (QChar c : typed) commitText(e, QString(c));  // one character at a time, as typed
  QCOMPARE(e->text(), shown);
  e->clear();
  paste(e, typed);
  QCOMPARE(e->text(), shown);
  if (box == u"TextLIchi_0") QCOMPARE(form.LabelNo->leftMm(), 25.0f);  // X 50 places the label at 25
}

// 123456789 in the start box shows whole: scrolled to its end it looks as from its start.
void TestDesktop::startBoxShowsNineDigits() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QLineEdit* box = form.TextStart;
  box->setText("123456789");
  QCOMPARE(box->text(), QStringLiteral("123456789"));
  QFontMetricsF fm(box->font());
  for (char16_t d = u'0'; d <= u'9'; ++d)
    QVERIFY2(std::ceil(fm.horizontalAdvance(QString(9, QChar(d)))) <= boxTextRoom(box), qPrintable(QString(QChar(d))));
  QVERIFY(boxTextRoom(box) < box->width());
  QVERIFY(box->font().pixelSize() >= 8);  // still readable
  form.ComboP->setFocus();  // no cursor drawn in the box
  QTRY_VERIFY(!box->hasFocus());
  box->setCursorPosition(0);
  const QImage fromStart = box->grab().toImage();
  box->setCursorPosition(9);
  const QImage fromEnd = box->grab().toImage();
  QCOMPARE(fromEnd, fromStart);
  // The other number boxes share the font.
  for (QLineEdit* other : {form.TextStep, form.TextMai, form.TextLIchi[0], form.TextLIchi[1]})
    QCOMPARE(other->font(), box->font());
  QTest::qWait(200);  // painted on the screen before the screen is taken
  QVERIFY(shoot(&form, "start-box.png"));
  QVERIFY(box->grab().scaled(box->size() * 4).save(shotsDir() + "/start-box-zoom.png"));
}

void TestDesktop::typefaceListOfFamilies() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QComboBox* list = form.ComboFont;
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  QVERIFY(entries.size() > 3);
  QCOMPARE(QSet<QString>(entries.begin(), entries.end()).size(), entries.size());
  for (const QString& e : entries) {
    QVERIFY2(!e.contains(u'['), qPrintable(e));
    QVERIFY2(!isGenericAlias(e), qPrintable(e));
  }
  for (const char* alias : {"Sans Serif", "Serif", "Monospace"}) QVERIFY2(!entries.contains(QString(alias)), alias);
  // Every installed family is there once, by its family name.
  for (const QString& f : QFontDatabase::families()) {
    const QString family = f.section(QStringLiteral(" ["), 0, 0);
    if (!isGenericAlias(family)) QVERIFY2(entries.count(family) == 1, qPrintable(family));
  }
  QVERIFY(entries.contains("OCR B"));
  QCOMPARE(list->currentText(), QStringLiteral("OCR B"));  // "OCRB" selects "OCR B"
  list->showPopup();
  QWidget* popup = list->view()->window();
  QVERIFY(QTest::qWaitForWindowExposed(popup));
  QTest::qWait(300);
  if (QGuiApplication::platformName() == u"xcb") {
    QVERIFY(shoot(&form, "typeface-list.png"));
  } else {
    QVERIFY(popup->grab().save(shotsDir() + "/typeface-list.png"));
  }
  list->hidePopup();
}

// The share of the icon's pixels inside its rounded corners that are the ground's green or the
// symbol's white exactly: a drawing on whole pixels is nearly all of them, a picture shrunk from
// 256 pixels a smear of blends.
double cleanShare(const QImage& icon) {
  const QImage img = icon.convertToFormat(QImage::Format_ARGB32);
  const int corner = img.width() / 5;
  int clean = 0, all = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const bool inCorner = (x < corner || x >= img.width() - corner) && (y < corner || y >= img.height() - corner);
      if (inCorner) continue;
      ++all;
      const QRgb c = img.pixel(x, y);
      clean += c == qRgb(0xFF, 0xFF, 0xFF) || c == qRgb(0x2E, 0x7D, 0x32);
    }
  return double(clean) / all;
}

QImage rendered(const QString& svg, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer r(svg);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  r.render(&p, QRectF(0, 0, size, size));
  return image;
}

void TestDesktop::smallIconsDrawnForTheirSize_data() {
  QTest::addColumn<int>("size");
  QTest::newRow("16") << 16;
  QTest::newRow("32") << 32;
}

void TestDesktop::smallIconsDrawnForTheirSize() {
  QFETCH(int, size);
  const QImage icon = programIcon().pixmap(QSize(size, size)).toImage();
  QCOMPARE(icon.size(), QSize(size, size));
  const QImage own = rendered(QStringLiteral(":/icons/app-%1.svg").arg(size), size);
  QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), own.convertToFormat(QImage::Format_ARGB32));
  const QImage shrunk = rendered(QStringLiteral(":/icons/app.svg"), size);
  const double sharp = cleanShare(icon), smeared = cleanShare(shrunk);
  qInfo("%d px: pixels exactly green or white: %.3f drawn for the size, %.3f shrunk from 256", size, sharp, smeared);
  QVERIFY2(sharp > 0.97, qPrintable(QString::number(sharp)));
  QVERIFY2(smeared < 0.85, qPrintable(QString::number(smeared)));
  // Both, eight times enlarged pixel for pixel, to look at side by side.
  QImage sheet(size * 8 * 2 + 8, size * 8, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  p.drawImage(QRect(0, 0, size * 8, size * 8), shrunk);
  p.drawImage(QRect(size * 8 + 8, 0, size * 8, size * 8), icon);
  p.end();
  QVERIFY(sheet.save(shotsDir() + QStringLiteral("/icon-%1.png").arg(size)));
  // The big sizes keep the big picture.
  QCOMPARE(programIcon().pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32),
           rendered(QStringLiteral(":/icons/app.svg"), 256).convertToFormat(QImage::Format_ARGB32));
}

// The question on closing through the real Qt message box: 保存, 保存しない, キャンセル; Esc is キャンセル.
void TestDesktop::closeQuestionInJapanese() {
  test::TempEnv t;
  Form1 form(t.env, std::make_unique<test::RecordingPrinter>());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.TextStart->setText("5");
  QStringList buttons;
  QString text;
  bool shot = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QTRY_VERIFY(box->isVisible());
    text = box->text();
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    QTest::qWait(100);
    shot = shoot(box, "close-question.png");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  QVERIFY(!form.close());
  QVERIFY(form.isVisible());
  QVERIFY(shot);
  QCOMPARE(text, QStringLiteral("変更を保存しますか？"));
  buttons.sort();
  QStringList expected{QStringLiteral("保存"), QStringLiteral("保存しない"), QStringLiteral("キャンセル")};
  expected.sort();
  QCOMPARE(buttons, expected);
  // Closed for good without the question: the layout is unchanged again.
  form.TextStart->setText("1");
  QVERIFY(form.close());
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
