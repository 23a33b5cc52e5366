/*
 * Builds the main window, connects its controls to the helper objects that do the work, and
 * handles closing, keyboard movement and layouts opened by path. The constructor makes the
 * controls first, then the helpers, which are handed the window itself, then runs start-up, and
 * only then adds the history and the shortcuts. Closing and saving cooperate through
 * closeAfterSave_: closeEvent sets it, filePanelActed finishes the close once the saved bytes
 * match the controls, and eventFilter clears it when the save is given up. openLayoutPath makes
 * its checks on a file before it touches a control, so a refused file leaves the layout as it was.
 */
#include "app/form1.h"
#include "ledger/runrecorder.h"

#include "app/adjustments.h"
#include "app/calibrationcommand.h"
#include "app/accessiblenames.h"
#include "app/iconbutton.h"
#include "app/layouthistory.h"
#include "app/messageboxes.h"
#include "app/readingorder.h"
#include "app/resources_init.h"
#include "app/startup.h"
#include "app/toolbar.h"
#include "app/windowhook.h"
#include "colour/colourchooser.h"
#include "colour/formcol.h"
#include "common/boxtext.h"
#include "common/japanesereason.h"
#include "common/units.h"
#include "files/filepanel.h"
#include "files/layoutfile.h"
#include "files/layoutnames.h"
#include "layout/barcodegroup.h"
#include "layout/imposepanel.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "layout/numberplacement.h"
#include "layout/pagepreview.h"
#include "layout/previewbox.h"
#include "layout/swatch.h"
#include "printing/formprt.h"
#include "printing/pdffile.h"
#include "printing/printerdevice.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jx {

namespace {

const QColor kDarkBand(0x40, 0x40, 0x40);
const QColor kBandText(0xC0, 0xFF, 0xC0);
const QColor kWindowGreen(0xC0, 0xFF, 0xC0);
const QColor kBandGreen(0x80, 0xFF, 0x80);

const QString& kGothic = kGothicFamily;
const QString& kPGothic = kPGothicFamily;

QFont uiFont(double points, const QString& family = kPGothic) {
  QFont f(family);
  f.setPointSizeF(points);
  return f;
}

// Works through the palette, not a style sheet. Auto-fill is needed because a child widget
// otherwise lets its parent's background show through.
void setColours(QWidget* w, const QColor& bg, const QColor& fg) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, fg);
  w->setPalette(p);
  w->setBackgroundRole(QPalette::Window);
  w->setForegroundRole(QPalette::WindowText);
  w->setAutoFillBackground(true);
}

// The label is sized to its text in the font it has at this moment, so a caller that changes the
// font or the text afterwards must call adjustSize again, as is done for Label1[10] and LabelOPEN.
// Mouse events the label does not use stop here instead of going on to the parent.
QLabel* caption(QWidget* parent, const QString& name, const QString& text, int leftTw, int topTw, bool onDark) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, onDark ? kBandText : QColor(Qt::black));
  l->setPalette(p);
  l->setAttribute(Qt::WA_NoMousePropagation);
  l->move(tw(leftTw), tw(topTw));
  l->adjustSize();
  return l;
}

QLineEdit* textBox(QWidget* parent, const QString& name, const QString& text, int leftTw, int topTw, int wTw,
                   int hTw, int maxLength = 0, BoxKind kind = BoxKind::Number) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Zero sets no limit, which leaves Qt's own default in force. The limit goes in before the text,
  // so the first text is held to it too.
  if (maxLength > 0) e->setMaxLength(maxLength);
  e->setText(text);
  guardTextBox(e, kind);
  e->setGeometry(tw(leftTw), tw(topTw), tw(wTw), tw(hTw));
  e->setAttribute(Qt::WA_NoMousePropagation);
  e->setStyleSheet(QStringLiteral(
      "QLineEdit { background: white; color: black; border: 1px solid #7a7a7a; padding: 0px 1px; }"
      "QLineEdit:disabled { background: #f0f0f0; color: #808080; }"));
  return e;
}

QComboBox* dropDown(QWidget* parent, const QString& name, int leftTw, int topTw, int wTw) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(false);
  // Position and width are in twips, but the height is a plain 20 pixels.
  c->setGeometry(tw(leftTw), tw(topTw), tw(wTw), 20);
  c->setAttribute(Qt::WA_NoMousePropagation);
  c->setStyleSheet(QStringLiteral("QComboBox { background: white; color: black; }"));
  return c;
}

// The band starts at the parent's top left corner and is half an inch (720 twips) high. The
// panels' close icons lie over it, which is why they are created later and raised.
QLabel* headerBand(QWidget* parent, const QString& name, const QString& text, int wTw) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  setColours(l, kDarkBand, kBandText);
  l->setFont(uiFont(12));
  l->setGeometry(0, 0, tw(wTw), tw(720));
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return l;
}

}  // namespace

namespace {

// The program's other dialogs, when first shown: Tab as the eye reads, every control named from
// its caption. (The printer and colour dialogs are given theirs when they are loaded.)
class DialogManners : public QObject {
 public:
  explicit DialogManners(QObject* parent) : QObject(parent) {}

 protected:
  // Installed on the application, so it sees the events of every object; the cheap type test comes
  // first. It returns false on each path, because it only prepares the dialog and must not swallow
  // the event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    // The property keeps a dialog that is shown again from being done twice. The class name test
    // leaves out Qt's own dialogs. It relies on the meta-object, so a dialog class declared
    // without Q_OBJECT reports its base class, such as QDialog, and is passed over.
    if (!dialog || dialog->property("jxManners").toBool() || qobject_cast<FormCol*>(dialog) ||
        qobject_cast<FormPrt*>(dialog) || !QByteArray(dialog->metaObject()->className()).startsWith("jx::"))
      return false;
    dialog->setProperty("jxManners", true);
    setReadingTabOrder(dialog);
    nameByCaptions(dialog);
    return false;
  }
};

}  // namespace

