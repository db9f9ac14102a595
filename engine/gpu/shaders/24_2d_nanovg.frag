#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

#define QX_UNIFORMARRAY_SIZE 6
uniform vec4 QxFrag[QX_UNIFORMARRAY_SIZE];
varying vec2 QxInternalTexCoord;
varying vec2 vertex_paint;

#define strokeMult QxFrag[0].w
#define strokeThr QxFrag[1].w
#define innerCol QxFrag[3]
#define outerCol QxFrag[4]
#define extent QxFrag[5].xy
#define radius QxFrag[5].z
#define feather QxFrag[5].w

float QxRoundedBoxDistance(vec2 p, vec2 e, float r) {
  vec2 q = abs(p) - (e - vec2(r));
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

// Strokes carry their across-the-line position in u (0..1) and their fringe in v, so their edges
// fade out; fills send (0.5, 1) and keep full coverage.
float QxStrokeMask() {
  return min(1.0, (1.0 - abs(QxInternalTexCoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, QxInternalTexCoord.y);
}

void main() {
  float strokeAlpha = QxStrokeMask();
  if (strokeAlpha < strokeThr) discard;
  int paintType = int(QxFrag[2].w);
  if (paintType == 4) {
    gl_FragColor = innerCol * strokeAlpha;
  } else if (paintType == 5) {
    float d = clamp(vertex_paint.x / extent.x, 0.0, 1.0);
    gl_FragColor = mix(innerCol, outerCol, d) * strokeAlpha;
  } else if (paintType == 0) {
    float d = clamp((QxRoundedBoxDistance(vertex_paint, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
    gl_FragColor = mix(innerCol, outerCol, d) * strokeAlpha;
  } else {
    // Stencil fills only mark coverage.
    gl_FragColor = vec4(1.0);
  }
}
