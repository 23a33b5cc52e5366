#pragma once
// The order the eye reads controls in: rows from top to bottom, each row from left to right.
// A control that begins above the bottom of a row's first control belongs to that row.
#include <QList>

class QWidget;

namespace jx {

// The controls Tab can reach under root (shown, enabled, taking the focus by Tab), except
// those inside one of `skip`, in reading order within root's window.
QList<QWidget*> tabStops(QWidget* root, const QList<QWidget*>& skip = {});
// Sorts controls into reading order by their places in their window.
QList<QWidget*> inReadingOrder(QList<QWidget*> widgets);
// Gives a window's controls that tab order (hidden ones included, where they stand).
void setReadingTabOrder(QWidget* window);

}  // namespace jx
