// Prints N sheets to a PDF file through the program's own print run and Qt backend, with a QR
// code beside every number and without one, alternating in one process; medians of R runs.
// Also times the symbol alone and the run's check of a 100,000-sheet run.
//
//   bench_barcode [N] [--reps R]      (N defaults to 10000, R to 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "layout/barcode.h"
#include "layout/numbertext.h"
#include "printing/heaptuning.h"
#include "printing/printrun.h"
#include "printing/qtprinterdevice.h"

#include "benchinputs.h"
#include "benchstats.h"

using jx::bench::defaultInputs;
using jx::bench::median;

using namespace jx;

namespace {

// The default layout with the prefix "No." and, when asked, a 15 mm QR code 15 mm below the
// number.
PrintInputs benchInputs(int sheets, BarcodeKind kind) {
  PrintInputs in = defaultInputs(sheets);
  in.prefix = "No.";
  in.extension.barcode.kind = kind;
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  int sheets = 10000, reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reps") && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else sheets = std::max(1, std::atoi(argv[i]));
  }
  keepHeapTopForPrinting();
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!barcodesAvailable()) {
    std::printf("built without libzint: nothing to measure\n");
    return 0;
  }
  QTemporaryDir dir;

  std::vector<double> plain, qr;
  qint64 plainBytes = 0, qrBytes = 0;
  for (int r = 0; r < reps; ++r) {
    for (const BarcodeKind kind : {BarcodeKind::None, BarcodeKind::Qr}) {
      const QString out = dir.filePath(QStringLiteral("run-%1-%2.pdf").arg(r).arg(int(kind)));
      QtPrinterOptions options;
      options.outputPdf = out;
      auto device = makeQtPrinterDevice(options);
      QElapsedTimer t;
      t.start();
      if (runPrint(benchInputs(sheets, kind), *device, nullptr) != PrintOutcome::Printed) return 2;
      device.reset();
      const double s = t.nsecsElapsed() / 1e9;
      (kind == BarcodeKind::Qr ? qr : plain).push_back(sheets / s);
      (kind == BarcodeKind::Qr ? qrBytes : plainBytes) = QFileInfo(out).size();
      QFile::remove(out);
    }
  }

  // The symbol alone: encode and turn into rectangles, per page.
  BarcodeStyle style;
  style.kind = BarcodeKind::Qr;
  std::vector<double> encodeUs;
  qsizetype rects = 0;
  for (int r = 0; r < reps; ++r) {
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= sheets; ++i) rects = encodeBarcode(NumberText("No.", i, 8), style).symbol.bars.size();
    encodeUs.push_back(t.nsecsElapsed() / 1e3 / sheets);
  }

  // The run's check before a 100,000-sheet run.
  std::vector<double> checkMs;
  for (int r = 0; r < reps; ++r) {
    PrintOutcome o;
    QElapsedTimer t;
    t.start();
    if (!checkRun(benchInputs(100000, BarcodeKind::Qr), nullptr, &o)) return 3;
    checkMs.push_back(t.nsecsElapsed() / 1e6);
  }

  const double p = median(plain), q = median(qr);
  std::printf("sheets %d, reps %d, one process\n", sheets, reps);
  std::printf("without barcode  %8.1f pages/s (median)  PDF %lld bytes\n", p, (long long)plainBytes);
  std::printf("with QR code     %8.1f pages/s (median)  PDF %lld bytes\n", q, (long long)qrBytes);
  std::printf("ratio            %8.3f (with / without)\n", q / p);
  std::printf("QR symbol alone  %8.1f us per page (median), %lld rectangles\n", median(encodeUs),
              (long long)rects);
  std::printf("check of 100000 sheets %6.3f ms (median)\n", median(checkMs));
  return 0;
}
