// The 面付け panel on the real main window: its toolbar icon, the preview's items, the print
// command, and the extension kept beside a layout in its companion folder, in temporary
// folders.
#include <QtTest>

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "common/units.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "layout/barcode.h"
#include "layout/barcodegroup.h"
#include "layout/imposepanel.h"
#include "layout/imposition.h"
#include "layout/numberlabel.h"
#include "layout/numberplacement.h"
#include "layout/pagepreview.h"
#include "layout/previewbox.h"
#include "printing/formprt.h"
#include "support/recordingprinter.h"
#include "support/scriptedboxes.h"
#include "support/tempenv.h"

#include <unistd.h>

using namespace jx;
using namespace jx::test;

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void release(IconButton* icon, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mousePress(icon, button);
  QTest::mouseRelease(icon, button);
}

// Tickets: 2 across, 5 down, a stub below each and a small one to the right.
void setTickets(ImposePanel& p) {
  p.TextCols->setText("2");
  p.TextRows->setText("5");
  p.TextPitch[0]->setText("100");
  p.TextPitch[1]->setText("58");
  p.ComboOrder->setCurrentIndex(1);
  p.CheckStub[0]->setChecked(true);
  p.TextStubX[0]->setText("0");
  p.TextStubY[0]->setText("30");
  p.CheckStub[1]->setChecked(true);
  p.TextStubX[1]->setText("55.5");
  p.TextStubY[1]->setText("2");
  p.TextStubSize[1]->setText("12");
}

struct Window {
  TempEnv env;
  std::unique_ptr<Form1> form;
  Window() { form = std::make_unique<Form1>(env.env); }
  Form1& f() { return *form; }
  ImposePanel& panel() { return form->imposePanel(); }
  QString folder() const { return form->LayoutFolder; }
  void act(int mode, const QString& name) {
    form->filePanel().ShowFilePanel(mode);
    form->TextOPEN->setText(name);
    QTest::mouseClick(form->CommandOPEN[0], Qt::LeftButton);
  }
  void save(const QString& name) { act(9, name); }
  void open(const QString& name) { act(10, name); }
};

}  // namespace

class TestImposePanel : public QObject {
  Q_OBJECT
 private slots:
  void iconAndPanel();
  void offShowsNothingMore();
  void previewShowsEveryItem();
  void itemsOffTheSheet();
  void printCommandPrintsEveryItem();
  void savedBesideTheLayout();
  void unknownKeysKept();
  void damagedFileOpensAsOneNumber_data();
  void damagedFileOpensAsOneNumber();
  void linksAreNotFollowed();
  void everyControlCanBeRead_data();
  void everyControlCanBeRead();
  void numberBoxesTakeOnlyNumbers_data();
  void numberBoxesTakeOnlyNumbers();
  void raisedCountsKeepItemsApart();
  void overlapsAreCountedAndTold_data();
  void overlapsAreCountedAndTold();
  void printAsksBeforeOverlaps();
  void wideSheetsStayReachable_data();
  void wideSheetsStayReachable();
  void wheelOverThePanelMovesOnlyThePanel();
};

void TestImposePanel::iconAndPanel() {
  Window w;
  Form1& f = w.f();
  f.show();
  IconButton* icon = f.CommandOption[11];
  QVERIFY(icon);
  QCOMPARE(icon->toolTip(), QString("面付け・控え番号 (Ctrl+M)"));
  QCOMPARE(icon->parentWidget(), f.PictureVVer);
  QCOMPARE(icon->size(), f.CommandOption[4]->size());
  QCOMPARE(icon->y(), f.CommandOption[4]->y());
  // In the band's free space right of the print icon, clear of the home page icon.
  QVERIFY(icon->x() >= f.CommandOption[4]->geometry().right());
  QVERIFY(icon->geometry().right() < f.CommandOption[2]->x());

  // Shown and hidden as the settings panel is: the icon toggles it, any button, on release.
  QVERIFY(f.PictureImpose->isHidden());
  QTest::mousePress(icon, Qt::LeftButton);
  QVERIFY(f.PictureImpose->isHidden());
  QTest::mouseRelease(icon, Qt::LeftButton);
  QVERIFY(f.PictureImpose->isVisible());
  release(icon, Qt::RightButton);
  QVERIFY(f.PictureImpose->isHidden());
  release(icon);
  release(f.CommandOption[12]);
  QVERIFY(f.PictureImpose->isHidden());

  // Beside the preview, in front of it, never over the settings panel.
  release(icon);
  release(f.CommandOption[0]);
  QVERIFY(f.PictureImpose->isVisible() && f.PictureOption->isVisible());
  QVERIFY(!f.PictureImpose->geometry().intersects(f.PictureOption->geometry()));
  QVERIFY(f.PictureImpose->geometry().top() >= f.PictureVVer->geometry().bottom());

  // The hover highlight: the band's mask on the band's icon, the panel's own on its close icon,
  // hidden again over the panel's header.
  Toolbar& bar = f.toolbar();
  bar.CommandOption_MouseMove(11);
  QCOMPARE(bar.ActiveMaskIndex, 0);
  QCOMPARE(f.ShapeCMask[0]->geometry(), icon->geometry());
  QVERIFY(f.ShapeCMask[0]->isVisible());
  QTest::mouseMove(f.CommandOption[12], QPoint(20, 20));
  QCOMPARE(bar.ActiveMaskIndex, 3);
  QCOMPARE(f.ShapeCMask[3]->parentWidget(), f.PictureImpose);
  QCOMPARE(f.ShapeCMask[3]->geometry(), f.CommandOption[12]->geometry());
  QVERIFY(f.ShapeCMask[3]->isVisible());
  QTest::mouseMove(f.LabelVVer[3], QPoint(10, 10));
  QVERIFY(f.ShapeCMask[3]->isHidden());
}

