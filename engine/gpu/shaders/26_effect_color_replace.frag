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
  // Only the texture's coverage is kept; the output is premultiplied like every other texel.
  float a = texture2D(QxTexture0, QxInternalTexCoord).a * QxAlpha;
  gl_FragColor = vec4(QxColor.rgb * a, a);
}
