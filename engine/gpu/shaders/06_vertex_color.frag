#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform float QxAlpha;
uniform vec4 QxColor;
varying vec4 QxVertexColorVarying;

void main() {
  gl_FragColor = QxVertexColorVarying * QxColor * QxAlpha;
}