void TestImposePanel::offShowsNothingMore() {
  Window w;
  ImposePanel& p = w.panel();
  QVERIFY(p.extension().isOff());
  QCOMPARE(p.extension(), LayoutExtension{});
  QVERIFY(w.f().preview().itemCopies().isEmpty());
  QCOMPARE(p.LabelFit->text(), QString("１枚に番号１つ"));
  // The pitch alone changes nothing on the sheet.
  p.TextPitch[0]->setText("40");
  QVERIFY(w.f().preview().itemCopies().isEmpty());
  // Back to one item from several: the copies go.
  p.TextCols->setText("3");
  QCOMPARE(w.f().preview().itemCopies().size(), 2);
  p.TextCols->setText("1");
  QVERIFY(w.f().preview().itemCopies().isEmpty());
  for (QLabel* l : w.f().Picture1->inner()->findChildren<QLabel*>(QStringLiteral("LabelNoCopy")))
    QVERIFY(l->isHidden());
}

void TestImposePanel::previewShowsEveryItem() {
  Window w;
  Form1& f = w.f();
  f.show();
  f.TextLIchi[0]->setText("10");
  f.TextLIchi[1]->setText("12");
  setTickets(w.panel());
  const QList<QLabel*> copies = f.preview().itemCopies();
  // Nine more numbers, then two stubs for each of the ten.
  QCOMPARE(copies.size(), 9 + 20);
  NumberLabel* label = f.LabelNo;
  const auto px = [](double mm) { return int(std::lround(mmToPx(mm))); };
  const auto check = [&](int place, QPointF offsetMm) {
    // Placed from the label, in preview millimetres (half the paper's).
    const auto copiesNow = f.preview().itemCopies();
    QLabel* c = copiesNow[place];
    QCOMPARE(c->parentWidget(), f.Picture1->inner());
    QCOMPARE(c->pos(), QPoint(px(label->leftMm() + offsetMm.x() / 2), px(label->topMm() + offsetMm.y() / 2)));
    QCOMPARE(c->text(), label->text());
  };
  for (int k = 1; k < 10; ++k) check(k - 1, QPointF((k % 2) * 100.0, (k / 2) * 58.0));
  for (int k = 0; k < 10; ++k) {
    const QPointF at((k % 2) * 100.0, (k / 2) * 58.0);
    check(9 + 2 * k, at + QPointF(0, 30));
    check(9 + 2 * k + 1, at + QPointF(55.5, 2));
  }
  // The stub at 12 pt is drawn at 6 pt on the half-size preview; the other at the label's size.
  QCOMPARE(copies[9]->font().pointSizeF(), label->font().pointSizeF());
  QCOMPARE(copies[10]->font().pointSizeF(), 6.0);
  QVERIFY(copies[10]->height() < label->height());

  // Only the label takes the mouse: a press on a copy reaches the sheet.
  QLabel* copy = copies[0];
  QCOMPARE(f.Picture1->inner()->childAt(copy->geometry().center()), nullptr);
  QCOMPARE(f.Picture1->inner()->childAt(label->geometry().center()), label);

  // The label dropped somewhere else: the items follow it.
  f.placement().LabelNo_MouseDown(Qt::LeftButton, 0, 0, false);
  f.placement().Picture1_DragDrop(20, 15);
  QCOMPARE(f.TextLIchi[0]->text(), QString("40"));
  QCOMPARE(f.TextLIchi[1]->text(), QString("30"));
  QCOMPARE(label->leftMm(), 20.0f);
  for (int k = 1; k < 10; ++k) check(k - 1, QPointF((k % 2) * 100.0, (k / 2) * 58.0));
  check(9, QPointF(0, 30));
}

