#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec4 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
attribute vec4 QxVertexColor;
uniform mat4 QxMVPMatrix;
varying vec2 QxInternalTexCoord;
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

void main() {
  // The atlas page travels in w, so a glyph vertex stays one vec4.
  QxChannel = QxChannelOfPage(QxVertexPosition.w);
  QxInternalTexCoord = QxVertexTexCoord;
  QxVertexColorVarying = QxVertexColor;
  gl_Position = QxMVPMatrix * vec4(QxVertexPosition.xyz, 1.0);
}
