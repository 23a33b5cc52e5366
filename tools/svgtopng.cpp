// svgtopng IN.svg OUT.png SIZE: draws an SVG picture into a square, transparent PNG of SIZE
// pixels. Used by the build to make the desktop icon's fixed sizes from resources/icons/app.svg.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // Drawing into an image needs no application object, so no display and no runtime folder;
  // the picture must then hold no text (the icon has none).
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  bool ok = false;
  const int size = args.size() == 4 ? args[3].toInt(&ok) : 0;
  if (!ok || size < 1 || size > 4096) {
    std::fputs("usage: svgtopng IN.svg OUT.png SIZE\n", stderr);
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "svgtopng: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
  }
  if (!image.save(args[2], "PNG")) {
    std::fprintf(stderr, "svgtopng: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
