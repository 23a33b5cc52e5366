// A long prefix: time to put it into the prefix box (the label takes the text and its size),
// to draw the preview label, and to draw the number text as the print backend does (the glyph
// cache, which leaves a text of many different characters to drawText), for growing lengths.
// Usage: bench_longprefix [N...] [--reps R]   (default 1000 10000 40000, 5 reps). Prints the
// median of each step in milliseconds and its ratio to the first length, per character.
#include "app/form1.h"
#include "common/cp932.h"
#include "layout/layoutcontrols.h"
#include "layout/numberlabel.h"
#include "printing/glyphcache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString prefixOf(int n) {
  QByteArray kanji;
  for (int lead = 0x89; lead <= 0x97; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) kanji += char(lead), kanji += char(trail);
  const QString k = jx::decodeCp932(kanji);
  QString out;
  for (int i = 0; out.size() < n; ++i) out += k[i % k.size()];
  return out.left(n);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<int> sizes;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else if (std::atoi(argv[i]) > 0) sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 10000, 40000};

  QTemporaryDir dir;
  for (const char* sub : {"prog", "root", "config", "data"}) QDir(dir.path()).mkdir(QLatin1String(sub));
  jx::StartupEnv env;
  env.programDir = dir.filePath("prog");
  env.driveRoot = dir.filePath("root") + "/";
  env.configDir = dir.filePath("config");
  env.dataDir = dir.filePath("data");
  jx::Form1 form(env);

  std::printf("%8s %12s %12s %12s %10s %10s %10s\n", "chars", "box ms", "label ms", "print ms",
              "box/ch", "label/ch", "print/ch");
  double base[3] = {0, 0, 0};
  for (int n : sizes) {
    const QString prefix = prefixOf(n);
    std::vector<double> box, label, print;
    for (int r = 0; r < reps; ++r) {
      form.TextHead->setText(QStringLiteral("x"));
      QElapsedTimer t;
      t.start();
      jx::setBoxText(form.TextHead, prefix);
      box.push_back(t.nsecsElapsed() / 1e6);
      if (form.TextHead->text().size() != n) return 1;

      t.restart();
      (void)form.LabelNo->grab(QRect(0, 0, 400, form.LabelNo->height()));
      label.push_back(t.nsecsElapsed() / 1e6);

      QImage page(800, 200, QImage::Format_RGB32);
      page.fill(Qt::white);
      QPainter painter(&page);
      painter.setFont(form.LabelNo->font());
      jx::GlyphCache cache;
      t.restart();
      cache.draw(painter, QPointF(0, 100), prefix + QStringLiteral("00000001"));
      print.push_back(t.nsecsElapsed() / 1e6);
    }
    const double m[3] = {median(box), median(label), median(print)};
    if (base[0] == 0)
      for (int i = 0; i < 3; ++i) base[i] = std::max(1e-6, m[i] / sizes.front());
    std::printf("%8d %12.2f %12.2f %12.2f %10.2f %10.2f %10.2f\n", n, m[0], m[1], m[2],
                m[0] / n / base[0], m[1] / n / base[1], m[2] / n / base[2]);
  }
  return 0;
}
