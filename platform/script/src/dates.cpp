/*
 * Converts between calendar parts, U.S. date text and a Double that counts days from 30 December
 * 1899. Both directions pass through a day count based on 1 January 1970, shifted by kEpoch.
 * Reading cuts text into pieces, takes out the time, works out day, month and year from what
 * remains, then builds the value with FromParts and Join. Writing goes back through Split. The
 * only shared data are constants, so calls need no particular order.
 */
#include "dates.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace vbs::dates {

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls last.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: (153 * mp + 2) / 5 gives 0, 31, 61, 92 for March to June.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970, era 4 gives 584388 and doe is 135080; their sum is 719468, so the result
  // is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The era's last day, 146096, becomes 145999 and
  // gives year 399, not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

namespace {
// Works out to -25569; subtracting it turns a 1970-based day into a date value.
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);
}

bool FromParts(int64_t y, int64_t m, int64_t d, double* out) {
  // Bounds the inputs so the arithmetic below cannot overflow.
  if (y < -100000 || y > 100000 || m < -1200000 || m > 1200000 || d < -4000000 || d > 4000000) return false;
  // Months past the year's end carry into years; days past the month's end into months.
  int64_t m0 = m - 1;
  // Floor division by 12: month 0 gives m0 = -1, which takes one year off and leaves m0 = 11,
  // December.
  y += m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  m0 -= (m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12)) * 12;
  if (y < 100 || y > 9999) return false;
  // Days are added to the first of the month, so day 32 of January lands on 1 February and day 0
  // on the last day before.
  double v = double(DaysFromCivil(y, m0 + 1, 1) - kEpoch + (d - 1));
  if (v < kMin || v > kMax) return false;
  *out = v;
  return true;
}

Parts Split(double date) {
  Parts p;
  double whole = std::floor(date);
  double frac = date - whole;
  // Before day 0 the fraction counts forward from the day's start all the same.
  if (date < 0 && frac != 0) {
    // For -1.25, floor would give day -2 and 0.75; this gives day -1 and 0.25, which is 6:00 on 29
    // December 1899.
    whole = std::ceil(date);
    frac = whole - date;
  }
  // Rounds because a fraction seldom holds a second exactly; truncating could show one second
  // less.
  int64_t secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    whole += date < 0 ? -1 : 1;
  }
  int64_t day = int64_t(whole);
  CivilFromDays(day + kEpoch, &p.year, &p.month, &p.day);
  p.hour = int(secs / 3600);
  p.minute = int(secs / 60 % 60);
  p.second = int(secs % 60);
  // 30 December 1899 was a Saturday.
  p.weekday = int(((day + 6) % 7 + 7) % 7) + 1;
  return p;
}

// The inverse of Split's sign rule: day -1 at 6:00 is -1.25, not -0.75.
double Join(int64_t day, double timeOfDay) { return day < 0 ? double(day) - timeOfDay : double(day) + timeOfDay; }

// The month must be 1 to 12, as it indexes the table directly. The text is static and must not be
// freed.
const wchar_t* MonthName(int month) {
  static const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                           L"July",    L"August",   L"September", L"October", L"November", L"December"};
  return kMonths[month - 1];
}

const wchar_t* DayName(int weekday) {
  static const wchar_t* const kDays[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                         L"Thursday", L"Friday", L"Saturday"};
  return kDays[weekday - 1];
}

namespace {

// A month by its name or its first three letters (upper case): 1..12, or 0.
int MonthNamed(const std::wstring& w) {
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    std::wstring full = MonthName(i + 1);
    for (wchar_t& c : full) c = wchar_t(std::towupper(wint_t(c)));
    if (w == full || (w.size() == 3 && full.compare(0, 3, w) == 0) || (w == L"SEPT" && i == 8)) return i + 1;
  }
  return 0;
}

// One token of date text. The digit count is kept beside the number because it tells a year from a
// day or month.
struct Piece {
  enum Kind { kNumber, kWord, kSep } kind = kNumber;
  int64_t number = 0;
  int digits = 0;
  std::wstring word;
  wchar_t sep = 0;
};

}  // namespace