void TestImposePanel::itemsOffTheSheet() {
  Window w;
  Form1& f = w.f();
  ImposePanel& p = w.panel();
  // A4, 210 mm wide: three across at 5, 95 and 185 mm; the third reaches past the edge.
  f.TextLIchi[0]->setText("5");
  f.TextLIchi[1]->setText("10");
  const double labelMm = f.LabelNo->widthMm() * 2.0;
  QVERIFY(95 + labelMm <= 210 && 185 + labelMm > 210);
  p.TextCols->setText("3");
  p.TextRows->setText("2");
  p.TextPitch[0]->setText("90");
  p.TextPitch[1]->setText("50");
  QCOMPARE(p.itemsOffSheet(), 2);
  QCOMPARE(p.LabelFit->text(), QString("１枚に 6 個のうち 2 個が用紙からはみ出します（番号 2）"));
  // Drawn cut off: the copy is on the sheet's inner area, which clips it, and runs past it.
  QLabel* third = f.preview().itemCopies()[1];
  QCOMPARE(third->parentWidget(), f.Picture1->inner());
  QVERIFY(third->geometry().right() >= f.Picture1->inner()->width());
  QVERIFY(third->geometry().left() < f.Picture1->inner()->width());
  // A stub far below each number reaches past the bottom: no item fits whole.
  p.CheckStub[0]->setChecked(true);
  p.TextStubY[0]->setText("280");
  QCOMPARE(p.itemsOffSheet(), 6);
  p.CheckStub[0]->setChecked(false);
  // A smaller sheet: the postcard (100 mm wide) leaves only the first column on it.
  f.ComboP->setCurrentIndex(2);
  f.TextLIchi[0]->setText("5");
  QCOMPARE(p.itemsOffSheet(), 4);
  p.TextCols->setText("1");
  QCOMPARE(p.itemsOffSheet(), 0);
  QCOMPARE(p.LabelFit->text(), QString("１枚に 2 個、すべて用紙に収まります"));
  // Columns are kept within 1 to 20 when the box is left.
  p.TextCols->setText("25");
  QCOMPARE(p.extension().columns, 20);
  emit p.TextCols->editingFinished();
  QCOMPARE(p.TextCols->text(), QString("20"));
  p.TextCols->setText("0");
  emit p.TextCols->editingFinished();
  QCOMPARE(p.TextCols->text(), QString("1"));
}

void TestImposePanel::printCommandPrintsEveryItem() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.TextStart->setText("1");
  form.TextMai->setText("2");
  form.ComboKeta->setCurrentIndex(form.ComboKeta->findText("3"));
  form.TextLIchi[0]->setText("10");
  form.TextLIchi[1]->setText("20");
  ImposePanel& p = form.imposePanel();
  p.TextCols->setText("2");
  p.TextRows->setText("2");
  p.TextPitch[0]->setText("100");
  p.TextPitch[1]->setText("50");
  p.ComboOrder->setCurrentIndex(1);
  p.CheckStub[0]->setChecked(true);
  p.TextStubY[0]->setText("25");
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    dialog->ComboPSL->setCurrentIndex(0);  // Auto-1: A4 ends at offsets -3, -3
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  release(form.CommandOption[4]);
  setModalHook(nullptr);
  QVERIFY(boxes.shown.isEmpty());
  QStringList got;
  for (const RecordingPrinter::Page& pg : printer.printed)
    got << QStringLiteral("%1@%2,%3").arg(pg.text).arg(pg.x).arg(pg.y);
  QCOMPARE(got, (QStringList{"001@7,17", "001@7,42", "003@107,17", "003@107,42",
                             "005@7,67", "005@7,92", "007@107,67", "007@107,92",
                             "002@7,17", "002@7,42", "004@107,17", "004@107,42",
                             "006@7,67", "006@7,92", "008@107,67", "008@107,92"}));
  QCOMPARE(printer.calls.count("NewPage"), 1);
}

void TestImposePanel::savedBesideTheLayout() {
  Window w;
  ScriptedMessageBoxes boxes;
  Form1& f = w.f();
  f.TextHead->setText("券");
  f.TextLIchi[0]->setText("10");
  setTickets(w.panel());
  const LayoutExtension tickets = w.panel().extension();
  w.save("tickets");
  // The same layout without the extension.
  w.panel().resetExtension();
  w.save("plain");
  QVERIFY(boxes.shown.isEmpty());
  const QString dir = w.folder();
  const QByteArray plain = fileBytes(dir + "plain");
  QCOMPARE(plain.count("\r\n"), 22);
  QCOMPARE(fileBytes(dir + "tickets"), plain);
  QVERIFY(!QFileInfo::exists(dir + "plain.files"));
  const QString ext = dir + "tickets.files/extension.txt";
  QVERIFY(QFileInfo(ext).isFile());
  const QString text = QString::fromUtf8(fileBytes(ext));
  QVERIFY2(text.contains("columns = 2\n") && text.contains("rows = 5\n") &&
               text.contains("order = cut-and-stack\n") && text.contains("stub2_x = 55.5\n"),
           qPrintable(text));
  // The file list shows the layouts, not their companion folders.
  QStringList listed;
  for (int i = 0; i < f.FileOPEN->count(); ++i) listed << f.FileOPEN->item(i)->text();
  QCOMPARE(listed, (QStringList{"plain", "tickets"}));

  // Reopened: the panel holds the extension again; a layout without a folder: one per sheet.
  w.open("tickets");
  QCOMPARE(w.panel().extension(), tickets);
  QCOMPARE(f.preview().itemCopies().size(), 29);
  w.open("plain");
  QVERIFY(w.panel().extension().isOff());
  QVERIFY(f.preview().itemCopies().isEmpty());
  w.open("tickets");
  QCOMPARE(w.panel().extension(), tickets);
  // 新規 goes back to one number per sheet.
  boxes.answers = {MsgAnswer::Yes};
  release(f.CommandOption[3]);
  QVERIFY(w.panel().extension().isOff());

  // Saved again over it with the extension off: the extension file and its folder go.
  w.open("tickets");
  w.panel().resetExtension();
  boxes.answers = {MsgAnswer::Yes};  // overwrite
  w.save("tickets");
  QVERIFY(!QFileInfo::exists(dir + "tickets.files"));
  QCOMPARE(fileBytes(dir + "tickets"), plain);

  // Deleting a layout with its extension removes both.
  w.panel().setExtension(tickets);
  boxes.answers = {MsgAnswer::Yes};
  w.save("tickets");
  QVERIFY(QFileInfo(ext).isFile());
  f.TextOPEN->setText("tickets");
  boxes.answers = {MsgAnswer::Yes};
  QTest::mouseClick(f.CommandOPEN[1], Qt::LeftButton);
  QVERIFY(!QFileInfo::exists(dir + "tickets"));
  QVERIFY(!QFileInfo::exists(dir + "tickets.files"));
  QVERIFY(QFileInfo::exists(dir + "plain"));
}

