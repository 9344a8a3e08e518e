// The configuration document: parsed into per-language registry values, then read back
// into the web master flag for this machine's language and build.
#pragma once

#include <string>

#include "OpResult.h"
#include "SiteLangTable.h"

// Stores every site, language and build number of `configXml` below the ConfigCheck key.
// Only `succeeded` and `errorCode` of the result are meaningful: 3 when the DOM document
// class cannot be created, 4 when its creation gives no object, 5 when loading fails.
// Text that is not well-formed XML is no failure: nothing is written and the result is
// success. Values that the document omits keep what earlier runs wrote.
void parseXML(const std::u16string& configXml, const SiteLangMap& siteLangs, OpResult& result);

// The processing step after a successful parse: {true, the criteria check of the suite's
// language and build, 0}.
void processConfigFlag(const std::u16string& langId, const std::u16string& buildId,
                       OpResult& result);