// Each size is drawn from the SVG on its own, so the desktop can take a sharp picture near the
// size it needs. 16 and 32 pixels have their own drawings; the four larger sizes share one.
QIcon programIcon() {
  QIcon icon;
  const auto drawn = [](const QString& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, size, size));
    // Ended by hand, so that the painter has let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
  };
  icon.addPixmap(drawn(QStringLiteral(":/icons/app-16.svg"), 16));
  icon.addPixmap(drawn(QStringLiteral(":/icons/app-32.svg"), 32));
  for (int size : {48, 64, 128, 256}) icon.addPixmap(drawn(QStringLiteral(":/icons/app.svg"), size));
  return icon;
}

// These three must agree with the sizes createControls gives the window and the top band. At 1440
// twips to the inch they come to about 211.1, 151.6 and 34.1 mm.
double Form1::innerWidthMm() { return twipsToMm(11970); }
double Form1::innerHeightMm() { return twipsToMm(8595); }
double Form1::bandHeightMm() { return twipsToMm(1935); }

// A null printer is allowed: printer() then makes the Qt device when it is first asked for.
Form1::Form1(const StartupEnv& env, std::unique_ptr<PrinterDevice> printer, QWidget* parent)
    : QWidget(parent), env_(env) {
  // The printers collection ends with the PDF entry.
  if (printer) printer_ = std::make_unique<PrinterWithPdf>(std::move(printer));
  // Must come before createControls, which loads its icons from ":/" resource paths.
  initResources();
  // Before any control exists: assistive technology asks about them from the start.
  installAccessibility();
  // Before the controls too, since createControls measures text for its captions and for the paper
  // list, and the widths depend on the font that is really used.
  installFontSubstitutions();
  installQtTranslations();
  createControls();
  // From here on each helper gets the finished window and may reach for its controls. BarcodeGroup
  // also takes the ImposePanel, so impose_ has to be made before barcode_.
  layout_ = std::make_unique<LayoutControls>(*this);
  preview_ = std::make_unique<PagePreview>(*this);
  placement_ = std::make_unique<NumberPlacement>(*this);
  toolbar_ = std::make_unique<Toolbar>(*this);
  filePanel_ = std::make_unique<FilePanel>(*this);
  impose_ = std::make_unique<ImposePanel>(*this);
  barcode_ = std::make_unique<BarcodeGroup>(*this, *impose_);
  hook_ = std::make_unique<WindowHook>(*this);
  colour_ = std::make_unique<ColourChooser>(*this);
  connect(CommandCol, &QPushButton::clicked, this, [this] {
    // The chooser runs first, so the history looks at the button after the choice. history_ does
    // not exist yet when this is connected; it is read only when a click arrives.
    colour_->CommandCol_Click();
    history_->noteChange(CommandCol);
  });
  adjustments_ = std::make_unique<Adjustments>(*this);
  // Continued numbering shows the sequence's next number from the ledger, so it survives
  // closing the window (also when the remembered setting turns the box on at start-up).
  connect(CheckContinue, &QCheckBox::toggled, this, [this](bool on) {
    if (on) showContinuedStart(*this);
  });
  calibration_ = std::make_unique<CalibrationCommand>(*this);
  // Uses the hook, preview, layout and adjustments helpers, so it cannot move above their
  // creation.
  runStartup();
  // Made after start-up, so filling the lists and setting the defaults are over before the history
  // exists. setUpKeyboard connects shortcuts to it and must follow.
  history_ = new LayoutHistory(*this);
  setUpKeyboard();
  nameMainWindow(*this);
  // The window is the parent, so the filter goes away with it.
  qApp->installEventFilter(new DialogManners(this));
}

Form1::~Form1() = default;

// Creates the device on first use and keeps it for the life of the window. The PDF entry is added
// here just as in the constructor, so callers find it in the collection either way.
PrinterDevice& Form1::printer() {
  if (!printer_) printer_ = std::make_unique<PrinterWithPdf>(makeQtPrinterDevice());
  return *printer_;
}

// The dialog is built on the first call and used again afterwards, so the choices made in it last
// between openings. It is a child of the window, which deletes it.
FormPrt& Form1::printerDialog() {
  if (!formPrt_) {
    // The same path that runStartup hands to adjustments_->load and that
    // CommandSession::printerSettingsPath returns; the three must stay alike.
    const QString settings = UserSettingsFolder + QStringLiteral("/jxprt") + env_.programName;
    formPrt_ = new FormPrt(printer(), settings, this);
    // The preview reads the layout from this window as the run does.
    formPrt_->printInputs = [this] { return gatherPrintInputs(*this); };
    // The adjustment boxes follow the printer the dialog makes current.
    connect(formPrt_, &FormPrt::printerMadeCurrent, adjustments_.get(), &Adjustments::followPrinter);
    // The signal reports only later changes, so the printer that is current now is passed on by
    // hand once.
    adjustments_->followPrinter(printer().deviceName());
    // Tab goes as the eye reads, and every control is named from its caption.
    setReadingTabOrder(formPrt_);
    formPrt_->CommandC[0]->setAccessibleName(QStringLiteral("印刷部数を増やす"));
    formPrt_->CommandC[1]->setAccessibleName(QStringLiteral("印刷部数を減らす"));
    nameByCaptions(formPrt_);
  }
  return *formPrt_;
}

