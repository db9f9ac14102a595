#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec4 QxVertexPosition;
attribute vec4 QxVertexColor;
uniform mat4 QxMatrices[3];
uniform mat3 QxTextureMatrix0;
varying vec4 QxVertexColorVarying;

void main() {
  QxVertexColorVarying = QxVertexColor;
  gl_Position = QxMatrices[0] * (QxMatrices[1] * (QxMatrices[2] * QxVertexPosition));
}
