// Marking the suite's products before the one-click activation flow is switched off, and
// the registry switch of the "Activate Product" link.
#pragma once

#include "OpResult.h"

// Sets the property "flags" to "1" on every product of the subscription manager except
// the suite itself ("ZHQ") and commits it; when at least one product was updated, writes
// the link value. {true, false, 0} when the walk ran to its end; 1631 when the manager or
// its product list cannot be had; the HRESULT of a failed SetProperty, which ends the walk.
// A status value that does not convert to a number raises _com_error. Every reference,
// string, VARIANT and array access is released on every path.
void SetFlagsAttribute(OpResult& result);

// Writes "ProductSetup" = 1 under HKLM\software\norvex\zhq\oem as a protected record.
// {true, false, 0}; `succeeded` false and 12 when the value cannot be written.
void SetActivateProductLink(OpResult& result);
