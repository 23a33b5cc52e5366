// The long print run with its progress dialog as the program runs it, beside the same run with
// the dialog kept hidden, in one process, alternating: medians and the ratio (the dialog should
// cost at most a few percent of the run).
//
//   bench_progress [sheets...] [--reps R]
//
// Sizes default to 5000, 100000 and 1500000. Four ways of running each size, in turn:
//   program  the dialog exactly as the program makes it: it comes on screen only once the run
//            has gone on for a while (its minimum duration), and is brought up to date by time;
//            this is what the user gets, and what the target is on.
//   hidden   the same dialog, held hidden for the whole run (minimum duration never reached).
//   forced   the same dialog made visible from the second page on (minimum duration 0): the
//            one-time cost of putting it on the screen, which a run as short as 5,000 sheets
//            (a few tens of milliseconds) never pays in the program; shown for reference.
//   none     no dialog at all: the run reports its progress through setRunProgress, as the
//            command line does; what creating the dialog costs, beside "hidden".
// A run of 5,000 or 100,000 sheets is over before the dialog's minimum duration, so "program"
// shows nothing there, as the user would want; 1,500,000 sheets lasts long enough (over a
// second) for the program to put the dialog up, and shows what it costs then. The last column
// says whether the program's dialog came on screen in any of the runs.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise (run it under a real X server with xcb); the
// run prints to a PDF file through the program's own print run, printer device and PDF writer,
// with the program's heap setting, beside a shown parent window.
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

#include "benchinputs.h"
#include "benchstats.h"

using jx::bench::defaultInputs;
using jx::bench::median;

using namespace jx;

namespace {

enum class Mode { Program, Hidden, Forced, None };
const char* const kModeNames[] = {"program", "hidden", "forced", "none"};

// Passes everything to the real device; on the second page it makes the run's progress dialog,
// a child of `parent`, visible or keeps it hidden, or leaves it as the program made it, and
// notes whether it was on screen at any page.
class DialogSwitch final : public PrinterDevice {
 public:
  DialogSwitch(PrinterDevice& d, QWidget& parent, Mode mode) : d_(d), parent_(parent), mode_(mode) {}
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
    auto* dialog = parent_.findChild<QProgressDialog*>();
    if (!switched_ && dialog) {
      switched_ = true;
      if (mode_ == Mode::Forced) {
        dialog->setMinimumDuration(0);
        dialog->show();
      } else if (mode_ == Mode::Hidden) {
        dialog->setMinimumDuration(INT_MAX);
      }
    }
    if (dialog && !sawDialogShown) sawDialogShown = dialog->isVisible();
    d_.newPage();
  }
  void endDoc() override { d_.endDoc(); }
  void abortDoc() override { d_.abortDoc(); }
  bool failed() const override { return d_.failed(); }
  QString errorText() const override { return d_.errorText(); }

 private:
  PrinterDevice& d_;
  QWidget& parent_;
  Mode mode_;
  bool switched_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::atoi(argv[i]) > 0) sizes.push_back(std::max(std::atoi(argv[i]), kProgressFromSheets + 1));
    else {
      std::fprintf(stderr, "usage: %s [sheets...] [--reps R]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {5000, 100000, 1500000};
  // As the program starts.
  keepHeapTopForPrinting();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  QWidget window;
  window.resize(800, 600);
  window.show();

  std::printf("%-8s %5s %10s %10s %10s %10s %9s %9s %9s %10s %9s\n", "sheets", "runs", "program s",
              "hidden s", "forced s", "none s", "prog/hid", "forc/hid", "hid/none", "dialog ms",
              "on screen");
  for (int sheets : sizes) {
    std::vector<double> times[4];
    bool onScreen = false;
    for (int r = 0; r < reps; ++r) {
      for (Mode mode : {Mode::Program, Mode::Hidden, Mode::Forced, Mode::None}) {
        QtPrinterOptions options;
        options.outputPdf = dir.filePath("out.pdf");
        auto device = makeQtPrinterDevice(options);
        DialogSwitch sw(*device, window, mode);
        if (mode == Mode::None) setRunProgress([](qint32, qint32) { return true; });
        QElapsedTimer t;
        t.start();
        const PrintOutcome outcome = runPrint(defaultInputs(sheets), sw, &window);
        const double s = t.nsecsElapsed() / 1e9;
        setRunProgress({});
        const bool dialogWrong = (mode == Mode::Forced && !sw.sawDialogShown) ||
                                 (mode == Mode::Hidden && sw.sawDialogShown) ||
                                 (mode == Mode::None && sw.sawDialogShown);
        if (outcome != PrintOutcome::Printed || dialogWrong) {
          std::fprintf(stderr, "run %s of %d sheets failed\n", kModeNames[int(mode)], sheets);
          return 1;
        }
        if (mode == Mode::Program) onScreen = onScreen || sw.sawDialogShown;
        times[int(mode)].push_back(s);
      }
    }
    const double mp = median(times[0]), mh = median(times[1]), mf = median(times[2]),
                 mn = median(times[3]);
    std::printf("%-8d %5d %10.4f %10.4f %10.4f %10.4f %8.3fx %8.3fx %8.3fx %10.2f %9s\n", sheets,
                reps, mp, mh, mf, mn, mp / mh, mf / mh, mh / mn, (mp - mh) * 1000,
                onScreen ? "yes" : "no");
    std::fflush(stdout);
  }
  std::printf("target: program/hidden at most 1.10x (\"on screen\": whether the program put the "
              "dialog up in that run)\n");
  return 0;
}
