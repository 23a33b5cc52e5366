#include "printing/formprt.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVariant>

#include "app/messageboxes.h"
#include "common/boxtext.h"
#include "common/cp932.h"
#include "common/textitems.h"
#include "app/modal.h"
#include "printing/paperselection.h"
#include "printing/pdffile.h"
#include "printing/printerdevice.h"
#include "printing/printpreview.h"
#include "printing/printrun.h"

namespace jx {

namespace {

const QString kCaption = QStringLiteral("印刷");
const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック");

// Positions and sizes are given in twips, 15 to the pixel.
QRect twipsRect(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont pGothic(double points) {
  QFont::insertSubstitution(kPGothic, QStringLiteral("IPAPGothic"));
  QFont f(kPGothic);
  f.setPointSizeF(points);
  return f;
}

// A label sized to its text at (left, top) in twips.
QLabel* textLabel(QWidget* parent, const QString& name, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(left / 15, top / 15);
  l->adjustSize();
  return l;
}

// An existence test that does not see hidden files.
bool visibleFileExists(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

}  // namespace

QStringList rememberedPrinterItems(const QString& settingsPath) {
  if (!visibleFileExists(settingsPath)) return {};
  const auto bytes = readFileBytes(settingsPath, 64 * 1024);
  return bytes ? readItems(decodeCp932(*bytes), 2) : QStringList();
}

int rememberedEntryIndex(const QStringList& entries, const QString& paper) {
  const int index = int(entries.indexOf(paper));
  return paper.isEmpty() || index < 0 ? 0 : index;
}

FormPrt::FormPrt(PrinterDevice& printer, const QString& settingsPath, QWidget* parent,
                 std::shared_ptr<PaperDriverQuery> driver)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      printer_(printer),
      settingsPath_(settingsPath),
      // The PDF entry answers for its own papers; every printer is asked of its driver.
      driver_(std::make_shared<PdfPaperDriverQuery>(
          driver ? std::move(driver) : std::make_shared<QtPaperDriverQuery>())) {
  setObjectName(QStringLiteral("FormPrt"));
  setWindowTitle(kCaption);
  setFixedSize(5415 / 15, 3210 / 15);
  setFont(pGothic(9));
  setSizeGripEnabled(false);

  const QFont listFont = pGothic(14.25);

  LabelPrt[0] = textLabel(this, QStringLiteral("LabelPrt_0"), QStringLiteral("プリンタ名"), 360, 120);

  ComboPrt = new QComboBox(this);
  ComboPrt->setObjectName(QStringLiteral("ComboPrt"));
  ComboPrt->setEditable(false);
  ComboPrt->setFont(listFont);
  ComboPrt->setGeometry(twipsRect(360, 360, 4695, 405));

  LabelF[1] = new QLabel(
      QStringLiteral("フチなし印刷機能・フィットページ印刷機能はOFFにしておいて下さい（標準印刷にする）→"),
      this);
  LabelF[1]->setObjectName(QStringLiteral("LabelF_1"));
  LabelF[1]->setGeometry(twipsRect(360, 840, 3450, 420));
  LabelF[1]->setWordWrap(true);
  LabelF[1]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  {
    QPalette p = LabelF[1]->palette();
    p.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    LabelF[1]->setPalette(p);
    // Two lines in its height.
    LabelF[1]->setFont(pGothic(7.5));
  }

  Command2 = new QPushButton(QStringLiteral("プロパティ"), this);
  Command2->setObjectName(QStringLiteral("Command2"));
  Command2->setGeometry(twipsRect(3840, 840, 1215, 375));
  // Enter presses the button that has the focus; otherwise the default button.
  Command2->setAutoDefault(true);

  LabelPrt[2] = textLabel(this, QStringLiteral("LabelPrt_2"), QStringLiteral("用紙指定"), 360, 1320);

  ComboPSL = new QComboBox(this);
  ComboPSL->setObjectName(QStringLiteral("ComboPSL"));
  ComboPSL->setEditable(false);
  ComboPSL->setFont(listFont);
  ComboPSL->setGeometry(twipsRect(360, 1560, 3495, 405));
  ComboPSL->setProperty("tag", QStringLiteral("0"));

  LabelPrt[1] = textLabel(this, QStringLiteral("LabelPrt_1"), QStringLiteral("印刷部数"), 360, 2520);

  TextPrt = new QLineEdit(QStringLiteral("1"), this);
  TextPrt->setObjectName(QStringLiteral("TextPrt"));
  TextPrt->setFont(listFont);
  TextPrt->setMaxLength(3);
  TextPrt->setGeometry(twipsRect(1200, 2520, 615, 420));
  TextPrt->setEnabled(false);
  guardTextBox(TextPrt, BoxKind::Number);

  const QString arrows[2] = {QStringLiteral("▲"), QStringLiteral("▼")};
  for (int i = 0; i < 2; ++i) {
    CommandC[i] = new QPushButton(arrows[i], this);
    CommandC[i]->setObjectName(QStringLiteral("CommandC_%1").arg(i));
    CommandC[i]->setFont(pGothic(6));
    CommandC[i]->setGeometry(twipsRect(1800, 2520 + 210 * i, 495, 210));
    CommandC[i]->setAutoDefault(false);
    CommandC[i]->setEnabled(false);
  }

  const QString captions[2] = {QStringLiteral("印刷開始"), QStringLiteral("キャンセル")};
  for (int i = 0; i < 2; ++i) {
    CommandPrt[i] = new QPushButton(captions[i], this);
    CommandPrt[i]->setObjectName(QStringLiteral("CommandPrt_%1").arg(i));
    CommandPrt[i]->setGeometry(twipsRect(2640 + 1320 * i, 2520, 1215, 495));
    CommandPrt[i]->setAutoDefault(true);
    connect(CommandPrt[i], &QPushButton::clicked, this, [this, i] { CommandPrt_Click(i); });
  }
  CommandPrt[0]->setDefault(true);  // Enter; Esc is the dialog's reject()

  LabelBool = textLabel(this, QStringLiteral("LabelBool"), QStringLiteral("*"), 5280, 2520);
  LabelBool->hide();

  // Beside the paper-selection list, under the properties button.
  CommandPreview = new QPushButton(QStringLiteral("プレビュー"), this);
  CommandPreview->setObjectName(QStringLiteral("CommandPreview"));
  CommandPreview->setGeometry(twipsRect(3960, 1560, 1095, 405));
  CommandPreview->setAutoDefault(true);
  CommandPreview->setToolTip(QStringLiteral("選んだプリンタと用紙指定で印刷されるページを表示します"));
  connect(CommandPreview, &QPushButton::clicked, this, &FormPrt::CommandPreview_Click);

  connect(ComboPrt, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) ComboPrt_Click();
  });
  connect(Command2, &QPushButton::clicked, this, &FormPrt::Command2_Click);

