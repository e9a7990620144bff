#pragma once

#include <array>

class QCheckBox;
class QLineEdit;

namespace morvane {

// The eight field rows both structure dialogs' form files lay out alike:
// each field's use switch (CheckBox2 to CheckBox8; field 1 is always in use,
// so [0] stays empty), its title (MaskEdit1, 3, ..., 15) and its size
// (MaskEdit2, 4, ..., 16), taken from the generated form `f`.
template <class Form>
void takeFieldRows(const Form& f, std::array<QCheckBox*, 8>& useSwitches, std::array<QLineEdit*, 8>& titleEdits,
                   std::array<QLineEdit*, 8>& sizeEdits)
{
    useSwitches = {nullptr, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5, f.CheckBox6, f.CheckBox7, f.CheckBox8};
    titleEdits = {f.MaskEdit1, f.MaskEdit3, f.MaskEdit5, f.MaskEdit7, f.MaskEdit9, f.MaskEdit11, f.MaskEdit13, f.MaskEdit15};
    sizeEdits = {f.MaskEdit2, f.MaskEdit4, f.MaskEdit6, f.MaskEdit8, f.MaskEdit10, f.MaskEdit12, f.MaskEdit14, f.MaskEdit16};
}

} // namespace morvane
