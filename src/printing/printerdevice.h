#pragma once
// What the program needs of a printer: the printers collection, one current printer, and
// the settings and pages of a print run. Lengths of the run are millimetres (scale mode 6).
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>

namespace jx {

// The page as the settings so far have made it, as it reaches the paper.
struct PageAsSet {
  QSizeF pageMm;       // the page in its own orientation, as drawn on
  QRectF printableMm;  // the printable area on it; CurrentX and CurrentY start at its corner
  // A landscape page that reaches a portrait sheet turned 90 degrees counter-clockwise (its
  // top edge on the sheet's left edge), as the print service lays it.
  bool turned = false;
  // Which way: 90 counter-clockwise (the page's top edge on the sheet's left edge), -90
  // clockwise (its top edge on the sheet's right edge), as the printer's driver turns it.
  int turn = 90;
  QString paperName;  // the paper that is sent, as the driver names it; empty when unknown
  bool isValid() const { return pageMm.width() > 0 && pageMm.height() > 0; }
};

class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;

  // The printers collection, in the platform's order. Names that cannot be read are left out.
  virtual QStringList printerNames() const = 0;
  // Makes the first printer of that name current; false when there is none.
  virtual bool makeCurrent(const QString& name) = 0;
  // The current printer's name (empty when there is none) and its device address.
  virtual QString deviceName() const = 0;
  virtual QString port() const = 0;

  // The run's operations, in the order the print run sends them.
  virtual void setPaperSize(qint16 code) = 0;
  virtual void setWidth(qint32 twips) = 0;
  virtual void setHeight(qint32 twips) = 0;
  virtual void setOrientation(qint16 orientation) = 0;  // 1 portrait, 2 landscape
  virtual void setScaleMode(qint16 mode) = 0;           // 6 millimetres
  virtual float scaleWidth() = 0;                       // printable width in mm of the page as set
  // Whether the current printer really takes the paper now in effect (after all the paper,
  // size and orientation settings of a run, before anything is drawn). False, with failed()
  // and an errorText() naming the paper and the printer, when it does not: the run then ends
  // and nothing is sent. A device that takes every paper answers true.
  virtual bool confirmPaper() = 0;
  virtual void setForeColor(qint32 colour) = 0;         // red in the low byte
  virtual void setFontName(const QString& name) = 0;
  virtual void setFontSize(float points) = 0;
  virtual void setFontBold(bool on) = 0;
  virtual void setFontItalic(bool on) = 0;
  virtual void setFontUnderline(bool on) = 0;
  virtual void setCurrentX(float mm) = 0;
  virtual void setCurrentY(float mm) = 0;
  virtual void print(const QString& text) = 0;  // the first output begins the document
  // Shapes in the fore colour, placed like the text from the printable area's corner, in the
  // scale mode's units; pen widths are millimetres. The first output begins the document.
  virtual void fillRect(float x, float y, float width, float height) = 0;
  virtual void drawLine(float x1, float y1, float x2, float y2, float penWidthMm) = 0;
  virtual void drawEllipse(float cx, float cy, float rx, float ry, float penWidthMm) = 0;
  virtual void newPage() = 0;
  virtual void endDoc() = 0;
  // Drops the document begun so far: nothing of it reaches the printer.
  virtual void abortDoc() = 0;

  // A failure of the document under way: its settings, its pages or handing it to the printer.
  // The first operation after endDoc() or abortDoc() begins a new document without it. The run
  // stops and reports errorText().
  virtual bool failed() const = 0;
  virtual QString errorText() const = 0;

  // The page as set so far; invalid when the device cannot tell.
  virtual PageAsSet pageAsSet() const { return {}; }
  // How the current printer turns a landscape page onto the portrait sheet: 90
  // counter-clockwise, -90 clockwise, 0 when it keeps the page as it is (a PDF file).
  virtual int landscapeTurn() const { return 90; }
  // The standard paper (its code) that the current printer's paper `code` is, and whether it
  // is printed to the edges. A device that does not know takes a standard code for itself.
  struct PaperFacts {
    qint32 standardCode = 0;
    bool borderless = false;
  };
  virtual PaperFacts paperFacts(qint32 code) const {
    return {code > 0 && code < 256 ? code : 0, false};
  }
  // A device of the same kind with the same printer current and nothing set, that is told the
  // settings only, to learn the page they make (the print preview); never drawn on. Null when
  // the device has none.
  virtual std::unique_ptr<PrinterDevice> makeProbe() const { return nullptr; }
  // The print service's number of the job the last ended document became; 0 when it became
  // none (a PDF file, a failure, a device without a print service).
  virtual int lastJob() const { return 0; }
};

}  // namespace jx