  Form_Load();
}

FormPrt::~FormPrt() = default;

void FormPrt::Form_Load() {
  loading_ = true;
  // 1. The current printer, at first the system's default.
  QString name = printer_.deviceName();
  QString paper;

  // 2. The remembered printer and paper-selection entry.
  const QStringList items = rememberedPrinterItems(settingsPath_);
  if (items.size() > 0) name = items[0];
  if (items.size() > 1) paper = items[1];

  // 3. The printers, in the collection's order.
  bool found = false;
  int printers = 0;  // of the print service, without the PDF entry
  {
    const QSignalBlocker block(ComboPrt);
    for (const QString& printerName : printer_.printerNames()) {
      if (printerName.isEmpty()) continue;
      ComboPrt->addItem(printerName);
      if (printerName != kPdfPrinterName) ++printers;
      if (printerName == name) found = true;
    }
    ComboPrt->setCurrentIndex(-1);
  }

  // 4. A remembered printer that is gone: the current one.
  if (!found && !printer_.deviceName().isEmpty()) name = printer_.deviceName();

  // 5. No printer at all (a PDF file can still be written).
  if (printers == 0) {
    showMessage(this,
                QStringLiteral("プリンタが接続されていないか、プリンタドライバがインストールされていません"),
                MsgIcon::Critical, MsgButtons::Ok, kCaption);
  }
  if (ComboPrt->count() > 0) {
    // 6. Selecting the printer runs ComboPrt Click, which builds the paper list. Without a
    // default or remembered printer no printer is selected, only the PDF file entry where
    // there is one: nothing goes to a printer the user did not choose.
    int index = ComboPrt->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) index = ComboPrt->findText(kPdfPrinterName, Qt::MatchExactly);
    if (index >= 0) ComboPrt->setCurrentIndex(index);
  }

  // 7. The remembered entry, else the first.
  if (ComboPSL->count() > 0) {
    QStringList entries;
    for (int i = 0; i < ComboPSL->count(); ++i) entries << ComboPSL->itemText(i);
    ComboPSL->setCurrentIndex(rememberedEntryIndex(entries, paper));
  }
  loading_ = false;
}

