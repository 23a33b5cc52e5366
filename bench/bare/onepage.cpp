// A bare Qt one-page job, the yardstick of the command line's one-page print: the application,
// Qt's printer writing a PDF file, one number in OCR B at 100 x 100 mm, done.
//
//   bench_onepage_bare OUT.pdf
#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromLocal8Bit(argv[1]));
  QPainter painter(&printer);
  QFont font(QStringLiteral("OCRB"));
  font.setPointSizeF(29);
  painter.setFont(font);
  const double dotsPerMm = printer.resolution() / 25.4;
  const double ascent = QFontMetricsF(font, &printer).ascent();
  painter.drawText(QPointF(100 * dotsPerMm, 100 * dotsPerMm + ascent), QStringLiteral("No.00000001"));
  return painter.end() ? 0 : 1;
}
