#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform float QxTextAtlasSize;
uniform sampler2D QxTexture0;
uniform float QxAlpha;
uniform vec4 QxColor;
varying vec2 GlyphTexelCoordinate;
varying vec2 GlyphScreenCoordinate;
varying vec2 FragCoordinate;
varying vec4 QxVertexColorVarying;
varying vec4 QxChannel;

void main() {
  // The coordinate is rebuilt from the window position so that each pixel of the glyph samples
  // one atlas texel, whatever the interpolation of the quad.
  vec2 offset = FragCoordinate - GlyphScreenCoordinate;
  vec2 uv = vec2((GlyphTexelCoordinate.x + offset.x - 0.4) / QxTextAtlasSize,
                 (GlyphTexelCoordinate.y - offset.y - 0.45) / QxTextAtlasSize);
  float alpha = dot(texture2D(QxTexture0, uv) * QxChannel, vec4(1.0)) * QxAlpha;
  gl_FragColor = QxVertexColorVarying * QxColor * alpha;
}
