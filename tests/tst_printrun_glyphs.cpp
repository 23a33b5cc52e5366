// Number texts put together from cached glyphs come out exactly as drawText draws them, and the
// cache steps aside wherever shaping would place the glyphs otherwise.
#include <QtTest>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include "printing/glyphcache.h"

using namespace jx;

namespace {

// A page at 300 dpi with `texts` drawn one below the other, by drawText or through the cache.
QImage drawn(const QFont& font, const QStringList& texts, bool cached, bool* usable = nullptr) {
  QImage img(1200, 160 * texts.size() + 40, QImage::Format_RGB32);
  img.setDotsPerMeterX(11811);
  img.setDotsPerMeterY(11811);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::black);
  GlyphCache cache;
  for (int i = 0; i < texts.size(); ++i) {
    const QPointF at(37.5, 120.25 + 160 * i);
    if (cached) cache.draw(p, at, texts[i]);
    else p.drawText(at, texts[i]);
  }
  if (usable) {
    *usable = true;
    for (const QString& t : texts) *usable = *usable && cache.drawsItself(t);
  }
  return img;
}

QFont font(const QString& family, double points, bool bold = false, bool underline = false) {
  QFont f(family);
  f.setPointSizeF(points);
  f.setBold(bold);
  f.setUnderline(underline);
  return f;
}

}  // namespace

class TestPrintRunGlyphs : public QObject {
  Q_OBJECT
 private slots:
  void sameAsDrawText_data();
  void sameAsDrawText();
  void sameOnPdf();
};

void TestPrintRunGlyphs::sameAsDrawText_data() {
  QTest::addColumn<QFont>("font");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<bool>("usable");  // whether the cache draws these texts itself
  const QStringList numbers{"No.098", "No.099", "No.100", "No.-01", "No.12345"};
  QTest::newRow("OCR B") << font("OCRB", 29) << numbers << true;
  QTest::newRow("OCR B bold") << font("OCRB", 29, true) << numbers << true;
  QTest::newRow("monospaced") << font("DejaVu Sans Mono", 20) << numbers << true;
  QTest::newRow("underlined: drawText draws") << font("OCRB", 29, false, true) << numbers << false;
  // A kerned pair in the prefix: shaping moves the V under the A.
  QTest::newRow("kerned prefix: drawText draws")
      << font("DejaVu Sans", 20) << QStringList{"AV07", "AV08"} << false;
  // A prefix the number's typeface has no glyphs for: another font steps in.
  QTest::newRow("fallback prefix: drawText draws")
      << font("OCRB", 20) << QStringList{"番号0001", "番号0002"} << false;
  // A long prefix of many different characters: checking every pair of them would take
  // longer than drawing the text.
  QString longPrefix;
  for (char16_t c = u'A'; c <= u'Z'; ++c) longPrefix += QChar(c);
  for (char16_t c = u'a'; c <= u'z'; ++c) longPrefix += QChar(c);
  for (char16_t c = 0x0410; c <= 0x044f; ++c) longPrefix += QChar(c);  // Cyrillic
  QTest::newRow("prefix of many characters: drawText draws")
      << font("DejaVu Sans Mono", 4) << QStringList{longPrefix + "01", longPrefix + "02"}
      << false;
}

void TestPrintRunGlyphs::sameAsDrawText() {
  QFETCH(QFont, font);
  QFETCH(QStringList, texts);
  QFETCH(bool, usable);
  bool used = false;
  const QImage cached = drawn(font, texts, true, &used);
  const QImage plain = drawn(font, texts, false);
  QCOMPARE(used, usable);
  QVERIFY(cached == plain);
  // Not a blank page.
  QVERIFY(plain != QImage(plain.size(), plain.format()));
}

// The PDF device: pages through the cache render as the same pixels and carry the same text.
void TestPrintRunGlyphs::sameOnPdf() {
  QTemporaryDir dir;
  const QStringList texts{"No.098", "No.099", "No.100"};
  for (bool cached : {false, true}) {
    QPdfWriter writer(dir.filePath(cached ? "cached.pdf" : "plain.pdf"));
    writer.setResolution(1200);
    writer.setCreator("test");
    QPainter p(&writer);
    p.setFont(font("OCRB", 29));
    GlyphCache cache;
    for (int i = 0; i < texts.size(); ++i) {
      if (i > 0) writer.newPage();
      const QPointF at(1000.5, 2000.25);
      if (cached) cache.draw(p, at, texts[i]);
      else p.drawText(at, texts[i]);
    }
    p.end();
    if (cached) QVERIFY(cache.usable());
  }
  for (const char* name : {"plain", "cached"}) {
    QProcess::execute("pdftoppm", {"-r", "150", "-gray", dir.filePath(QString(name) + ".pdf"),
                                   dir.filePath(name)});
  }
  for (int page = 1; page <= 3; ++page) {
    const QImage a(dir.filePath(QStringLiteral("plain-%1.pgm").arg(page)));
    const QImage b(dir.filePath(QStringLiteral("cached-%1.pgm").arg(page)));
    QVERIFY(!a.isNull());
    QVERIFY(a == b);
  }
  QProcess text;
  text.start("pdftotext", {dir.filePath("cached.pdf"), "-"});
  QVERIFY(text.waitForFinished());
  QCOMPARE(QString::fromUtf8(text.readAllStandardOutput()).simplified(),
           QString("No.098 No.099 No.100"));
}

QTEST_MAIN(TestPrintRunGlyphs)
#include "tst_printrun_glyphs.moc"
