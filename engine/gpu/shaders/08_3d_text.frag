#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D QxTexture0;
uniform float QxAlpha;
uniform vec4 QxColor;
varying vec4 QxVertexColorVarying;
varying vec4 QxChannel;
varying vec2 QxInternalTexCoord;

void main() {
  float alpha = dot(texture2D(QxTexture0, QxInternalTexCoord) * QxChannel, vec4(1.0)) * QxAlpha;
  gl_FragColor = QxVertexColorVarying * QxColor * alpha;
}
