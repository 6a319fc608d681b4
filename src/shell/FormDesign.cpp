#include "shell/FormDesign.h"

namespace tindra {

const ControlDesign& designOf(ControlId id) {
    for (const auto& design : FormControls) {
        if (design.id == id) return design;
    }
    // ControlId::Form has no row of its own; the first row stands in rather than reading past the table.
    return FormControls.front();
}

}  // namespace tindra
