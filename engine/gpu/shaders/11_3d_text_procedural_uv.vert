#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec4 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
attribute vec4 QxVertexColor;
attribute float QxAtlasPage;
uniform mat4 QxMVPMatrix;
uniform vec4 QxViewportSize;
uniform float QxTextAtlasSize;
varying vec2 GlyphTexelCoordinate;
varying vec2 GlyphScreenCoordinate;
varying vec2 FragCoordinate;
varying vec4 QxVertexColorVarying;
varying vec4 QxChannel;

// The atlas keeps four pages of glyphs, one per colour channel; a page past the fourth has no
// channel, so its glyphs are not drawn.
vec4 QxChannelOfPage(float page) {
  vec4 channel = vec4(0.0);
  if (page < 0.5)
    channel.r = 1.0;
  else if (page < 1.5)
    channel.g = 1.0;
  else if (page < 2.5)
    channel.b = 1.0;
  else if (page < 3.5)
    channel.a = 1.0;
  return channel;
}

// Window pixels of a clip-space point, in the viewport (x, y, width, height).
vec2 QxScreenCoordinate(vec4 p) {
  vec4 vp = QxViewportSize;
  return vec2(vp.x + (p.x / p.w + 1.0) * vp.z * 0.5, vp.y + (p.y / p.w + 1.0) * vp.w * 0.5);
}

void main() {
  vec4 position = QxMVPMatrix * vec4(QxVertexPosition.xy, 0.001, 1.0);
  vec4 origin = QxMVPMatrix * vec4(QxVertexPosition.zw, 0.001, 1.0);
  QxChannel = QxChannelOfPage(QxAtlasPage);
  QxVertexColorVarying = QxVertexColor;
  GlyphTexelCoordinate = QxVertexTexCoord * QxTextAtlasSize;
  GlyphScreenCoordinate = QxScreenCoordinate(origin);
  FragCoordinate = QxScreenCoordinate(position);
  gl_Position = position;
}
