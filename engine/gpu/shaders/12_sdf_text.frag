#extension GL_OES_standard_derivatives : enable
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform float QxAlpha;
uniform vec4 QxColor;
uniform float QxSuperSampleCutoff;
varying vec2 QxInternalTexCoord;
varying vec4 QxVertexColorVarying;
varying vec4 QxChannel;

float QxDistance(vec2 uv) {
  return dot(texture2D(QxTexture0, uv) * QxChannel, vec4(1.0));
}

void main() {
  vec2 uv = QxInternalTexCoord;
  // Half-pixel steps come from the coordinate, not from the sampled distance: derivatives of a
  // texture sample show blocky artefacts on some drivers.
  vec2 dx = dFdx(uv) * 0.5;
  vec2 dy = dFdy(uv) * 0.5;
  float d = QxDistance(uv);
  vec2 gradient = vec2(QxDistance(uv + dx) - QxDistance(uv - dx), QxDistance(uv + dy) - QxDistance(uv - dy));
  // A flat stretch of the field (the inside of a large glyph) has no gradient; smoothstep over an
  // empty edge range is undefined, so the range never closes.
  float s = max(0.7 * length(gradient), 0.001);
  float low = 0.5 - s;
  float alpha = smoothstep(low, 0.5 + s, d);
  if (max(abs(dx.x), abs(dy.y)) > QxSuperSampleCutoff) {
    vec2 corner = vec2(0.4 * dx.x, 0.4 * dy.y);
    vec2 flipped = vec2(corner.x, -corner.y);
    float sum = clamp((QxDistance(uv + corner) - low) / (2.0 * s), 0.0, 1.0) +
                clamp((QxDistance(uv - corner) - low) / (2.0 * s), 0.0, 1.0) +
                clamp((QxDistance(uv + flipped) - low) / (2.0 * s), 0.0, 1.0) +
                clamp((QxDistance(uv - flipped) - low) / (2.0 * s), 0.0, 1.0);
    alpha = (sum * 0.5 + alpha) * 0.33333;
  }
  gl_FragColor = QxVertexColorVarying * QxColor * (alpha * QxAlpha);
}