void Form1::Form_KeyDown(qint16 keyCode, qint16 shift) {
  // Takes no action; relayed keys end here.
  ++keyDownCalls_;
  lastKeyCode_ = keyCode;
  lastShift_ = shift;
}

// Positions and sizes are mostly in twips and go through tw(). Each control has a parent that
// deletes it; the members only point to them. Object names carry the array index, for example
// Check1_2 for Check1[2].
void Form1::createControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("ペルノア"));
  setWindowIcon(programIcon());
  // CustomizeWindowHint turns off the default title bar set, so the window gets only what is
  // listed here, without a maximize button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(tw(11970), tw(8595));
  setFont(uiFont(9));
  setColours(this, kWindowGreen, Qt::black);

  // Back to front: preview, top band, scroll bar, settings panel, file panel.
  Picture1 = new PreviewBox(this);
  // 5953 by 8391 twips is about 105 by 148 mm, an upright A6 sheet.
  Picture1->setOuterWidthMm(float(twipsToMm(5953)));
  Picture1->setOuterHeightMm(float(twipsToMm(8391)));
  Picture1->setLeftMm(float(twipsToMm(2280)));
  Picture1->setTopMm(float(twipsToMm(2160)));
  LabelNo = new NumberLabel(Picture1->inner());

  PictureVVer = new QWidget(this);
  PictureVVer->setObjectName(QStringLiteral("PictureVVer"));
  PictureVVer->setGeometry(0, 0, tw(11970), tw(1935));
  setColours(PictureVVer, kBandGreen, Qt::black);

  VScroll1 = new QScrollBar(Qt::Vertical, this);
  VScroll1->setObjectName(QStringLiteral("VScroll1"));
  // Starts with nothing to scroll: an empty range, and disabled. Only its size is set here, with
  // the height in pixels; its position is not.
  VScroll1->setRange(0, 0);
  VScroll1->setSingleStep(1);
  VScroll1->setPageStep(10);
  VScroll1->setEnabled(false);
  VScroll1->resize(tw(255), 100);

  PictureOption = new QWidget(this);
  PictureOption->setObjectName(QStringLiteral("PictureOption"));
  // Taller than the Windows panel by the row of the continue-numbering check box.
  PictureOption->setGeometry(tw(6240), tw(2640), tw(4575), tw(3735));
  PictureOption->setAutoFillBackground(true);
  PictureOption->setBackgroundRole(QPalette::Button);
  PictureOption->hide();

  PictureOPEN = new QWidget(this);
  PictureOPEN->setObjectName(QStringLiteral("PictureOPEN_0"));
  // Only the size lasts: runStartup moves this panel to the window's top left corner, and moves
  // PictureOption as well.
  PictureOPEN->setGeometry(tw(360), tw(2760), tw(4575), tw(5055));
  PictureOPEN->setAutoFillBackground(true);
  PictureOPEN->setBackgroundRole(QPalette::Button);
  PictureOPEN->hide();

  // The 面付け panel: below the band at the left, beside the preview of an A4 sheet.
  PictureImpose = new QWidget(this);
  PictureImpose->setObjectName(QStringLiteral("PictureImpose"));
  // 8595 - 1935 = 6660 twips, so the panel reaches from the lower edge of the band to the bottom
  // of the window.
  PictureImpose->setGeometry(0, tw(1935), tw(3000), tw(8595 - 1935));
  PictureImpose->setAutoFillBackground(true);
  PictureImpose->setBackgroundRole(QPalette::Button);
  PictureImpose->hide();

  LabelSEND = new QLabel(QStringLiteral("SEND"), this);
  LabelSEND->setObjectName(QStringLiteral("LabelSEND"));
  LabelSEND->setGeometry(0, tw(1984), tw(435), tw(180));
  LabelSEND->hide();
  for (int i = 0; i < 2; ++i) {
    LabelSize[i] = new QLabel(QStringLiteral("***"), this);
    LabelSize[i]->setObjectName(QStringLiteral("LabelSize_%1").arg(i));
    LabelSize[i]->setGeometry(tw(i == 0 ? 2520 : 240), tw(i == 0 ? 1920 : 3720), tw(375), tw(255));
    LabelSize[i]->hide();
  }

  // --- top band ---
  QWidget* band = PictureVVer;
  LabelVVer[0] = new QLabel(band);
  LabelVVer[0]->setObjectName(QStringLiteral("LabelVVer_0"));
  // Covers the upper 960 of the band's 1935 twips in the dark colour. Captions at 240 therefore
  // ask for the light text (onDark true), and those at 1080 and below for black.
  LabelVVer[0]->setGeometry(0, 0, tw(11970), tw(960));
  setColours(LabelVVer[0], kDarkBand, kBandText);
  LabelVVer[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  Label1[4] = caption(band, QStringLiteral("Label1_4"), QStringLiteral("開始番号"), 2280, 240, true);
  Label1[6] = caption(band, QStringLiteral("Label1_6"), QStringLiteral("増減"), 3240, 240, true);
  Label1[5] = caption(band, QStringLiteral("Label1_5"), QStringLiteral("枚数"), 3840, 240, true);
  // At most 9 characters, so the largest start number is 999999999, which still fits in a 32-bit
  // int.
  TextStart = textBox(band, QStringLiteral("TextStart"), QStringLiteral("1"), 2280, 480, 855, 270, 9);
  TextStep = textBox(band, QStringLiteral("TextStep"), QStringLiteral("1"), 3240, 480, 495, 270);
  TextMai = textBox(band, QStringLiteral("TextMai"), QStringLiteral("10"), 3840, 480, 855, 270);

  Label2[2] = caption(band, QStringLiteral("Label2_2"), QStringLiteral("用紙"), 120, 1080, false);
  ComboP = dropDown(band, QStringLiteral("ComboP"), 600, 1080, 2535);
  ComboP->setFont(uiFont(9, kGothic));
  // The open list may be wider than the closed box: room for 40 zeros, so long paper names can be
  // read. It is measured in the box's font, so the font has to be set first.
  ComboP->view()->setMinimumWidth(ComboP->fontMetrics().horizontalAdvance(QString(40, u'0')));
  Label1[0] = caption(band, QStringLiteral("Label1_0"), QStringLiteral("書体"), 3360, 1080, false);
  ComboFont = dropDown(band, QStringLiteral("ComboFont"), 3840, 1080, 1695);
  ComboFont->view()->setMinimumWidth(tw(3000));
  const char* styleIcons[3] = {":/icons/bold.svg", ":/icons/italic.svg", ":/icons/underline.svg"};
  const int styleLeft[3] = {5760, 6120, 6480};
  for (int i = 0; i < 3; ++i) {
    Check1[i] = new QPushButton(band);
    Check1[i]->setObjectName(QStringLiteral("Check1_%1").arg(i));
    Check1[i]->setCheckable(true);
    Check1[i]->setGeometry(tw(styleLeft[i]), tw(1080), tw(375), tw(375));
    Check1[i]->setIcon(QIcon(QString::fromLatin1(styleIcons[i])));
    Check1[i]->setIconSize(QSize(19, 19));
    Check1[i]->setAttribute(Qt::WA_NoMousePropagation);
  }
  Label1[1] = caption(band, QStringLiteral("Label1_1"), QStringLiteral("文字サイズ"), 7080, 1080, false);
  ComboFontSize = dropDown(band, QStringLiteral("ComboFontSize"), 8040, 1080, 735);
  Label1[8] = caption(band, QStringLiteral("Label1_8"), QStringLiteral("文字色"), 9000, 1080, false);
  CommandCol = new QPushButton(band);
  CommandCol->setObjectName(QStringLiteral("CommandCol"));
  CommandCol->setGeometry(tw(9600), tw(1080), tw(615), tw(375));
  CommandCol->setAttribute(Qt::WA_NoMousePropagation);
  setSwatchColour(CommandCol, 0);

  Label2[5] = caption(band, QStringLiteral("Label2_5"), QStringLiteral("頭文字"), 960, 1560, false);
  TextHead = textBox(band, QStringLiteral("TextHead"), QString(), 1680, 1560, 735, 270, 0, BoxKind::Text);
  Label1[7] = caption(band, QStringLiteral("Label1_7"), QStringLiteral("桁数"), 2760, 1560, false);
  ComboKeta = dropDown(band, QStringLiteral("ComboKeta"), 3240, 1560, 735);
  Label2[1] = caption(band, QStringLiteral("Label2_1"), QStringLiteral("座標X，Y(mm)"), 4320, 1560, false);
  TextLIchi[0] = textBox(band, QStringLiteral("TextLIchi_0"), QString(), 5520, 1560, 615, 270, 5);
  Label2[3] = caption(band, QStringLiteral("Label2_3"), QStringLiteral("，"), 6240, 1680, false);
  TextLIchi[1] = textBox(band, QStringLiteral("TextLIchi_1"), QString(), 6360, 1560, 615, 270, 5);
  Label1[2] = caption(band, QStringLiteral("Label1_2"), QStringLiteral("サイズW，H(mm)"), 7440, 1560, false);
  // Width and height are labels, not text boxes: they show the size and cannot be typed in.
  for (int i = 0; i < 2; ++i) {
    LabelLWH[i] = new QLabel(QStringLiteral("0"), band);
    LabelLWH[i]->setObjectName(QStringLiteral("LabelLWH_%1").arg(i));
    LabelLWH[i]->setGeometry(tw(i == 0 ? 8760 : 9600), tw(1560), tw(615), tw(255));
    LabelLWH[i]->setFrameShape(QFrame::Box);
    LabelLWH[i]->setLineWidth(1);
    // A bordered label is opaque, in the button-face colour.
    LabelLWH[i]->setAutoFillBackground(true);
    LabelLWH[i]->setBackgroundRole(QPalette::Button);
    LabelLWH[i]->setForegroundRole(QPalette::ButtonText);
    LabelLWH[i]->setAttribute(Qt::WA_NoMousePropagation);
  }
  Label2[4] = caption(band, QStringLiteral("Label2_4"), QStringLiteral("，"), 9480, 1680, false);
  // Number boxes: half-width digits, so the start box shows all its 9 digits.
  const QFont numbers = numberBoxFont(TextStart, 9, kGothic);
  for (QLineEdit* box : {TextStart, TextStep, TextMai, TextLIchi[0], TextLIchi[1]}) box->setFont(numbers);

  // --- icons ---
  struct IconDef {
    // The place in CommandOption, not the order on the screen. eventFilter counts on 0 for
    // settings, 9 for save, 10 for open and 11 for 面付け, and closeEvent passes 9 to the file panel.
    // Indexes 5 and 7 have no icon in this table.
    int index;
    QWidget* container;
    int left, top;
    const char* svg;
    const char* tip;
  };
  const IconDef icons[] = {
      {3, band, 0, 240, ":/icons/new.svg", "新規"},
      {10, band, 720, 240, ":/icons/open.svg", "開く"},
      {9, band, 1440, 240, ":/icons/save.svg", "保存"},
      {4, band, 4800, 240, ":/icons/print.svg", "印刷"},
      {2, band, 8760, 240, ":/icons/home.svg", "Quilletホームページへアクセスします"},
      {1, band, 9480, 240, ":/icons/manual.svg", "説明書"},
      {0, band, 10200, 240, ":/icons/settings.svg", "設定"},
      {11, band, 6240, 240, ":/icons/impose.svg", "面付け・控え番号"},
      {13, band, 7680, 240, ":/icons/history.svg", "印刷履歴"},
      {6, PictureOption, 3840, 0, ":/icons/close.svg", "閉じる"},
      {8, PictureOPEN, 3840, 0, ":/icons/close.svg", "閉じる"},
      {12, PictureImpose, 2280, 0, ":/icons/close.svg", "閉じる"},
  };

  // --- settings panel ---
  QWidget* opt = PictureOption;
  LabelVVer[1] = headerBand(opt, QStringLiteral("LabelVVer_1"), QStringLiteral("　設　定"), 4560);
  LabelF[6] = caption(opt, QStringLiteral("LabelF_6"), QStringLiteral("印刷位置調節(mm)"), 600, 960, false);
  LabelF[5] = caption(opt, QStringLiteral("LabelF_5"), QStringLiteral("上(-)下(+)"), 720, 1200, false);
  // Index 0 is the vertical shift and index 1 the horizontal one, the reverse of TextLIchi, where
  // 0 is X and 1 is Y.
  TextIchi[0] = textBox(opt, QStringLiteral("TextIchi_0"), QStringLiteral("0"), 1560, 1200, 495, 270, 3);
  LabelF[1] = caption(opt, QStringLiteral("LabelF_1"), QStringLiteral("左(-)右(+)"), 2160, 1200, false);
  TextIchi[1] = textBox(opt, QStringLiteral("TextIchi_1"), QStringLiteral("0"), 3000, 1200, 495, 270, 3);
  CheckPO[0] = new QCheckBox(QStringLiteral("レーザープリンタなど"), opt);
  CheckPO[0]->setObjectName(QStringLiteral("CheckPO_0"));
  CheckPO[0]->setGeometry(tw(600), tw(1920), tw(1935), tw(255));
  CheckPO[1] = new QCheckBox(QStringLiteral("ユーザー定義サイズ未サポートプリンタ"), opt);
  CheckPO[1]->setObjectName(QStringLiteral("CheckPO_1"));
  CheckPO[1]->setGeometry(tw(600), tw(2280), tw(3375), tw(255));
  TextIchi[3] = textBox(opt, QStringLiteral("TextIchi_3"), QStringLiteral("0"), 2760, 120, 495, 270, 3);
  TextIchi[3]->hide();
  TextIchi[2] = textBox(opt, QStringLiteral("TextIchi_2"), QStringLiteral("0"), 2040, 120, 495, 270, 3);
  TextIchi[2]->hide();
  CommandPrinterSettings = new QPushButton(QStringLiteral("プリンタの設定"), opt);
  CommandPrinterSettings->setObjectName(QStringLiteral("CommandPrinterSettings"));
  CommandPrinterSettings->setToolTip(QStringLiteral("プリンタの設定をします"));
  CommandPrinterSettings->setGeometry(tw(1080), tw(2760), tw(2415), tw(375));
  CommandPrinterSettings->hide();
  CommandCalib = new QPushButton(QStringLiteral("位置合わせ印刷"), opt);
  CommandCalib->setObjectName(QStringLiteral("CommandCalib"));
  CommandCalib->setToolTip(QStringLiteral("位置合わせ用の用紙を１枚印刷して、印刷位置調節の値を決めます"));
  // The same rectangle as CommandPrinterSettings, which is hidden; showing both would lay one over
  // the other.
  CommandCalib->setGeometry(tw(1080), tw(2760), tw(2415), tw(375));
  CommandCalib->setAutoDefault(false);
  LabelIchiPrt = new QLabel(opt);
  LabelIchiPrt->setObjectName(QStringLiteral("LabelIchiPrt"));
  LabelIchiPrt->setGeometry(tw(720), tw(1530), tw(3735), tw(240));
  CheckContinue = new QCheckBox(QStringLiteral("印刷後に開始番号を進める"), opt);
  CheckContinue->setObjectName(QStringLiteral("CheckContinue"));
  CheckContinue->setGeometry(tw(600), tw(3240), tw(3375), tw(255));

  // --- file panel ---
  QWidget* fp = PictureOPEN;
  LabelVVer[2] = headerBand(fp, QStringLiteral("LabelVVer_2"), QStringLiteral("　開く"), 4575);
  // The asterisk only holds the place: runStartup puts the layouts folder's path here.
  LabelOPEN = caption(fp, QStringLiteral("LabelOPEN"), QStringLiteral("*"), 360, 840, false);
  FileOPEN = new QListWidget(fp);
  FileOPEN->setObjectName(QStringLiteral("FileOPEN"));
  FileOPEN->setGeometry(tw(360), tw(1080), tw(2895), tw(2970));
  FileOPEN->setFont(uiFont(12));
  CommandOPEN[1] = new QPushButton(QStringLiteral("削除"), fp);
  CommandOPEN[1]->setObjectName(QStringLiteral("CommandOPEN_1"));
  CommandOPEN[1]->setGeometry(tw(3480), tw(1080), tw(855), tw(495));
  Label1[10] = caption(fp, QStringLiteral("Label1_10"), QStringLiteral("ファイル名"), 360, 4200, false);
  Label1[10]->setFont(uiFont(9.75));
  // The caption was sized for the smaller window font, so it is measured again after the change to
  // 9.75 points.
  Label1[10]->adjustSize();
  TextOPEN = textBox(fp, QStringLiteral("TextOPEN"), QString(), 360, 4440, 2895, 270, 0, BoxKind::Text);
  // The caption of this button is also the panel's mode. filePanelActed compares it with 開く and
  // eventFilter with 保存, so a change of wording has to be made in those places as well.
  CommandOPEN[0] = new QPushButton(QStringLiteral("開く"), fp);
  CommandOPEN[0]->setObjectName(QStringLiteral("CommandOPEN_0"));
  CommandOPEN[0]->setGeometry(tw(3480), tw(4320), tw(855), tw(495));
  for (QPushButton* b : CommandOPEN) b->setAutoDefault(false);

  // --- 面付け panel: the header here, the groups from its piece ---
  LabelVVer[3] = headerBand(PictureImpose, QStringLiteral("LabelVVer_3"), QStringLiteral("　面付け"), 3000);

  // Runs after the header bands exist, and raises each icon so that it lies over the band of its
  // container. The tips are Japanese text in UTF-8, while the resource paths are plain ASCII.
  for (const IconDef& d : icons) {
    auto* icon = new IconButton(d.index, QString::fromLatin1(d.svg), QString::fromUtf8(d.tip), d.container);
    icon->move(tw(d.left), tw(d.top));
    icon->raise();
    CommandOption[d.index] = icon;
  }
  // One mask for each of the four containers that hold icons, raised after the icons and so above
  // them.
  ShapeCMask[0] = new MaskShape(band);
  ShapeCMask[1] = new MaskShape(PictureOption);
  ShapeCMask[2] = new MaskShape(PictureOPEN);
  ShapeCMask[3] = new MaskShape(PictureImpose);
  for (int i = 0; i < 4; ++i) {
    ShapeCMask[i]->setObjectName(QStringLiteral("ShapeCMask_%1").arg(i));
    ShapeCMask[i]->raise();
  }

  // The later a widget is raised, the nearer it is to the front, so the file panel ends on top.
  // activePanel looks through the panels in the matching order, front one first.
  Picture1->lower();
  PictureVVer->raise();
  VScroll1->raise();
  PictureOption->raise();
  PictureImpose->raise();
  PictureOPEN->raise();
}

