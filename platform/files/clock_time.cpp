// GetLocalTime and GetSystemTime over the host clock.
#include <sys/time.h>

#include <ctime>

#include "nxwin/files.h"

namespace {

// tm_year counts from 1900 and tm_mon from 0, so both are shifted; tm_wday already counts Sunday
// as 0. Milliseconds drop the rest of the microseconds: 999999 gives 999.
void fill(LPSYSTEMTIME out, const std::tm& t, long microseconds) {
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap second in Windows
  out->wMilliseconds = static_cast<WORD>(microseconds / 1000);
}

}  // namespace

// Local time of one gettimeofday reading, through localtime_r.
void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm t{};
  ::localtime_r(&now.tv_sec, &t);
  fill(time, t, now.tv_usec);
}

// Same as GetLocalTime but in UTC, through gmtime_r.
void GetSystemTime(LPSYSTEMTIME time) {
  if (!time) return;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm t{};
  ::gmtime_r(&now.tv_sec, &t);
  fill(time, t, now.tv_usec);
}
