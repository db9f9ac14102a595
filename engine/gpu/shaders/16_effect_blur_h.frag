#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform float Blurriness;
uniform float widthstep;
varying vec2 QxInternalTexCoord;

// Weights of the centre and of the taps 1 to 6 steps away, in constructor order (weight k at
// [k / 3][k % 3]). A matrix and not an array: some platforms' compilers refuse array initialisers.
const mat3 QxBlurWeights0 = mat3(1.000, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights1 = mat3(0.787, 0.107, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights2 = mat3(0.403, 0.244, 0.054, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights3 = mat3(0.271, 0.217, 0.111, 0.037, 0.0, 0.0, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights4 = mat3(0.204, 0.180, 0.124, 0.066, 0.028, 0.0, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights5 = mat3(0.164, 0.151, 0.119, 0.080, 0.046, 0.022, 0.0, 0.0, 0.0);
const mat3 QxBlurWeights6 = mat3(0.137, 0.130, 0.110, 0.083, 0.056, 0.034, 0.019, 0.0, 0.0);

mat3 QxBlurWeights(float blurriness) {
  if (blurriness < 0.5) return QxBlurWeights0;
  if (blurriness < 1.5) return QxBlurWeights1;
  if (blurriness < 2.5) return QxBlurWeights2;
  if (blurriness < 3.5) return QxBlurWeights3;
  if (blurriness < 4.5) return QxBlurWeights4;
  if (blurriness < 5.5) return QxBlurWeights5;
  return QxBlurWeights6;
}

vec4 QxTaps(vec2 uv, vec2 offset) {
  return texture2D(QxTexture0, uv - offset) + texture2D(QxTexture0, uv + offset);
}

void main() {
  vec2 uv = QxInternalTexCoord;
  vec2 step = vec2((Blurriness / 8.0) * widthstep, 0.0);
  mat3 w = QxBlurWeights(Blurriness);
  gl_FragColor = w[0][0] * texture2D(QxTexture0, uv) +
                 w[0][1] * QxTaps(uv, step) +
                 w[0][2] * QxTaps(uv, 2.0 * step) +
                 w[1][0] * QxTaps(uv, 3.0 * step) +
                 w[1][1] * QxTaps(uv, 4.0 * step) +
                 w[1][2] * QxTaps(uv, 5.0 * step) +
                 w[2][0] * QxTaps(uv, 6.0 * step);
}
