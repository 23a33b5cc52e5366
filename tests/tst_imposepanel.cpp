// The 面付け panel on the real main window: its toolbar icon, the preview's items, the print
// command, and the extension kept beside a layout in its companion folder, in temporary
// folders.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include "app/form1.h"
#include "app/iconbutton.h"
#include "app/modal.h"
#include "app/toolbar.h"
#include "common/units.h"
#include "files/extensionfile.h"
#include "files/filepanel.h"
#include "layout/barcodegroup.h"
#include "layout/imposepanel.h"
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
  QCOMPARE(p.LabelFit->text(), QString("１枚に 6 個のうち 2 個が用紙からはみ出します"));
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

QTEST_MAIN(TestImposePanel)
#include "tst_imposepanel.moc"