void TestImposePanel::unknownKeysKept() {
  Window w;
  ScriptedMessageBoxes boxes;
  setTickets(w.panel());
  w.save("later");
  const QString ext = w.folder() + "later.files/extension.txt";
  QByteArray text = fileBytes(ext);
  text += "barcode_colour = 255\n# a note\nwindow_note = 窓口 2\n";
  QVERIFY(writeBytes(ext, text));
  w.open("later");
  w.panel().TextCols->setText("4");
  boxes.answers = {MsgAnswer::Yes};
  w.save("later");
  const QString again = QString::fromUtf8(fileBytes(ext));
  QVERIFY2(again.contains("columns = 4\n"), qPrintable(again));
  QVERIFY2(again.contains("barcode_colour = 255\nwindow_note = 窓口 2\n"), qPrintable(again));
  QVERIFY(boxes.shown.size() == 1 && boxes.shown[0].title == QString("保存"));  // the overwrite question
}

void TestImposePanel::damagedFileOpensAsOneNumber_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("not key = value") << QByteArray("columns: 2\n");
  QTest::newRow("a value out of range") << QByteArray("columns = 99\nrows = 2\n");
  QTest::newRow("not UTF-8") << QByteArray("columns = 2\nnote = \x93\xfa\n");
  QTest::newRow("far too large") << QByteArray(200 * 1024, '#');
  // Sizes a symbol cannot be printed at.
  QTest::newRow("barcode module 0") << QByteArray("columns = 2\nbarcode = code128\nbarcode_module = 0\n");
  QTest::newRow("barcode height 0") << QByteArray("columns = 2\nbarcode = code128\nbarcode_height = 0\n");
  QTest::newRow("QR size 0") << QByteArray("columns = 2\nbarcode = qr\nbarcode_size = 0\n");
}

void TestImposePanel::damagedFileOpensAsOneNumber() {
  QFETCH(QByteArray, bytes);
  Window w;
  ScriptedMessageBoxes boxes;
  w.save("worn");
  QVERIFY(QDir(w.folder()).mkdir("worn.files"));
  QVERIFY(writeBytes(w.folder() + "worn.files/extension.txt", bytes));
  setTickets(w.panel());  // what was there before has no say
  w.f().TextHead->setText("X");
  w.open("worn");
  QCOMPARE(w.f().TextHead->text(), QString());  // the layout itself was read
  QVERIFY(w.panel().extension().isOff());
  QVERIFY(w.f().preview().itemCopies().isEmpty());
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].icon, MsgIcon::Warning);
  QVERIFY2(boxes.shown[0].text.contains("worn.files/extension.txt"), qPrintable(boxes.shown[0].text));
  QVERIFY(boxes.shown[0].text.contains(QStringLiteral("１枚に番号１つ")));
}

