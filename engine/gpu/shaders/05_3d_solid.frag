#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform vec4 QxColor;
uniform float QxAlpha;

void main() {
  gl_FragColor = QxColor * QxAlpha;
}
