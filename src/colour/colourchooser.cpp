/*
 * Runs the colour dialog for a click on the swatch, from the swatch's colour in to the chosen
 * colour out, building the dialog on first use and reusing it afterwards.
 */
#include "colour/colourchooser.h"

#include "app/accessiblenames.h"
#include "app/form1.h"
#include "app/modal.h"
#include "colour/formcol.h"
#include "common/numtext.h"
#include "layout/numberlabel.h"
#include "layout/swatch.h"

#include <QPushButton>

namespace jx {

ColourChooser::ColourChooser(Form1& form) : form_(form) {}
ColourChooser::~ColourChooser() = default;

FormCol& ColourChooser::dialog() {
  if (!dialog_) {
    dialog_ = new FormCol(form_.windowIcon(), &form_);
    nameColourDialog(*dialog_);
  }
  return *dialog_;
}

void ColourChooser::CommandCol_Click() {
  FormCol& d = dialog();
  // The tag stays "-1" unless OK stores a colour, so cancelling changes nothing.
  d.setPreviewTag(QStringLiteral("-1"));
  d.SplitColourIntoBoxes(swatchColour(form_.CommandCol));
  runModal(&d);
  if (d.previewTag() != QStringLiteral("-1")) {
    setSwatchColour(form_.CommandCol, clampInt32(valOf(d.previewTag())));
    form_.LabelNo->setTextColour(swatchColour(form_.CommandCol));
  }
  d.Unload();
}

}  // namespace jx