void TestImposePanel::linksAreNotFollowed() {
  Window w;
  ScriptedMessageBoxes boxes;
  QTemporaryDir outside;
  const QByteArray theirs("columns = 3\nrows = 3\n");
  QVERIFY(writeBytes(outside.filePath("extension.txt"), theirs));
  const QString dir = w.folder();

  // A companion folder that is a link out of the layouts folder: never read, never written.
  w.save("linked");
  QVERIFY(QFile::link(outside.path(), dir + "linked.files"));
  w.open("linked");
  QVERIFY(w.panel().extension().isOff());
  QVERIFY(boxes.shown.isEmpty());
  setTickets(w.panel());
  boxes.answers = {MsgAnswer::Yes};
  w.save("linked");
  QCOMPARE(fileBytes(outside.filePath("extension.txt")), theirs);
  QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"extension.txt"});
  QCOMPARE(boxes.shown.size(), 2);  // the overwrite question, then the refusal
  QCOMPARE(boxes.shown[1].icon, MsgIcon::Critical);
  QVERIFY(boxes.shown[1].text.contains("linked.files/extension.txt"));
  // Saved with the extension off: the link and what it points to stay.
  w.panel().resetExtension();
  boxes.answers = {MsgAnswer::Yes};
  w.save("linked");
  QVERIFY(QFileInfo(dir + "linked.files").isSymLink());
  QCOMPARE(fileBytes(outside.filePath("extension.txt")), theirs);

  // The extension file a link to a file outside: reported as damaged, never read or replaced.
  w.panel().resetExtension();
  w.save("pointer");
  QVERIFY(QDir(dir).mkdir("pointer.files"));
  QVERIFY(QFile::link(outside.filePath("extension.txt"), dir + "pointer.files/extension.txt"));
  boxes.shown.clear();
  w.open("pointer");
  QVERIFY(w.panel().extension().isOff());
  QCOMPARE(boxes.shown.size(), 1);
  QVERIFY(boxes.shown[0].text.contains("pointer.files/extension.txt"));
  setTickets(w.panel());
  boxes.answers = {MsgAnswer::Yes};
  w.save("pointer");
  QCOMPARE(fileBytes(outside.filePath("extension.txt")), theirs);
  QVERIFY(QFileInfo(dir + "pointer.files/extension.txt").isSymLink());
}

void TestImposePanel::everyControlCanBeRead_data() {
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("columns");
  QTest::newRow("one number") << QString() << 0 << 1;
  QTest::newRow("tickets with a QR code") << QString() << 2 << 2;
  QTest::newRow("20 x 20, most off the sheet") << QString() << 2 << 20;
  // JAN cannot hold a prefix: the group says why under its controls.
  QTest::newRow("JAN refused, items off the sheet") << QString("No.") << 3 << 20;
}

// Whatever the panel says, every control and message can be reached and read whole: nothing is
// squeezed below its own height or left under the window's bottom edge.
void TestImposePanel::everyControlCanBeRead() {
  QFETCH(QString, prefix);
  QFETCH(int, kind);
  QFETCH(int, columns);
  Window w;
  Form1& f = w.f();
  ImposePanel& p = w.panel();
  f.show();
  release(f.CommandOption[11]);
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  f.TextHead->setText(prefix);
  setTickets(p);
  p.TextCols->setText(QString::number(columns));
  p.TextRows->setText(QString::number(columns == 20 ? 20 : 5));
  // Offsets as a user types them, sign and fraction: shown whole, not scrolled past the sign.
  p.TextStubX[0]->setText("-12.5");
  p.TextStubY[1]->setText("-7.25");
  p.TextPitch[0]->setText("-100.5");
  w.f().barcodeGroup().ComboBarcode->setCurrentIndex(kind);
  QVERIFY(!p.LabelFit->text().isEmpty());
  if (kind == 3) QVERIFY(w.f().barcodeGroup().LabelBarNote->isVisible());
  QApplication::processEvents();

  auto* scroll = f.PictureImpose->findChild<QAbstractScrollArea*>();
  const QList<QWidget*> controls = f.PictureImpose->findChildren<QWidget*>();
  for (QWidget* c : controls) {
    if (!c->isVisible() || c->isWindow()) continue;
    if (!qobject_cast<QLabel*>(c) && !qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c) &&
        !qobject_cast<QCheckBox*>(c))
      continue;
    if (scroll && scroll->isAncestorOf(c)) {
      if (auto* area = qobject_cast<QScrollArea*>(scroll)) area->ensureWidgetVisible(c, 0, 0);
      QApplication::processEvents();
    }
    const QString what = c->objectName().isEmpty() ? c->metaObject()->className() : c->objectName();
    const QString text = qobject_cast<QLabel*>(c) ? qobject_cast<QLabel*>(c)->text() : QString();
    // Not squeezed: as tall as it asks to be (a wrapped text: for its width).
    const int wanted = c->hasHeightForWidth() ? c->heightForWidth(c->width()) : c->minimumSizeHint().height();
    QVERIFY2(c->height() >= wanted,
             qPrintable(QString("%1 \"%2\": %3 px of %4").arg(what, text).arg(c->height()).arg(wanted)));
    // A box's text fits inside its frame (a border, a pixel of padding and Qt's own margin of
    // two pixels on each side).
    if (auto* box = qobject_cast<QLineEdit*>(c))
      QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) <= box->width() - 8,
               qPrintable(QString("%1 \"%2\" in %3 px").arg(what, box->text()).arg(box->width())));
    // Not cut off: the whole control lies inside the window, seen through every parent.
    QRect seen(c->mapTo(&f, QPoint(0, 0)), c->size());
    for (QWidget* up = c->parentWidget(); up && up != &f; up = up->parentWidget())
      seen &= QRect(up->mapTo(&f, QPoint(0, 0)), up->size());
    QVERIFY2(seen.size() == c->size(),
             qPrintable(QString("%1 \"%2\": %3 x %4 seen of %5 x %6")
                            .arg(what, text)
                            .arg(seen.width()).arg(seen.height()).arg(c->width()).arg(c->height())));
  }
}

