// Switching the one-click activation flow (OOBEv3) on or off through the suite's installer.
#pragma once

#include "OpResult.h"

// Each fills the caller's record; a failure leaves `flag` as it was.
void enableOneClick(OpResult& result);
void disableOneClick(OpResult& result);
