#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec4 QxVertexPosition;
attribute vec4 QxVertexNormal;
attribute vec2 QxVertexTexCoord;
uniform mat4 QxMatrices[3];
uniform mat3 QxTextureMatrix0;
varying vec2 QxInternalTexCoord;

void main() {
  // Render targets are stored bottom row first; copying one out turns it upright.
  QxInternalTexCoord = (QxTextureMatrix0 * vec3(QxVertexTexCoord.x, 1.0 - QxVertexTexCoord.y, 1.0)).xy;
  gl_Position = QxMatrices[0] * (QxMatrices[1] * (QxMatrices[2] * QxVertexPosition));
}
