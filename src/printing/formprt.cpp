#include "printing/formprt.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

namespace jx {

FormPrt::FormPrt(PrinterDevice& printer, const QString& settingsPath, QWidget* parent)
    : QDialog(parent), printer_(printer), settingsPath_(settingsPath) {
  ComboPrt = new QComboBox(this);
  ComboPSL = new QComboBox(this);
  TextPrt = new QLineEdit(QStringLiteral("1"), this);
  LabelBool = new QLabel(QStringLiteral("1"), this);
}

FormPrt::~FormPrt() = default;

PrinterChoice FormPrt::choice() const {
  return {ComboPSL->currentIndex(), ComboPSL->currentText(), ComboPSL->property("tag").toString()};
}

}  // namespace jx
