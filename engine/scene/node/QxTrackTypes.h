#pragma once
// The kinds of value a timeline track animates, by the numbers the composition files use. The
// timelines play them; nodes apply them (the vector canvas its shape properties), so they are named
// below both.

#include <cstdint>

struct QxTrackTypes {
  enum Type : uint8_t {
    Invalid = 0,
    Position = 1,
    SeparatedPositionX = 2,
    SeparatedPositionY = 3,
    SeparatedPositionZ = 4,
    RotationX = 5,
    RotationY = 6,
    RotationZ = 7,
    Orientation = 8,
    Scale = 9,
    Opacity = 10,
    Visibility = 11,
    AnchorPoint = 12,
    ShapePosition = 13,
    ShapeEndPosition = 14,
    ShapeRotation = 15,
    ShapeScale = 16,
    ShapeOpacity = 17,
    ShapeEndOpacity = 18,
    ShapeAnchorPoint = 19,
    ShapeSize = 20,
    ShapeSkew = 21,
    ShapeSkewAxis = 22,
    ShapeRoundness = 23,
    ShapeColor = 24,
    ShapeGradientColors = 25,
    ShapeHighlightLength = 26,
    ShapeHighlightAngle = 27,
    ShapeStrokeWidth = 28,
    ShapeMiterLimit = 29,
    ShapeCopies = 30,
    ShapeOffset = 31,
    ShapePath = 32,
    Custom = 33,
  };
};
