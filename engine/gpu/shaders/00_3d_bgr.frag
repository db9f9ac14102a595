#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform float QxAlpha;
uniform vec4 QxColor;
varying vec2 QxInternalTexCoord;

void main() {
  gl_FragColor = texture2D(QxTexture0, QxInternalTexCoord).bgra * QxColor * QxAlpha;
}