// Typed into a box of the panel: a count takes digits only, a size a decimal, a length a
// signed decimal; anything else leaves the box as it was. Full-width digits come in half-width.
void TestImposePanel::numberBoxesTakeOnlyNumbers_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("after");
  QTest::newRow("pitch abc") << "TextPitch_0" << "40" << "abc" << "40";
  QTest::newRow("pitch 12.5") << "TextPitch_0" << "" << "12.5" << "12.5";
  QTest::newRow("pitch -8") << "TextPitch_1" << "" << "-8" << "-8";
  QTest::newRow("pitch full-width") << "TextPitch_1" << "" << "３５．５" << "35.5";
  QTest::newRow("pitch 1e3") << "TextPitch_0" << "" << "1e3" << "13";
  QTest::newRow("pitch two points") << "TextPitch_0" << "" << "1.2.3" << "1.23";
  QTest::newRow("columns x") << "TextCols" << "3" << "x" << "3";
  QTest::newRow("columns -2") << "TextCols" << "" << "-2" << "2";
  QTest::newRow("rows 1.5") << "TextRows" << "" << "1.5" << "15";
  QTest::newRow("stub x abc") << "TextStubX_0" << "0" << "abc" << "0";
  QTest::newRow("stub size -3") << "TextStubSize_0" << "" << "-3" << "3";
  QTest::newRow("barcode x") << "TextBarX" << "" << "-1.5q" << "-1.5";
  QTest::newRow("barcode module -") << "TextBarModule" << "" << "-0.4" << "0.4";
}

void TestImposePanel::numberBoxesTakeOnlyNumbers() {
  QFETCH(QString, box);
  QFETCH(QString, before);
  QFETCH(QString, typed);
  QFETCH(QString, after);
  Window w;
  w.f().show();
  w.f().PictureImpose->show();
  w.panel().CheckStub[0]->setChecked(true);
  const int code128 = w.f().barcodeGroup().ComboBarcode->findData(int(BarcodeKind::Code128));
  w.f().barcodeGroup().ComboBarcode->setCurrentIndex(code128);
  auto* e = w.f().PictureImpose->findChild<QLineEdit*>(box);
  QVERIFY(e);
  QVERIFY(e->isEnabled());
  e->setText(before);
  e->setFocus();
  e->end(false);
  for (const QChar c : typed) {
    if (c.unicode() < 0x80) {
      QTest::keyClicks(e, QString(c));
    } else {
      // As the input method commits it.
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QCoreApplication::sendEvent(e, &commit);
    }
  }
  QCOMPARE(e->text(), after);
}

// 列 or 行 raised from one while its pitch is 0: the pitch is the item's own size and a gap,
// so the items lie side by side; a pitch the user gave stays.
void TestImposePanel::raisedCountsKeepItemsApart() {
  Window w;
  Form1& f = w.f();
  ImposePanel& p = w.panel();
  f.TextLIchi[0]->setText("5");
  f.TextLIchi[1]->setText("5");
  const double numberW = f.LabelNo->widthMm() * 2.0, numberH = f.LabelNo->heightMm() * 2.0;
  p.TextCols->setText("3");
  QCOMPARE(p.TextPitch[0]->text(), QString::number(std::ceil(numberW + kItemGapMm)));
  p.TextRows->setText("4");
  QCOMPARE(p.TextPitch[1]->text(), QString::number(std::ceil(numberH + kItemGapMm)));
  QVERIFY2(p.layoutCheck().ok(), qPrintable(p.LabelFit->text()));
  QCOMPARE(p.LabelFit->text(), QString("１枚に 12 個、すべて用紙に収まります"));

  // A stub 15 mm below the number: the item is taller, and so is the pitch down.
  p.TextRows->setText("1");
  p.TextPitch[1]->setText("0");
  p.CheckStub[0]->setChecked(true);
  p.TextStubY[0]->setText("15");
  p.TextRows->setText("2");
  QCOMPARE(p.TextPitch[1]->text(), QString::number(std::ceil(15 + numberH + kItemGapMm)));
  QVERIFY2(p.layoutCheck().ok(), qPrintable(p.LabelFit->text()));

  // Raised again from more than one, or over a pitch of the user's: left as it is.
  p.TextCols->setText("1");
  p.TextPitch[0]->setText("70");
  p.TextCols->setText("2");
  QCOMPARE(p.TextPitch[0]->text(), QString("70"));
  p.TextCols->setText("4");
  QCOMPARE(p.TextPitch[0]->text(), QString("70"));
  // A file's values are put in as they are, pitch 0 and all.
  LayoutExtension fromFile;
  fromFile.columns = 5;
  p.setExtension(fromFile);
  QCOMPARE(p.TextPitch[0]->text(), QString("0"));
  QCOMPARE(p.layoutCheck().itemsOverlapping, 5);
}

