#pragma once
// The pages of a PDF document as the printer device draws them: texts, filled rectangles,
// lines and ellipses in points from the printable area's corner, written out page by page.
#include <QColor>
#include <QFont>
#include <QIODevice>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace jx::pdf {

class Document;
class FontSet;
struct ShapedText;

// Operators written straight into their list: `room` gives where the next bytes go, and
// `advance` takes those written.
class OpList {
 public:
  static constexpr size_t kRoom = 256;  // the most one show's piece asks for
  char* room(size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    return data_.get() + size_;
  }
  void advance(char* to) { size_ = size_t(to - data_.get()); }
  void clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  void grow(size_t need);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

class Canvas {
 public:
  Canvas(QIODevice* out, const QString& title);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Begins a page of `pagePt` as drawn on, whose printable area begins `cornerPt` from its
  // top-left corner. The page before it, if any, is written out.
  void beginPage(QSizeF pagePt, QPointF cornerPt);
  void setColour(const QColor& colour);
  // A text whose line box has its top-left corner at (x, y); gives the line's height.
  double text(const QFont& font, double x, double y, const QString& text);
  // The line height of a typeface, as text() moves on by.
  double lineHeight(const QFont& font);
  void fillRect(double x, double y, double width, double height);
  void line(double x1, double y1, double x2, double y2, double width);
  void ellipse(double cx, double cy, double rx, double ry, double width);
  // Writes the last page, the fonts and the file's end. False when a write failed.
  bool finish();
  bool ok() const;
  int pages() const { return int(pageObjects_.size()); }

 private:
  void endPage();
  void fillColour();
  void strokeColour();
  void pageX(double x);
  void beginText();
  void endText();
  char* moveText(char* at, double px, double py, bool shear);
  // A text move as written, and the distance it was asked for.
  struct Move {
    double wantX = 0, wantY = 0;
    double dx = 0, dy = 0;  // as rounded, in points
    int length = 0;
    char text[64];  // at most 38 used
  };
  static constexpr size_t kMostMoves = 1024;  // kept for each list
  bool inText_ = false;
  void pageY(double y);
  void showRuns(const ShapedText& runs, double x, double baseline, double size,
                bool slant, double shift, bool onlyFakeBold, const class Typeface& face);

  std::unique_ptr<Document> doc_;
  std::unique_ptr<FontSet> fonts_;
  int catalog_ = 0, pagesRoot_ = 0, info_ = 0, resources_ = 0;
  QString title_;
  std::vector<int> pageObjects_;
  bool inPage_ = false;
  bool finished_ = false;
  QSizeF page_;
  QPointF corner_;
  std::string content_;
  QColor colour_ = Qt::black;
  QColor fill_ = Qt::black, stroke_ = Qt::black;
  double lineWidth_ = 1;
  // The page's texts held back, a list for each font and size; list_ is the current one.
  struct Segment {
    const void* font = nullptr;
    double size = 0;
    double unit = 0;  // size / the font's units per em
    OpList ops;
    double lineX = 0, lineY = 0;  // where its last line began, on the page
    bool sheared = false;         // its text matrix slants
    // Its moves on the page before, in turn, and which one comes next.
    std::vector<Move> moves;
    size_t nextMove = 0;
  };
  std::vector<Segment> segment_;
  int segments_ = 0;
  Segment* list_ = nullptr;
  void useFont(const void* font, double size);
  std::unique_ptr<ShapedText> runs_;
  const class Typeface* lastFace_ = nullptr;
};

}  // namespace jx::pdf
