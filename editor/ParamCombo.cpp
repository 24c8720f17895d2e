#include "editor/ParamCombo.h"

// The attachment listens to the box, so it goes first (members would go before the base anyway).
ParamCombo::~ParamCombo()
{
    attachment.reset();
}
