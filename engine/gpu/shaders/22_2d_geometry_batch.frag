#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
varying vec2 QxInternalTexCoord;
varying vec4 QxInternalColor;

void main() {
  gl_FragColor = texture2D(QxTexture0, QxInternalTexCoord) * QxInternalColor;
}
