// The retry and pass-through settings that the "default" site carries, stored for other
// components of the suite below ConfigCheck\default.
#include "ConfigWalk.h"
#include "LogRecord.h"
#include "NxUtilText.h"

namespace {

using ETWLogging::LogRecord;

constexpr const char16_t* kFile = u"NxOCRollBack";
constexpr const char16_t* kFunction = u"CNxOCRollback::GetRetryValues";

struct RetrySetting {
  const char16_t* element;    // also the value name written
  const char16_t* attribute;
  DWORD passedLine;
  DWORD failedLine;
};

// Compared in this order; the first match acts.
constexpr RetrySetting kSettings[] = {
    {u"FireCorePassThru", u"enabled", 437, 441},
    {u"RetryPassword", u"NumTries", 452, 456},
    {u"InvalidPassword", u"NumTries", 468, 472},
};

void storeSetting(IXMLDOMElement* element, const RetrySetting& setting) {
  std::u16string text;
  // Only S_OK counts: an absent attribute (S_FALSE) writes nothing.
  if (readAttribute(element, setting.attribute, text) != S_OK) {
    LogRecord(ETWLogging::LOG_ERROR, setting.failedLine, kFunction, kFile)
        << kFunction << u"getAttribute  Failed";
    return;
  }
  LogRecord(ETWLogging::LOG_INFORMATION, setting.passedLine, kFunction, kFile)
      << kFunction << u"getAttribute  Passed";
  // Its own records tell the outcome.
  CreateLangRegEntry(u"default", setting.element,
                     static_cast<DWORD>(nx::suite::wtoi(text)));
}

}  // namespace

void GetRetryValues(nx::com::ComPtr<IXMLDOMElement> site) {
  LogRecord(ETWLogging::LOG_INFORMATION, 385, kFunction, kFile) << kFunction << u"Enetered in GetRetryValues";
  if (!site) {
    LogRecord(ETWLogging::LOG_ERROR, 388, kFunction, kFile) << kFunction << u" IXMLDOMElement is NULL ";
    return;
  }
  nx::com::ComPtr<IXMLDOMNodeList> children;
  if (site->get_childNodes(children.put()) != S_OK || !children) {
    LogRecord(ETWLogging::LOG_ERROR, 401, kFunction, kFile) << kFunction << u"get_childNodes node Failed";
    return;
  }
  LogRecord(ETWLogging::LOG_INFORMATION, 397, kFunction, kFile) << kFunction << u"get_childNodes Node Passed";

  LONG count = 0;
  children->get_length(&count);
  for (LONG i = 0; i < count; ++i) {
    nx::com::ComPtr<IXMLDOMNode> child;
    if (children->get_item(i, child.put()) != S_OK || !child) {
      // The rest of the list is not trusted either; what was written stays.
      LogRecord(ETWLogging::LOG_ERROR, 416, kFunction, kFile) << kFunction << u"get_item node Failed";
      return;
    }
    LogRecord(ETWLogging::LOG_INFORMATION, 412, kFunction, kFile) << kFunction << u"get_item Node Passed";
    // Comments and text between the settings are passed over without a record.
    nx::com::ComPtr<IXMLDOMElement> element = asElement(child.get());
    if (!element) continue;
    std::u16string name;
    if (readNodeName(element.get(), name) != S_OK) {
      LogRecord(ETWLogging::LOG_ERROR, 429, kFunction, kFile) << kFunction << u"get_nodeName  Failed";
      continue;
    }
    LogRecord(ETWLogging::LOG_INFORMATION, 425, kFunction, kFile) << kFunction << u"get_nodeName  Passed";
    for (const RetrySetting& setting : kSettings) {
      if (!sameName(name, setting.element)) continue;
      storeSetting(element.get(), setting);
      break;
    }
  }
}
