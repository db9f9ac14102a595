#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

#define QX_UNIFORMARRAY_SIZE 6
attribute vec2 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
uniform mat4 QxMatrices[3];
uniform mat3 QxTextureMatrix0;
uniform vec4 QxFrag[QX_UNIFORMARRAY_SIZE];
varying vec2 QxInternalTexCoord;
varying vec2 vertex_paint;

void main() {
  mat3 paintMatrix = mat3(QxFrag[0].xyz, QxFrag[1].xyz, QxFrag[2].xyz);
  QxInternalTexCoord = (QxTextureMatrix0 * vec3(QxVertexTexCoord, 1.0)).xy;
  vertex_paint = (paintMatrix * vec3(QxVertexPosition, 1.0)).xy;
  gl_Position = QxMatrices[0] * (QxMatrices[1] * (QxMatrices[2] * vec4(QxVertexPosition, 0.0, 1.0)));
}
