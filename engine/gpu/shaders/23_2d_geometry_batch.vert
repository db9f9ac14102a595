#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec2 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
attribute vec4 QxVertexColor;
varying vec2 QxInternalTexCoord;
varying vec4 QxInternalColor;

void main() {
  // The batch is built in clip coordinates already.
  gl_Position = vec4(QxVertexPosition, 0.0, 1.0);
  QxInternalTexCoord = QxVertexTexCoord;
  QxInternalColor = QxVertexColor;
}