bool Parse(const std::wstring& text, int64_t thisYear, double* out) {
  if (text.size() > 64) return false;
  std::vector<Piece> ps;
  for (size_t i = 0; i < text.size();) {
    wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      Piece p;
      p.kind = Piece::kNumber;
      while (i < text.size() && text[i] >= L'0' && text[i] <= L'9' && p.digits < 6) {
        p.number = p.number * 10 + (text[i] - L'0');
        ++p.digits;
        ++i;
      }
      // A seventh digit fails the parse instead of starting a second number.
      if (i < text.size() && text[i] >= L'0' && text[i] <= L'9') return false;
      ps.push_back(p);
    } else if (std::iswalpha(wint_t(c))) {
      Piece p;
      p.kind = Piece::kWord;
      while (i < text.size() && std::iswalpha(wint_t(text[i]))) p.word += wchar_t(std::towupper(wint_t(text[i++])));
      ps.push_back(p);
    } else if (c == L'/' || c == L'-' || c == L':' || c == L',' || c == L'.') {
      Piece p;
      p.kind = Piece::kSep;
      p.sep = c;
      ps.push_back(p);
      ++i;
    } else if (c == L' ' || c == L'\t') {
      ++i;
    } else {
      return false;
    }
  }
  // The time: h:mm[:ss] [AM|PM], or h AM|PM.
  bool hasTime = false;
  double tod = 0;
  for (size_t k = 0; k < ps.size(); ++k) {
    bool clock = ps[k].kind == Piece::kNumber && k + 2 < ps.size() && ps[k + 1].kind == Piece::kSep &&
                 ps[k + 1].sep == L':' && ps[k + 2].kind == Piece::kNumber;
    bool bare = ps[k].kind == Piece::kNumber && k + 1 < ps.size() && ps[k + 1].kind == Piece::kWord &&
                (ps[k + 1].word == L"AM" || ps[k + 1].word == L"PM");
    if (!clock && !bare) continue;
    // Only one time is allowed in the text.
    if (hasTime) return false;
    hasTime = true;
    size_t e = k;
    int64_t h = ps[k].number, mi = 0, se = 0;
    if (clock) {
      mi = ps[k + 2].number;
      e = k + 2;
      if (e + 2 < ps.size() && ps[e + 1].kind == Piece::kSep && ps[e + 1].sep == L':' &&
          ps[e + 2].kind == Piece::kNumber) {
        se = ps[e + 2].number;
        e += 2;
      }
    }
    if (e + 1 < ps.size() && ps[e + 1].kind == Piece::kWord && (ps[e + 1].word == L"AM" || ps[e + 1].word == L"PM")) {
      if (h < 1 || h > 12) return false;
      bool pm = ps[e + 1].word == L"PM";
      // 12 AM becomes 0 and 12 PM stays 12.
      h = h % 12 + (pm ? 12 : 0);
      ++e;
    }
    if (h > 23 || mi > 59 || se > 59) return false;
    tod = double(h * 3600 + mi * 60 + se) / 86400.0;
    ps.erase(ps.begin() + std::ptrdiff_t(k), ps.begin() + std::ptrdiff_t(e + 1));
    // Looks at index k again, since later pieces moved down. At k = 0 the unsigned value wraps and
    // ++k brings it back to 0.
    --k;
  }
  // What is left is the date: numbers and a month's name, with separators.
  std::vector<Piece> parts;
  // With separators dropped, only order, digit counts and values tell day, month and year apart.
  for (const Piece& p : ps) {
    if (p.kind == Piece::kSep) continue;
    parts.push_back(p);
  }
  if (parts.empty()) {
    if (!hasTime) return false;
    *out = tod;
    return true;
  }
  int64_t y = -1, m = -1, d = -1;
  int yearDigits = 4;
  // Records how many digits were typed, so "20" gets a century below but "0020" does not.
  auto year = [&](const Piece& p) {
    yearDigits = p.digits;
    return p.number;
  };
  size_t named = parts.size();
  for (size_t k = 0; k < parts.size(); ++k)
    if (parts[k].kind == Piece::kWord) {
      if (named != parts.size() || !MonthNamed(parts[k].word)) return false;
      named = k;
    }
  if (named != parts.size()) {
    m = MonthNamed(parts[named].word);
    std::vector<Piece> nums;
    for (size_t k = 0; k < parts.size(); ++k)
      if (k != named) nums.push_back(parts[k]);
    if (nums.size() == 1) {
      // "Jan 2" or "Jan 2020"
      if (nums[0].digits >= 3 || nums[0].number > 31) y = year(nums[0]), d = 1;
      else d = nums[0].number;
    } else if (nums.size() == 2) {
      // Removing the month's name leaves day then year in both "Jan 2, 2020" and "2 January 2020".
      d = nums[0].number;
      y = year(nums[1]);
    } else {
      return false;
    }
  } else if (parts.size() == 3) {
    if (parts[0].digits >= 3) {  // 2020-01-02
      y = year(parts[0]);
      m = parts[1].number;
      d = parts[2].number;
    } else {  // 1/2/2020: month first; day first when the month cannot be one
      m = parts[0].number;
      d = parts[1].number;
      y = year(parts[2]);
      // "13/1/2020" is read as 13 January.
      if (m > 12 && d <= 12) std::swap(m, d);
    }
  } else if (parts.size() == 2) {
    m = parts[0].number;
    d = parts[1].number;
    if (m > 12 && d <= 12) std::swap(m, d);
    if (m > 12 && parts[1].digits >= 3) return false;
  } else {
    return false;
  }
  // thisYear is used as given; a typed two-digit year is widened, 29 to 2029 and 30 to 1930.
  if (y < 0) y = thisYear;
  else if (yearDigits <= 2) y += y < 30 ? 2000 : 1900;
  if (m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Checked here because FromParts would carry 30 February into March instead of refusing it.
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
  double day;
  if (!FromParts(y, m, d, &day)) return false;
  *out = Join(int64_t(day), tod);
  return true;
}

std::wstring Text(double v) {
  wchar_t buf[64];
  // Values that cannot be split into a calendar date are printed as plain numbers.
  if (!std::isfinite(v) || v < kMin || v > kMax + 1) {
    swprintf(buf, 64, L"%g", v);
    return buf;
  }
  Parts p = Split(v);
  std::wstring out;
  // Day 0 stands for a time alone, so the value 0 prints as "12:00:00 AM".
  bool hasDay = !(p.year == 1899 && p.month == 12 && p.day == 30);
  bool hasTime = p.hour || p.minute || p.second;
  if (hasDay) {
    swprintf(buf, 64, L"%d/%d/%d", int(p.month), int(p.day), int(p.year));
    out = buf;
    if (!hasTime) return out;
    out += L' ';
  }
  // Hours 0 and 12 both show as 12; 13 shows as 1 PM.
  swprintf(buf, 64, L"%d:%02d:%02d %ls", p.hour % 12 == 0 ? 12 : p.hour % 12, p.minute, p.second,
           p.hour < 12 ? L"AM" : L"PM");
  return out + buf;
}

}  // namespace vbs::dates
