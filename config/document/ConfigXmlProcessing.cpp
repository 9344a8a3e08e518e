/*
 * Stores the criteria check of language and build as the flag, with success and code 0.
 */
#include "ConfigXml.h"
#include "ZhqUtil.h"

void processConfigFlag(const std::u16string& langId, const std::u16string& buildId,
                       OpResult& result) {
  result.flag = CZHQUtil().doRegistryCrieteriaCheck(langId, buildId);
  result.succeeded = true;
  result.errorCode = 0;
}