// Numbers, stubs and barcodes that lie on each other or leave the sheet are counted by kind.
void TestImposePanel::overlapsAreCountedAndTold_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("told");
  QTest::addColumn<int>("offSheet");
  QTest::addColumn<int>("overlapping");
  QTest::newRow("20 numbers on one spot") << "pile" << "１枚に 20 個のうち 20 個が重なっています（番号 20）" << 0 << 20;
  QTest::newRow("a stub on its number") << "stub" << "１枚に 2 個のうち 2 個が重なっています（番号 2、控え 2）" << 0 << 2;
  QTest::newRow("Code 128 past the edge")
      << "barcode" << "１枚に 2 個のうち 1 個が用紙からはみ出します（バーコード 1）" << 1 << 0;
  QTest::newRow("QR over the next number")
      << "qr" << "１枚に 2 個のうち 2 個が重なっています（番号 1、バーコード 1）" << 0 << 2;
}

void TestImposePanel::overlapsAreCountedAndTold() {
  QFETCH(QString, setup);
  QFETCH(QString, told);
  QFETCH(int, offSheet);
  QFETCH(int, overlapping);
  if (setup == "barcode" || setup == "qr")
    if (!barcodesAvailable()) QSKIP("built without libzint");
  Window w;
  Form1& f = w.f();
  ImposePanel& p = w.panel();
  BarcodeGroup& g = f.barcodeGroup();
  f.TextStart->setText("1");
  f.TextLIchi[0]->setText("10");
  f.TextLIchi[1]->setText("10");
  const double numberW = f.LabelNo->widthMm() * 2.0, numberH = f.LabelNo->heightMm() * 2.0;
  QVERIFY(numberW < 70);
  if (setup == "pile") {
    p.TextCols->setText("5");
    p.TextRows->setText("4");
    p.TextPitch[0]->setText("0");
    p.TextPitch[1]->setText("0");
  } else if (setup == "stub") {
    p.TextCols->setText("2");
    p.CheckStub[0]->setChecked(true);
    p.TextStubX[0]->setText("1");
    p.TextStubY[0]->setText("1");
  } else if (setup == "barcode") {
    // A4 is 210 wide: the second item's symbol, below its number, is half past the edge.
    p.TextCols->setText("2");
    p.TextPitch[0]->setText("100");
    g.ComboBarcode->setCurrentIndex(g.ComboBarcode->findData(int(BarcodeKind::Code128)));
    QCOMPARE(g.PictureBarcode->items().size(), 2);
    const double symbolW = g.PictureBarcode->items()[1].symbol.width;
    g.TextBarX->setText(QString::number(std::round(100 - symbolW / 2)));
    g.TextBarY->setText(QString::number(std::ceil(numberH + 2)));
    QVERIFY(g.PictureBarcode->items()[1].x * 2 + symbolW > 210);
  } else if (setup == "qr") {
    // The first item's 30 mm QR code, right of its number, lies where the second number is.
    p.TextCols->setText("2");
    p.TextPitch[0]->setText(QString::number(std::ceil(numberW + 22)));
    g.ComboBarcode->setCurrentIndex(g.ComboBarcode->findData(int(BarcodeKind::Qr)));
    g.TextBarSize->setText("30");
    g.TextBarX->setText(QString::number(std::ceil(numberW + 2)));
    g.TextBarY->setText("0");
  }
  QCOMPARE(p.LabelFit->text(), told);
  QCOMPARE(p.layoutCheck().itemsOffSheet, offSheet);
  QCOMPARE(p.layoutCheck().itemsOverlapping, overlapping);
  QVERIFY(!p.layoutCheck().ok());
  QVERIFY(p.LabelFit->styleSheet().contains("#c00000"));
  if (qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR")) {
    f.show();
    release(f.CommandOption[11]);
    f.grab().save(qEnvironmentVariable("JX_SCREENSHOT_DIR") + "/impose-" + setup + ".png");
  }
}

// The print command asks before a layout whose items overlap: いいえ prints nothing, はい prints.
void TestImposePanel::printAsksBeforeOverlaps() {
  TempEnv env;
  auto owned = std::make_unique<RecordingPrinter>();
  RecordingPrinter& printer = *owned;
  Form1 form(env.env, std::move(owned));
  form.TextMai->setText("1");
  ImposePanel& p = form.imposePanel();
  p.TextCols->setText("3");
  p.TextPitch[0]->setText("0");
  int dialogs = 0;
  setModalHook([&](QWidget* w) {
    auto* dialog = qobject_cast<FormPrt*>(w);
    QVERIFY(dialog);
    ++dialogs;
    QTest::mouseClick(dialog->CommandPrt[0], Qt::LeftButton);
  });
  ScriptedMessageBoxes boxes;
  boxes.answers = {MsgAnswer::No};
  release(form.CommandOption[4]);
  QCOMPARE(boxes.shown.size(), 1);
  QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
  QCOMPARE(boxes.shown[0].text, QString("１枚に 3 個のうち 3 個が重なっています（番号 3）\nこのまま印刷しますか？"));
  QCOMPARE(dialogs, 0);
  QVERIFY(printer.printed.isEmpty());

  boxes.answers = {MsgAnswer::Yes};
  release(form.CommandOption[4]);
  QCOMPARE(boxes.shown.size(), 2);
  QCOMPARE(dialogs, 1);
  QCOMPARE(printer.printed.size(), 3);

  // Apart and on the sheet: printed without a question (numbers not printed before, so the
  // ledger has nothing to ask either).
  form.TextStart->setText("4");
  form.TextLIchi[0]->setText("5");
  p.TextCols->setText("2");
  p.TextPitch[0]->setText(QString::number(std::ceil(form.LabelNo->widthMm() * 2.0 + 2)));
  release(form.CommandOption[4]);
  QVERIFY2(boxes.shown.size() == 2, qPrintable(boxes.shown.last().text));
  QCOMPARE(printer.printed.size(), 5);
  setModalHook(nullptr);
}

