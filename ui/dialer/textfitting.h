// Makes the texts of a window fit their controls in whatever font the
// desktop gives: the forms' sizes are fixed, the fonts' widths and line
// heights are not.
#pragma once

class QWidget;

namespace pipirun {

// For each label, push button and check box under `window` whose text would
// leave its control or run under a neighbouring control: a label drawn from
// its top is centred on its height instead; then the font is made narrower,
// then smaller, until the text fits.
void fitTexts(QWidget *window);

} // namespace pipirun