void FormPrt::ComboPrt_Click() {
  const QString chosen = ComboPrt->currentText();
  if (chosen != printer_.deviceName() && !printer_.makeCurrent(chosen)) {
    // The printer has gone since the list was made: the list goes back to the current one.
    if (!loading_)
      showMessage(this, QStringLiteral("プリンタ「%1」を選べませんでした").arg(chosen),
                  MsgIcon::Warning, MsgButtons::Ok, kCaption);
    const int current = ComboPrt->findText(printer_.deviceName(),
                                           Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (current >= 0 && current != ComboPrt->currentIndex()) {
      ComboPrt->setCurrentIndex(current);  // runs this handler again for the current printer
      return;
    }
  }
  FillPaperSelectionList(ComboPSL, printer_, *driver_);
  emit printerMadeCurrent(printer_.deviceName());
}

QUrl FormPrt::printerPropertiesUrl(const QString& printerName) {
  QString host = QStringLiteral("localhost");
  int port = 631;
  const QString server = qEnvironmentVariable("CUPS_SERVER").trimmed();
  // A socket path names no web server; otherwise host, host:port, [v6] or [v6]:port.
  if (!server.isEmpty() && !server.startsWith(QLatin1Char('/'))) {
    QString h = server;
    QString portText;
    if (server.startsWith(QLatin1Char('['))) {
      const int close = server.indexOf(QLatin1Char(']'));
      h = server.mid(1, close - 1);
      if (close > 0 && server.mid(close + 1).startsWith(QLatin1Char(':')))
        portText = server.mid(close + 2);
    } else if (server.count(QLatin1Char(':')) == 1) {
      h = server.section(QLatin1Char(':'), 0, 0);
      portText = server.section(QLatin1Char(':'), 1);
    }
    bool ok = true;
    const int p = portText.isEmpty() ? 631 : portText.toInt(&ok);
    const QHostAddress address(h);
    const bool loopback = h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
                          (!address.isNull() && address.isLoopback());
    if (loopback && ok && p > 0 && p < 65536) {
      host = address.isNull() ? QStringLiteral("localhost") : address.toString();
      port = p;
    }
  }
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(host);
  url.setPort(port);
  url.setPath(QStringLiteral("/printers/") + QString::fromLatin1(QUrl::toPercentEncoding(printerName)),
              QUrl::StrictMode);
  return url;
}

void FormPrt::Command2_Click() {
  const QString name = ComboPrt->currentText();
  if (name == kPdfPrinterName) {
    // A file has no printer settings of its own: the paper is chosen in the list below.
    showMessage(this, QStringLiteral("「%1」にはプリンタの設定はありません。用紙は用紙指定で選んでください。").arg(name),
                MsgIcon::None, MsgButtons::Ok, kCaption);
    return;
  }
  const QUrl url = printerPropertiesUrl(name);
  if (name.isEmpty() || !urlOpener || !urlOpener(url)) {
    showMessage(this,
                QStringLiteral("プリンタのプロパティを開けませんでした。\n%1")
                    .arg(url.toString(QUrl::FullyEncoded)),
                MsgIcon::Warning, MsgButtons::Ok, kCaption);
  }
}

void FormPrt::CommandPrt_Click(int index) { ClosePrinterDialog(index); }

void FormPrt::CommandPreview_Click() {
  if (!printInputs) return;
  PrintInputs in = printInputs();
  in.choice = choice();
  if (ComboPrt->count() == 0 || in.choice.index < 0) {
    showMessage(this, QStringLiteral("プリンタがないためプレビューできません"), MsgIcon::Warning,
                MsgButtons::Ok, kCaption);
    return;
  }
  std::unique_ptr<PrintPreview> preview = PrintPreview::open(in, printer_, this, previewSheet);
  if (preview) runModal(preview.get());
}

void FormPrt::ClosePrinterDialog(int outcome) {
  LabelBool->setText(QString::number(outcome));
  const QStringList lines{ComboPrt->currentText(), ComboPSL->currentText(), QString(), QString(),
                          QString()};
  QString error;
  if (!writeCp932Lines(settingsPath_, lines, &error)) {
    showMessage(this,
                QStringLiteral("プリンタと用紙指定の選択を保存できませんでした。次回の起動では元の選択に戻ります。\n%1")
                    .arg(error),
                MsgIcon::Warning, MsgButtons::Ok, kCaption);
  }
  hide();
}

void FormPrt::closeEvent(QCloseEvent* event) {
  // The dialog stays loaded: closing it cancels and hides it.
  event->ignore();
  if (isVisible()) ClosePrinterDialog(1);
}

void FormPrt::reject() { ClosePrinterDialog(1); }

void FormPrt::showEvent(QShowEvent* event) {
  if (!shownOnce_) {
    shownOnce_ = true;
    // The arrows follow the copies box, which the print command has set by now.
    for (QPushButton* b : CommandC) b->setEnabled(TextPrt->isEnabled());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
  }
  QDialog::showEvent(event);
}

PrinterChoice FormPrt::choice() const {
  return {ComboPSL->currentIndex(), ComboPSL->currentText(), ComboPSL->property("tag").toString()};
}

}  // namespace jx
