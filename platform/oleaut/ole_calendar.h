// Proleptic Gregorian day numbers counted from 30 December 1899, the day 0
// of a DATE. Shared by the date conversions, the date text reader and the
// XML layer's typed dates.
#pragma once

namespace qx {

// Days from 1 March 0000 to 30 December 1899.
constexpr long kOleEpochShift = 693899;

long DaysFromCivil(long y, unsigned m, unsigned d);
void CivilFromDays(long days, long& y, unsigned& m, unsigned& d);
unsigned DaysInMonth(long y, unsigned m);
// A day and a time of day in seconds as a DATE.
double ComposeDate(long days, long seconds);

}  // namespace qx
