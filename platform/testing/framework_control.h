// Controls of the application framework for tests only.
#pragma once

namespace tp::testing {

// While set, AfxSocketInit reports failure.
void FailSocketInit(bool fail);

// Puts every framework control back to its default.
void ResetFrameworkControls();

}  // namespace tp::testing
