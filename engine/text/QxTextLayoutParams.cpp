/*
 * Compares text layout requests and their font runs, and finds the run that applies at a text
 * position. Run equality and run ordering both come from one three-way comparison, so they cannot
 * disagree about which fields count. The request operators build on it, and a field added to
 * either struct must be added here too, or requests differing only in that field compare equal.
 */
#include "text/QxTextLayoutParams.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The tolerance is absolute, about 1.2e-7, so between two floats of 1 or more only identical
// values pass.
bool NearlyEqual(float a, float b) { return std::fabs(a - b) < FLT_EPSILON; }

// -1, 0 or 1; floats within FLT_EPSILON are equal, so the ordering agrees with ==.
int CompareFloat(float a, float b) {
  if (NearlyEqual(a, b)) {
    return 0;
  }
  return a < b ? -1 : 1;
}

template <typename T>
int CompareValue(const T& a, const T& b) {
  if (a < b) {
    return -1;
  }
  return b < a ? 1 : 0;
}

int CompareColor(const CQXColor& a, const CQXColor& b) {
  if (a == b) {
    return 0;
  }
  return a < b ? -1 : 1;
}

int CompareRuns(const CQXFontRun& a, const CQXFontRun& b) {
  // Array order is sort priority: the first non-zero result decides, so the end position matters
  // only between runs styled alike.
  const int results[] = {
      CompareValue(a.fontId, b.fontId),
      CompareFloat(a.size, b.size),
      CompareFloat(a.leading, b.leading),
      CompareValue(a.baselineMode, b.baselineMode),
      CompareFloat(a.baselineShift, b.baselineShift),
      CompareFloat(a.tracking, b.tracking),
      CompareFloat(a.kerning, b.kerning),
      CompareColor(a.color, b.color),
      CompareValue(a.underline, b.underline),
      CompareValue(a.end, b.end),
  };
  for (int result : results) {
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

}  // namespace

bool CQXFontRun::operator==(const CQXFontRun& other) const { return CompareRuns(*this, other) == 0; }

bool CQXFontRun::operator<(const CQXFontRun& other) const { return CompareRuns(*this, other) < 0; }

// An end is inclusive here: with runs ending at 5 and 9, position 5 gets the first, 6 the second
// and 10 the run with font ID -1.
CQXFontRun CQXTextLayoutParams::GetFontRunAt(uint32_t position) const {
  for (const CQXFontRun& run : fontRuns) {
    if (run.end >= position) {
      return run;
    }
  }
  CQXFontRun none;
  none.fontId = -1;
  return none;
}

bool CQXTextLayoutParams::operator==(const CQXTextLayoutParams& other) const {
  return flags == other.flags && NearlyEqual(xOffset, other.xOffset) && NearlyEqual(scale, other.scale) &&
         NearlyEqual(left, other.left) && NearlyEqual(top, other.top) && NearlyEqual(right, other.right) &&
         NearlyEqual(bottom, other.bottom) && fontRuns == other.fontRuns &&
         text.GetStdString() == other.text.GetStdString();
}

bool CQXTextLayoutParams::operator<(const CQXTextLayoutParams& other) const {
  if (flags != other.flags) {
    return flags < other.flags;
  }
  const int floats[] = {
      CompareFloat(xOffset, other.xOffset), CompareFloat(scale, other.scale), CompareFloat(left, other.left),
      CompareFloat(top, other.top),         CompareFloat(right, other.right), CompareFloat(bottom, other.bottom),
  };
  for (int result : floats) {
    if (result != 0) {
      return result < 0;
    }
  }
  if (fontRuns != other.fontRuns) {
    // When one list is a prefix of the other, the shorter sorts first.
    return std::lexicographical_compare(fontRuns.begin(), fontRuns.end(), other.fontRuns.begin(), other.fontRuns.end());
  }
  return text.GetStdString() < other.text.GetStdString();
}
