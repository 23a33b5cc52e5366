#pragma once
// A printer for tests: records every setting and page in order, and can be told to refuse.
#include "printing/printerdevice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace jx::test {

class RecordingPrinter : public PrinterDevice {
 public:
  RecordingPrinter();

  // What was sent, one line each: "PaperSize 9", "Width 12472", "ScaleWidth?", "FontSize 29",
  // "CurrentX 97", "Print No.001", "Rect 10 20 0.5 12", "Line ...", "Ellipse ...", "NewPage",
  // "EndDoc", "AbortDoc"...
  QStringList calls;
  // Each printed text with the position it was printed at.
  struct Page {
    QString text;
    float x = 0;
    float y = 0;
  };
  QList<Page> printed;
  // Lines without the page operations (CurrentX, CurrentY, Print, NewPage): the settings.
  QStringList settings() const;

  // --- behaviour ---
  QStringList names{QStringLiteral("Test Printer")};
  QString current = QStringLiteral("Test Printer");
  float reportedScaleWidth = 200.0f;
  // Refuse this paper code (failed() becomes true when it is set); 0 refuses none.
  qint16 refusePaper = 0;
  // Fail at the n-th Print (1 is the first); 0 never.
  int failAtPrint = 0;
  // Called after each Print with the count of texts printed so far.
  std::function<void(int)> onPrint;

  QStringList printerNames() const override { return names; }
  bool makeCurrent(const QString& name) override;
  QString deviceName() const override { return current; }
  QString port() const override { return QStringLiteral("test:"); }
  void setPaperSize(qint16 code) override;
  void setWidth(qint32 twips) override;
  void setHeight(qint32 twips) override;
  void setOrientation(qint16 orientation) override;
  void setScaleMode(qint16 mode) override;
  float scaleWidth() override;
  bool confirmPaper() override { return !failed(); }
  void setForeColor(qint32 colour) override;
  void setFontName(const QString& name) override;
  void setFontSize(float points) override;
  void setFontBold(bool on) override;
  void setFontItalic(bool on) override;
  void setFontUnderline(bool on) override;
  void setCurrentX(float mm) override;
  void setCurrentY(float mm) override;
  void print(const QString& text) override;
  void fillRect(float x, float y, float width, float height) override;
  void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) override;
  void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) override;
  void newPage() override;
  void endDoc() override;
  void abortDoc() override;
  bool failed() const override { return !error_.isEmpty(); }
  QString errorText() const override { return error_; }

 private:
  // The first operation after endDoc() or abortDoc() begins a new document without the
  // failure of the last one.
  void begin();
  float x_ = 0, y_ = 0;
  QString error_;
  bool closed_ = false;
};

}  // namespace jx::test
