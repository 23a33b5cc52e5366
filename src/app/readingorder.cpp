/*
 * Works out reading order from the controls' geometry and applies it to Tab. inReadingOrder()
 * sorts by position, cuts the sorted list into rows and sorts each row from left to right.
 * tabStops() passes it the controls reachable now, setReadingTabOrder() all of the window's
 * Tab-taking ones, hidden or not.
 */
#include "app/readingorder.h"

#include <QWidget>
#include <algorithm>

namespace jx {

namespace {

QRect placeInWindow(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

bool takesTab(const QWidget* w) {
  // A control with a focus proxy hands its focus on, so the proxy is the stop.
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy();
}

}  // namespace

QList<QWidget*> inReadingOrder(QList<QWidget*> widgets) {
  struct Placed {
    QWidget* w;
    QRect r;
    bool holdsOthers;  // a scroll area or group that holds other controls: a row of its own
  };
  QList<Placed> placed;
  for (QWidget* w : widgets) {
    bool holds = false;
    for (QWidget* o : widgets) holds = holds || (o != w && w->isAncestorOf(o));
    placed.append({w, placeInWindow(w), holds});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.r.top() != b.r.top()) return a.r.top() < b.r.top();
    return a.r.left() < b.r.left();
  });
  // Rows: a control that begins above the bottom of the row's first control joins the row.
  QList<QList<Placed>> rows;
  int rowBottom = -1;
  bool rowClosed = true;
  for (const Placed& p : placed) {
    // The row's bottom comes from its first control and does not grow. With a top of 10 and a
    // height of 20 the bottom is 29: a control starting at 29 joins, one at 30 opens a new row.
    if (rowClosed || p.holdsOthers || p.r.top() > rowBottom) {
      rows.append(QList<Placed>());
      rowBottom = p.r.bottom();
    }
    // Closes the row after a holder, so that the controls inside it, which overlap it, do not join
    // its row.
    rowClosed = p.holdsOthers;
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
    // Children of a window not yet shown all report isVisible() as false, so it is only asked once
    // the window is up.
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
  // Each call puts the second control right after the first, so the pairs must be linked from
  // front to back.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace jx
