#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform sampler2D QxTexture1;
uniform sampler2D QxTexture2;
uniform float QxAlpha;
uniform vec4 QxColor;
varying vec2 QxInternalTexCoord;

void main() {
  vec2 uv = QxInternalTexCoord;
  // Letterbox bars of a scaled video are sampled outside the planes; they must be black, not
  // the clamped edge colour.
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) {
    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  float y = texture2D(QxTexture0, uv).r - 0.0625;
  float cb = texture2D(QxTexture1, uv).r - 0.5;
  float cr = texture2D(QxTexture2, uv).r - 0.5;
  vec4 rgb = vec4(1.1644 * y + 1.7927 * cr,
                  1.1644 * y - 0.2133 * cb - 0.5329 * cr,
                  1.1644 * y + 2.1124 * cb,
                  1.0);
  gl_FragColor = rgb * QxColor * QxAlpha;
}