// Order matters here: the folders are resolved before the paths built on them are used, and the
// preview and the lists are ready before the defaults go in.
void Form1::runStartup() {
  hook_->HookMainWindow();
  const QString root = resolveLayoutsRoot(env_);
  UserSettingsFolder = ResolveUserSettingsFolder(env_);
  LabelVVer[0]->setText(versionCaption(JX_VERSION_MAJOR, JX_VERSION_MINOR));
  // Replaces the place given in createControls. 34 mm is about the height of the top band (34.1
  // mm), so the panel opens right below it.
  PictureOption->move(int(std::lround(mmToPx(97))), int(std::lround(mmToPx(34))));
  preview_->PreparePreview();
  // A drop-down can only select an entry it already has, so the lists are filled before the
  // defaults are set.
  layout_->FillLayoutLists();
  layout_->ResetLayoutToDefaults();
  LayoutFolder = makeLayoutFolder(env_, root);
  LabelOPEN->setText(LayoutFolder);
  // The label still has the width of its placeholder; without this the path would be cut off.
  LabelOPEN->adjustSize();
  PictureOPEN->move(0, 0);
  adjustments_->load(UserSettingsFolder + u'/' + adjustmentsFileName(env_.programName),
                     UserSettingsFolder + QStringLiteral("/jxprt") + env_.programName);
  // Centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The available area leaves out task bars and may not start at 0,0. With an area of 1920 by
    // 1040 at the origin and a window of 800 by 600, the centres are (959,519) and (399,299), so
    // the window moves to (560,220).
    QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

// An unsaved layout leads to one of three ways: save first and close later, close without saving,
// or stay open. Only the paths that reach the end unhook the window and end the program.
void Form1::closeEvent(QCloseEvent* event) {
  // A layout changed since it was opened or saved is not lost without a question; a window
  // that is not shown (the command line) never asks.
  if (isVisible() && !closing_ && history_ && history_->isChanged()) {
    const MsgAnswer answer = showMessage(this, QStringLiteral("変更を保存しますか？"), MsgIcon::Warning,
                                         MsgButtons::SaveDiscardCancel, QStringLiteral("ペルノア"));
    if (answer == MsgAnswer::Save) {
      // The file panel in save mode; the window closes once the save went through.
      event->ignore();
      // This close is refused and a new one is made later: filePanelActed calls close() after a
      // save it could confirm, and eventFilter drops the request if the panel goes away without
      // one.
      closeAfterSave_ = true;
      // 9 is the index of the save icon in CommandOption.
      filePanel_->ShowFilePanel(9);
      return;
    }
    // Anything but a clear Discard keeps the window, including a question that was dismissed
    // without choosing.
    if (answer != MsgAnswer::Discard) {
      event->ignore();
      return;
    }
  }
  // Closing is not refused now: unhook, then end at once, whatever panel or dialog is open.
  closing_ = true;
  // closing_ is already set, so another close event arriving from here on does not ask again.
  event->accept();
  if (!hook_->UnhookMainWindow())
    showMessage(this, QStringLiteral("エラー：サブクラス化を解除できませんでした"), MsgIcon::Critical, MsgButtons::Ok,
                QStringLiteral("Windows"));
  // Leaves the event loops of dialogs that are still open as well, so the program does not wait
  // for them.
  QCoreApplication::exit(0);
}

// Null when no panel is open. isVisible is also false while the window itself is hidden, so before
// the window is shown there is no active panel.
QWidget* Form1::activePanel() const {
  for (QWidget* panel : {PictureOPEN, PictureOption, PictureImpose})
    if (panel->isVisible()) return panel;
  return nullptr;
}

// Built anew for each Tab press instead of being kept, so it follows whichever panel is open at
// that moment.
QList<QWidget*> Form1::tabChain() const {
  if (QWidget* panel = activePanel()) return tabStops(panel);
  return tabStops(const_cast<Form1*>(this), {PictureOPEN, PictureOption, PictureImpose});
}

// Replaces Qt's own order for the whole window, since Tab in a child ends up here. True tells Qt
// that the focus has been moved.
bool Form1::focusNextPrevChild(bool next) {
  // While a panel is open Tab stays inside it: what it covers is out of reach.
  const QList<QWidget*> chain = tabChain();
  if (chain.isEmpty()) return QWidget::focusNextPrevChild(next);
  QWidget* focus = focusWidget();
  // The control that has the focus, else the innermost one that holds it.
  qsizetype at = chain.indexOf(focus);
  // Needed when the focus is on an inner part of a control that is not in the chain itself.
  // Searching from the end and stopping at the first hit prefers the control that comes later in
  // the chain. With no hit, at stays -1.
  for (qsizetype i = chain.size() - 1; i >= 0 && at < 0; --i)
    if (chain[i]->isAncestorOf(focus)) at = i;
  const qsizetype n = chain.size();
  // Wraps at both ends. With 5 controls, forward from 4 gives (4 + 1) % 5 = 0, and back from 0
  // gives (0 + 4) % 5 = 4; adding n - 1 keeps the sum from going negative. With no starting point,
  // forward takes the first control and back the last.
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  QWidget* target = chain[to];
  // The reason matters: a line edit selects its whole text when it is reached by Tab or Backtab.
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // A control of a scrolled panel is scrolled into view.
  for (QWidget* p = target->parentWidget(); p && p != this; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(target))
      area->ensureWidgetVisible(target);
  return true;
}

// setUpKeyboard installs this on the three panels. It moves the focus when one opens or closes,
// and gives up a pending close when the file panel goes away without a save.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
  auto* panel = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::Show && panel && panel != PictureOPEN) {
    // The keyboard goes with a panel that opens (the file panel puts it in its name box).
    QTimer::singleShot(0, panel, [this, panel] {
      // Runs after the show event is done. By then the panel may have closed, another may lie in
      // front, or the focus may already be inside, and in each case the focus is left alone. With
      // the panel as the timer's context, nothing runs if it has been deleted.
      const QList<QWidget*> stops = tabStops(panel);
      if (panel->isVisible() && activePanel() == panel && !panel->isAncestorOf(focusWidget()) && !stops.isEmpty())
        stops.first()->setFocus(Qt::OtherFocusReason);
    });
  } else if (event->type() == QEvent::Hide && panel) {
    // Back to the icon that opened it.
    if (panel->isAncestorOf(QApplication::focusWidget())) {
      // Open and save share one panel, so its button's caption tells which icon to go back to. A
      // panel that did not hold the focus when it closed leaves the focus where it is.
      IconButton* icon = panel == PictureOption   ? CommandOption[0]
                         : panel == PictureImpose ? CommandOption[11]
                         : CommandOPEN[0]->text() == QStringLiteral("保存") ? CommandOption[9]
                                                                           : CommandOption[10];
      if (icon) icon->setFocus(Qt::OtherFocusReason);
    }
    // The panel also hides after a save that worked, so the decision waits for the event loop.
    // After a good save, filePanelActed has already cleared the flag and queued the close, and the
    // timer changes nothing. After a cancel the flag is still set and is cleared then. If the
    // panel is open again by that time, the request stands.
    if (panel == PictureOPEN && closeAfterSave_) {
      // The save that closing asked for was given up.
      QTimer::singleShot(0, this, [this] {
        if (!PictureOPEN->isVisible()) closeAfterSave_ = false;
      });
    }
  }
  // The filter only watches; the panels still handle their own events.
  return false;
}

