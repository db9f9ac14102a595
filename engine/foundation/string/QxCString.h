#pragma once
// Functions on NUL-terminated byte text and on wide text (32-bit values ending with a 0 value),
// for exchanging text with system and library interfaces. A null pointer is accepted only where a
// function says how it is treated.

#include <cstddef>

// A malloc copy, to be released with free; null for null text or when memory runs out.
char* QxStrDup(const char* text);
// Case-insensitive (ASCII) comparison: -1, 0 or 1. Two empty strings are equal; a null string, or
// an empty one against a non-empty one, answers 1.
int QxStrICmp(const char* a, const char* b);
// Compares at most n bytes, each lowered: the difference of the first differing bytes, else 0.
int QxStrNICmp(const char* a, const char* b, size_t n);
// Reverses the bytes in place; returns s.
char* QxStrRev(char* s);

// Number of values before the 0 value; 0 for null.
size_t QxWStrLen(const wchar_t* s);
// -1, 0 or 1 by the first differing value (at most n values for the N forms). Two empty strings
// are equal; a null string, an empty one against a non-empty one, or n < 1 answers 1.
int QxWStrCmp(const wchar_t* a, const wchar_t* b);
int QxWStrNCmp(const wchar_t* a, const wchar_t* b, int n);
// As above with ASCII letters compared without regard to case.
int QxWStrICmp(const wchar_t* a, const wchar_t* b);
int QxWStrNICmp(const wchar_t* a, const wchar_t* b, int n);
// Copy src with its 0 value into dst. The N form copies at most n values and then writes a 0 value
// at dst[n] when none was copied, so dst must hold n + 1 values. Null or empty src, or n < 1,
// leaves dst untouched. Both return dst.
wchar_t* QxWStrCpy(wchar_t* dst, const wchar_t* src);
wchar_t* QxWStrNCpy(wchar_t* dst, const wchar_t* src, int n);
// Append src (at most n values for the N form) and a 0 value at the end of dst; null or empty src
// leaves dst untouched. Both return dst.
wchar_t* QxWStrCat(wchar_t* dst, const wchar_t* src);
wchar_t* QxWStrNCat(wchar_t* dst, const wchar_t* src, int n);
// A malloc copy with its 0 value; null for a null or empty s.
wchar_t* QxWStrDup(const wchar_t* s);
// The first occurrence of needle in s; s when either is null or needle is empty; null when absent.
const wchar_t* QxWStrStr(const wchar_t* s, const wchar_t* needle);
// The first value equal to value before the 0 value, or null.
const wchar_t* QxWStrChr(const wchar_t* s, wchar_t value);
// Reverses the values in place; returns s (null for null).
wchar_t* QxWStrRev(wchar_t* s);
