#include "app/readingorder.h"

#include <QWidget>
#include <algorithm>

namespace jx {

namespace {

QRect placeInWindow(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

bool takesTab(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
}

}  // namespace

QList<QWidget*> inReadingOrder(QList<QWidget*> widgets) {
  struct Placed {
    QWidget* w;
    QRect r;
  };
  QList<Placed> placed;
  for (QWidget* w : widgets) placed.append({w, placeInWindow(w)});
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.r.center().y() < b.r.center().y(); });
  // Rows: a control whose middle lies within the height of the row so far joins it.
  QList<QList<Placed>> rows;
  int rowTop = 0, rowBottom = -1;
  for (const Placed& p : placed) {
    const int mid = p.r.center().y();
    if (rows.isEmpty() || mid > rowBottom) {
      rows.append(QList<Placed>());
      rowTop = p.r.top();
      rowBottom = p.r.bottom();
    } else {
      rowTop = std::min(rowTop, p.r.top());
      rowBottom = std::max(rowBottom, p.r.bottom());
    }
    rows.last().append(p);
  }
  QList<QWidget*> out;
  for (QList<Placed>& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Placed& a, const Placed& b) {
      if (a.r.left() != b.r.left()) return a.r.left() < b.r.left();
      return a.r.top() < b.r.top();
    });
    for (const Placed& p : row) out.append(p.w);
  }
  return out;
}

QList<QWidget*> tabStops(QWidget* root, const QList<QWidget*>& skip) {
  QList<QWidget*> found;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (w->isWindow() || !takesTab(w) || !w->isEnabled() || !w->isVisibleTo(root->window())) continue;
    if (root->window()->isVisible() && !w->isVisible()) continue;
    bool skipped = false;
    for (QWidget* s : skip) skipped = skipped || s == w || s->isAncestorOf(w);
    if (!skipped) found.append(w);
  }
  return inReadingOrder(found);
}

void setReadingTabOrder(QWidget* window) {
  QList<QWidget*> all;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->isWindow() && takesTab(w) && w->window() == window) all.append(w);
  const QList<QWidget*> order = inReadingOrder(all);
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace jx