// Needs history_ and filePanel_ to exist. Qt calls the slots of a signal in the order they were
// connected, so filePanelActed sees the result of the panel's own click handler only because it is
// connected later.
void Form1::setUpKeyboard() {
  for (QWidget* panel : {PictureOPEN, PictureOption, PictureImpose}) panel->installEventFilter(this);
  // Undo and redo of the layout, in the window and both of its panels.
  auto* undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  connect(undo, &QShortcut::activated, history_, &LayoutHistory::undo);
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
    auto* redo = new QShortcut(keys, this);
    connect(redo, &QShortcut::activated, history_, &LayoutHistory::redo);
  }
  // After the panel's own handler: an open or a save that went through is what closing
  // compares with.
  connect(CommandOPEN[0], &QPushButton::clicked, this, [this] { filePanelActed(); });
}

// Decides from the outcome, not from a return value, whether an open or a save went through, and
// makes that state the one closing compares with.
void Form1::filePanelActed() {
  // A panel that is still open after the click, or an empty name box, means that nothing was
  // completed.
  if (TextOPEN->text().isEmpty() || PictureOPEN->isVisible()) return;
  const QByteArray native = filePanel_->nativeNameInBox();
  if (CommandOPEN[0]->text() == QStringLiteral("開く")) {
    // In open mode it is enough that the name stands for a file in the layouts folder; a folder or
    // a missing entry leaves the changed state as it was.
    if (lookUpLayoutNative(LayoutFolder, native) == LayoutEntry::File) history_->markUnchanged();
    return;
  }
  // Saved when the file now holds the layout as the controls hold it.
  const std::optional<QByteArray> bytes = readLayoutBytes(LayoutFolder, native, kLayoutFileMaxBytes);
  // The bytes on disk are compared with those the controls would write now. A failed or partial
  // save, or an older file of the same name, therefore does not count as saved, and a pending
  // close does not go ahead.
  if (!bytes || *bytes != layoutFileBytes(layoutFromControls(*this))) return;
  history_->markUnchanged();
  if (closeAfterSave_) {
    closeAfterSave_ = false;
    // Queued, so the click handler returns before the window closes. closeEvent then finds the
    // history unchanged and asks no question.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

// Opens only the first path. With three paths the message names the first and says that the other
// 2 are not opened.
void Form1::openFiles(const QList<QByteArray>& paths) {
  if (paths.isEmpty()) return;
  if (paths.size() > 1)
    showMessage(this,
                QStringLiteral("レイアウトは一度に一つしか開けません。\n最初のファイル %1 を開き、ほかの %2 個は開きません。")
                    .arg(shownLayoutName(paths.first()))
                    .arg(paths.size() - 1),
                MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("開く"));
  openLayoutPath(paths.first());
}

// Returns false after telling the user why, with the layout untouched, and true once the layout is
// in the controls, even if its companion data turned out to be damaged.
bool Form1::openLayoutPath(const QByteArray& path) {
  // Without a slash lastIndexOf gives -1, so the whole path is the name. A path that ends in a
  // slash gives an empty name, and the messages then show the full path.
  const QByteArray base = path.mid(path.lastIndexOf('/') + 1);
  const QString shown = shownLayoutName(base.isEmpty() ? path : base);
  const QString title = QStringLiteral("開く");
  const auto refuse = [&](const QString& why) {
    showMessage(this, shown + QStringLiteral(" を開けません。\n") + why, MsgIcon::Warning, MsgButtons::Ok, title);
    return false;
  };
  // Read by its bytes: a name in CP932 opens as well as one in UTF-8.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // Kept at once, because later calls may overwrite errno.
    const int e = errno;
    return refuse(e == ENOENT ? QStringLiteral("ファイルがありません。") : japaneseReason(e) + QStringLiteral("。"));
  }
  QFile file;
  // Zeroed, so that when fstat fails the folder test below still reads a defined value and the
  // general message is shown.
  struct stat st {};
  // Asked of the open descriptor, not of the path, so the answer is about the very file that is
  // read next. O_NONBLOCK lets the open return for a pipe without a writer instead of waiting, and
  // the pipe is then turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(S_ISDIR(st.st_mode) ? QStringLiteral("フォルダです。レイアウトファイルを指定してください。")
                                      : QStringLiteral("普通のファイルではありません。"));
  }
  // A file of exactly the limit is accepted. The read below has the same limit, so a file that
  // grows in the meantime cannot bring in more.
  if (st.st_size > kLayoutFileMaxBytes) {
    ::close(fd);
    return refuse(QStringLiteral("レイアウトファイルにしては大きすぎます。"));
  }
  // Up to here each refusal has to close the descriptor itself. Once this succeeds QFile owns it,
  // and the later returns need no close.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return refuse(japaneseReason(file.error()) + QStringLiteral("。"));
  }
  const QByteArray bytes = file.read(kLayoutFileMaxBytes);
  if (file.error() != QFileDevice::NoError) return refuse(japaneseReason(file.error(), errno) + QStringLiteral("。"));
  const LayoutRead read = parseLayoutFile(bytes);
  if (read.lines < 1 || read.version != kLayoutFileVersion)
    return refuse(QStringLiteral("レイアウトファイルではありません（1行目が「%1」ではありません）。").arg(kLayoutFileVersion));

  // In the layouts folder it is that layout; elsewhere a copy under its name, without the
  // .jxl a file saved outside may carry: saving puts it in the layouts folder.
  const QByteArray dir = base.size() == path.size() ? QByteArray(".") : path.left(path.size() - base.size());
  // realpath resolves links and "..", so two spellings of the same folder compare equal. It
  // returns null when it cannot resolve a path, which counts as outside the layouts folder. Both
  // results are allocated by realpath and must be freed; the texts needed later are copied out
  // first.
  char* realDir = ::realpath(dir.constData(), nullptr);
  char* realFolder = ::realpath(QFile::encodeName(LayoutFolder).constData(), nullptr);
  const bool inFolder = realDir && realFolder && qstrcmp(realDir, realFolder) == 0;
  const QString dirText = realDir ? QFile::decodeName(realDir) + u'/' : QString();
  // Checks that the folder's name survives the way to text and back. If the bytes differ, the text
  // would point to some other place, so nothing is looked up beside the layout.
  const bool dirIsText = realDir && QFile::encodeName(QFile::decodeName(realDir)) == QByteArray(realDir);
  ::free(realDir);
  ::free(realFolder);
  QString name = shown;
  QByteArray native = base;
  if (!inFolder && name.endsWith(QStringLiteral(".jxl"), Qt::CaseInsensitive)) {
    name.chop(4);
    native.chop(4);
  }
  // The first change to the window; every refusal lies above this line.
  applyLayout(*this, read);
  QString why;
  // Looks beside the file that was opened, under its name as it is on disk, so base is passed with
  // any .jxl still on it.
  const CompanionRead ext = dirIsText ? filePanel_->loadExtension(inFolder ? LayoutFolder : dirText, base, &why)
                                      : CompanionRead::None;
  // With no lookup made, the panel would otherwise keep the values of the layout that was open
  // before.
  if (!dirIsText) imposePanel().resetExtension();
  if (!inFolder) name = cleanLayoutName(name);
  TextOPEN->setText(name);
  // The loaded layout is committed first and then marked, so closing right after opening asks no
  // question.
  history_->commit();
  history_->markUnchanged();
  // Shown last, when the layout itself is already open: damage to the companion data does not undo
  // the opening.
  if (ext == CompanionRead::Damaged)
    showMessage(this, damagedExtensionText(name, why), MsgIcon::Warning, MsgButtons::Ok, title);
  return true;
}

}  // namespace jx
