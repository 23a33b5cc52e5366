// The long print run with its progress dialog on screen, beside the same run with the dialog
// kept hidden, in one process, alternating: medians and the ratio (the dialog should cost at
// most a few percent of the run).
//
//   bench_progress [sheets] [--reps R]
//
// Offscreen unless QT_QPA_PLATFORM says otherwise (run it under a real X server with xcb); the
// run prints to a PDF file through the program's own print run, printer device and PDF writer,
// with the program's heap setting, beside a shown parent window. The dialog is made visible from the second page on (minimum
// duration 0) or held hidden for the whole run.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "printing/heaptuning.h"
#include "printing/printerdevice.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

using namespace jx;

namespace {

PrintInputs inputs(int sheets) {
  PrintInputs in;
  in.startText = "1";
  in.stepText = "1";
  in.sheetsText = QString::number(sheets);
  in.digitsText = "8";
  in.upText = in.rightText = in.flapText = "0";
  in.widthText = "210";
  in.heightText = "297";
  in.presetIndex = 0;
  in.presetText = QStringLiteral("Ａ４　　　　　210 x 297        00  0.3");
  in.xText = in.yText = "100";
  in.fontName = "OCRB";
  in.fontSizeText = "29";
  in.choice.index = 0;
  in.choice.text = "000 Auto-1";
  in.choice.postcardTag = "0";
  return in;
}

// Passes everything to the real device; on the second page it shows or hides the run's
// progress dialog, a child of `parent`.
class DialogSwitch final : public PrinterDevice {
 public:
  DialogSwitch(PrinterDevice& d, QWidget& parent, bool show) : d_(d), parent_(parent), show_(show) {}
  bool sawDialogShown = false;

  QStringList printerNames() const override { return d_.printerNames(); }
  bool makeCurrent(const QString& n) override { return d_.makeCurrent(n); }
  QString deviceName() const override { return d_.deviceName(); }
  QString port() const override { return d_.port(); }
  void setPaperSize(qint16 c) override { d_.setPaperSize(c); }
  void setWidth(qint32 t) override { d_.setWidth(t); }
  void setHeight(qint32 t) override { d_.setHeight(t); }
  void setOrientation(qint16 o) override { d_.setOrientation(o); }
  void setScaleMode(qint16 m) override { d_.setScaleMode(m); }
  float scaleWidth() override { return d_.scaleWidth(); }
  bool confirmPaper() override { return d_.confirmPaper(); }
  void setForeColor(qint32 c) override { d_.setForeColor(c); }
  void setFontName(const QString& n) override { d_.setFontName(n); }
  void setFontSize(float p) override { d_.setFontSize(p); }
  void setFontBold(bool on) override { d_.setFontBold(on); }
  void setFontItalic(bool on) override { d_.setFontItalic(on); }
  void setFontUnderline(bool on) override { d_.setFontUnderline(on); }
  void setCurrentX(float v) override { d_.setCurrentX(v); }
  void setCurrentY(float v) override { d_.setCurrentY(v); }
  void print(const QString& t) override { d_.print(t); }
  void fillRect(float x, float y, float w, float h) override { d_.fillRect(x, y, w, h); }
  void drawLine(float a, float b, float c, float e, float p) override { d_.drawLine(a, b, c, e, p); }
  void drawEllipse(float a, float b, float c, float e, float p) override { d_.drawEllipse(a, b, c, e, p); }
  void newPage() override {
    if (!switched_) {
      if (auto* dialog = parent_.findChild<QProgressDialog*>()) {
        switched_ = true;
        if (show_) {
          dialog->setMinimumDuration(0);
          dialog->show();
        } else {
          dialog->setMinimumDuration(INT_MAX);
        }
      }
    } else if (show_ && !sawDialogShown) {
      if (auto* dialog = parent_.findChild<QProgressDialog*>()) sawDialogShown = dialog->isVisible();
    }
    d_.newPage();
  }
  void endDoc() override { d_.endDoc(); }
  void abortDoc() override { d_.abortDoc(); }
  bool failed() const override { return d_.failed(); }
  QString errorText() const override { return d_.errorText(); }

 private:
  PrinterDevice& d_;
  QWidget& parent_;
  bool show_;
  bool switched_ = false;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int sheets = 5000, reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::atoi(argv[i]) > 0) sheets = std::atoi(argv[i]);
    else {
      std::fprintf(stderr, "usage: %s [sheets] [--reps R]\n", argv[0]);
      return 2;
    }
  }
  if (sheets <= kProgressFromSheets) sheets = kProgressFromSheets + 1;
  // As the program starts.
  keepHeapTopForPrinting();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  QWidget window;
  window.resize(800, 600);
  window.show();

  std::vector<double> shown, hidden;
  for (int r = 0; r < reps; ++r) {
    for (bool show : {true, false}) {
      QtPrinterOptions options;
      options.outputPdf = dir.filePath("out.pdf");
      auto device = makeQtPrinterDevice(options);
      DialogSwitch sw(*device, window, show);
      QElapsedTimer t;
      t.start();
      const PrintOutcome outcome = runPrint(inputs(sheets), sw, &window);
      const double s = t.nsecsElapsed() / 1e9;
      if (outcome != PrintOutcome::Printed || (show && !sw.sawDialogShown)) {
        std::fprintf(stderr, "run %s failed\n", show ? "shown" : "hidden");
        return 1;
      }
      (show ? shown : hidden).push_back(s);
    }
  }
  const double ms = median(shown), mh = median(hidden);
  std::printf("%-16s %8s %10s %10s\n", "progress dialog", "sheets", "median s", "pages/s");
  std::printf("%-16s %8d %10.3f %10.0f\n", "shown", sheets, ms, sheets / ms);
  std::printf("%-16s %8d %10.3f %10.0f\n", "hidden", sheets, mh, sheets / mh);
  std::printf("shown / hidden: %.3fx (target at most 1.10x), %d runs each; the dialog costs %.1f ms a run\n",
              ms / mh, reps, (ms - mh) * 1000);
  return 0;
}
