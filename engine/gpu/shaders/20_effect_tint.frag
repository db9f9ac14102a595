#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform vec3 TintBlack;
uniform vec3 TintWhite;
uniform float TintAmount;
uniform vec4 QxColor;
varying vec2 QxInternalTexCoord;

void main() {
  vec4 base = texture2D(QxTexture0, QxInternalTexCoord) * QxColor;
  float amount = TintAmount / 100.0;
  float level = dot(base.rgb, vec3(0.299, 0.587, 0.114));
  // The texel is premultiplied, so the tint colour is too.
  vec3 tint = ((TintWhite - TintBlack) * level + TintBlack) * base.a;
  base.rgb = mix(base.rgb, tint, amount);
  gl_FragColor = base;
}
