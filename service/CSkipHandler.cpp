#include "CSkipHandler.h"

HRESULT CSkipHandler::endElement(const char16_t*, int, const char16_t*, int, const char16_t*, int) {
  if (m_nDepth > 0) {
    --m_nDepth;
    return S_OK;
  }
  if (!m_parent || !m_reader) return E_FAIL;
  return m_reader->putContentHandler(m_parent);
}