// With the panel open the sheet lies beside it, every preset whole inside the window, so a
// number anywhere on it can be seen and dragged; closed, the sheet is centred as before.
void TestImposePanel::wideSheetsStayReachable_data() {
  QTest::addColumn<int>("preset");
  for (int i = 0; i < 18; ++i) QTest::newRow(qPrintable(QString::number(i))) << i;
}

void TestImposePanel::wideSheetsStayReachable() {
  QFETCH(int, preset);
  Window w;
  Form1& f = w.f();
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  f.ComboP->setCurrentIndex(preset);
  const QRect centred = f.Picture1->geometry();
  release(f.CommandOption[11]);
  QVERIFY(f.PictureImpose->isVisible());
  const QRect sheet = f.Picture1->geometry();
  QVERIFY2(sheet.left() > f.PictureImpose->geometry().right(),
           qPrintable(QString("sheet from %1, panel to %2").arg(sheet.left()).arg(f.PictureImpose->geometry().right())));
  QVERIFY2(sheet.right() < f.VScroll1->geometry().left(),
           qPrintable(QString("sheet to %1, scroll bar from %2").arg(sheet.right()).arg(f.VScroll1->geometry().left())));
  QCOMPARE(sheet.top(), centred.top());
  // The number at X = 20 is the window's widget under the pointer there, and it is dragged.
  f.TextLIchi[0]->setText("20");
  f.TextLIchi[1]->setText("20");
  const QPoint at = f.LabelNo->mapTo(&f, f.LabelNo->rect().center());
  QCOMPARE(f.childAt(at), f.LabelNo);
  // Another paper while the panel is open: still beside it.
  f.ComboP->setCurrentIndex(preset == 15 ? 0 : 15);
  QVERIFY(f.Picture1->geometry().left() > f.PictureImpose->geometry().right());
  f.ComboP->setCurrentIndex(preset);
  release(f.CommandOption[12]);
  QVERIFY(f.PictureImpose->isHidden());
  QCOMPARE(f.Picture1->geometry(), centred);
  if (preset == 15 && qEnvironmentVariableIsSet("JX_SCREENSHOT_DIR")) {
    release(f.CommandOption[11]);
    f.grab().save(qEnvironmentVariable("JX_SCREENSHOT_DIR") + "/impose-a4-landscape.png");
  }
}

// The wheel over the panel scrolls the panel's groups; at their end it stops there and the sheet
// behind the panel stays where it is, also over a list of the panel.
void TestImposePanel::wheelOverThePanelMovesOnlyThePanel() {
  Window w;
  Form1& f = w.f();
  f.resize(f.size());
  f.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  f.ComboP->setCurrentIndex(0);  // A4 upright: taller than the room, the sheet scrolls
  QVERIFY(f.VScroll1->isEnabled());
  release(f.CommandOption[11]);
  auto* scroll = f.PictureImpose->findChild<QScrollArea*>("ScrollImpose");
  QVERIFY(scroll);
  // Enough to scroll: both stubs and a barcode note.
  w.panel().CheckStub[0]->setChecked(true);
  w.panel().CheckStub[1]->setChecked(true);
  const auto spin = [](QWidget* target, int delta) {
    static quint64 stamp = 5000;
    const QPointF local = QRectF(target->rect()).center();
    QWheelEvent ev(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    ev.setTimestamp(++stamp);
    QSpontaneKeyEvent::setSpontaneous(&ev);
    qApp->notify(target, &ev);
    QCoreApplication::processEvents();
  };
  const int sheetTop = f.Picture1->y();
  for (QWidget* target : {static_cast<QWidget*>(scroll->viewport()), static_cast<QWidget*>(w.panel().ComboOrder),
                          static_cast<QWidget*>(f.LabelVVer[3])}) {
    for (int i = 0; i < 30; ++i) spin(target, -120);  // down, far past the end
    QCOMPARE(f.VScroll1->value(), 0);
    QCOMPARE(f.Picture1->y(), sheetTop);
    for (int i = 0; i < 30; ++i) spin(target, 120);
    QCOMPARE(f.VScroll1->value(), 0);
  }
  if (scroll->verticalScrollBar()->maximum() > 0) {
    for (int i = 0; i < 30; ++i) spin(scroll->viewport(), -120);
    QCOMPARE(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
  }
  // Beside the panel the wheel still moves the sheet.
  spin(f.Picture1->inner(), -120);
  QVERIFY(f.VScroll1->value() > 0);
}

QTEST_MAIN(TestImposePanel)
#include "tst_imposepanel.moc"
