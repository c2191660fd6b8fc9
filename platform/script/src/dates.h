// The language's dates: a Double of days since 30 December 1899, the time of
// day as the fraction (before that day the fraction still counts forward).
// Text is read and written as the engine's locale (U.S. English) does.
#pragma once
#include <cstdint>
#include <string>

namespace vbs::dates {

// Days since 1 January 1970 of a day of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d);
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d);

// The date of a day (months and days past their end carry over, as DateSerial
// does); false outside the years 100 to 9999.
bool FromParts(int64_t y, int64_t m, int64_t d, double* out);
// A date's parts; the time rounded to the second.
struct Parts {
  int64_t year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  int weekday = 7;  // 1 Sunday .. 7 Saturday
};
Parts Split(double date);
// The date of parts, the time of day added the way the language adds it.
double Join(int64_t day, double timeOfDay);

// A date written as text: "1/2/2020", "2020-01-02", "Jan 2, 2020",
// "2 January 2020", "10:30", "10:30:15 PM", "1/2/2020 10:30 AM". The current
// year when a date has none (`thisYear`). False when it is not a date.
bool Parse(const std::wstring& text, int64_t thisYear, double* out);

// The names of a month (1 January .. 12 December) and of a day of the week
// (1 Sunday .. 7 Saturday), as the U.S. locale writes them.
const wchar_t* MonthName(int month);
const wchar_t* DayName(int weekday);

// A date as text: "12/15/2026 8:05:09 PM"; a whole day shows only its date,
// a time of day (day 0) only its time.
std::wstring Text(double date);

// The valid range of dates (1 January 100 to 31 December 9999).
inline constexpr double kMin = -657434.0;
inline constexpr double kMax = 2958465.99998843;

}  // namespace vbs::dates
