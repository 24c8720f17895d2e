#include "editor/ParamToggle.h"

// The attachment listens to the button, so it goes first (members would go before the base anyway).
ParamToggle::~ParamToggle()
{
    attachment.reset();
}
