/*
 * Starts fill and stroke with the same colour; the header sets style and width.
 */
#include "bitmap/QxPaint.h"

CQXPaint::CQXPaint() : m_fillColor(0, 0, 0, 255), m_strokeColor(0, 0, 0, 255) {}
