#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

attribute vec4 QxVertexPosition;
attribute vec2 QxVertexTexCoord;
uniform mat3 QxTextureMatrix0;
varying vec2 QxInternalTexCoord;

void main() {
  // Effect passes draw the unit square over the whole target.
  vec4 p = QxVertexPosition;
  gl_Position = vec4(2.0 * p.x - p.w, 2.0 * p.y - p.w, p.z, p.w);
  QxInternalTexCoord = (QxTextureMatrix0 * vec3(QxVertexTexCoord, 1.0)).xy;
}
