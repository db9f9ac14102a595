// Runs the JSON trees of generate-trees.mjs through yoga under node: the two generations the
// flexbox library is checked against, and their configurations. Used by oracle.mjs and
// reduce-trees.mjs.

import { createRequire } from 'node:module';
import Yoga from 'yoga-layout';
export { Yoga };

const require = createRequire(import.meta.url);
export const Yoga1 = require('yoga-layout-prebuilt');

function constants(Y) {
  return {
    flexDirection: { column: Y.FLEX_DIRECTION_COLUMN, 'column-reverse': Y.FLEX_DIRECTION_COLUMN_REVERSE, row: Y.FLEX_DIRECTION_ROW, 'row-reverse': Y.FLEX_DIRECTION_ROW_REVERSE },
    justifyContent: { 'flex-start': Y.JUSTIFY_FLEX_START, center: Y.JUSTIFY_CENTER, 'flex-end': Y.JUSTIFY_FLEX_END, 'space-between': Y.JUSTIFY_SPACE_BETWEEN, 'space-around': Y.JUSTIFY_SPACE_AROUND, 'space-evenly': Y.JUSTIFY_SPACE_EVENLY },
    align: { auto: Y.ALIGN_AUTO, 'flex-start': Y.ALIGN_FLEX_START, center: Y.ALIGN_CENTER, 'flex-end': Y.ALIGN_FLEX_END, stretch: Y.ALIGN_STRETCH, baseline: Y.ALIGN_BASELINE, 'space-between': Y.ALIGN_SPACE_BETWEEN, 'space-around': Y.ALIGN_SPACE_AROUND },
    flexWrap: { nowrap: Y.WRAP_NO_WRAP, wrap: Y.WRAP_WRAP, 'wrap-reverse': Y.WRAP_WRAP_REVERSE },
    overflow: { visible: Y.OVERFLOW_VISIBLE, hidden: Y.OVERFLOW_HIDDEN, scroll: Y.OVERFLOW_SCROLL },
    display: { flex: Y.DISPLAY_FLEX, none: Y.DISPLAY_NONE },
    position: { relative: Y.POSITION_TYPE_RELATIVE, absolute: Y.POSITION_TYPE_ABSOLUTE },
    direction: { inherit: Y.DIRECTION_INHERIT, ltr: Y.DIRECTION_LTR, rtl: Y.DIRECTION_RTL },
    edge: { left: Y.EDGE_LEFT, top: Y.EDGE_TOP, right: Y.EDGE_RIGHT, bottom: Y.EDGE_BOTTOM, start: Y.EDGE_START, end: Y.EDGE_END, horizontal: Y.EDGE_HORIZONTAL, vertical: Y.EDGE_VERTICAL, all: Y.EDGE_ALL },
    mode: { [Y.MEASURE_MODE_UNDEFINED]: 'undefined', [Y.MEASURE_MODE_EXACTLY]: 'exactly', [Y.MEASURE_MODE_AT_MOST]: 'at-most' },
  };
}

// The measured leaves of the generated trees; the C++ side implements the same two functions.
export function measureLeaf(spec, width, widthMode, height, heightMode) {
  if (spec[0] === 'fixed') return { width: spec[1], height: spec[2] };
  const natural = spec[1];
  const lineHeight = spec[2];
  const available = widthMode === 'undefined' ? Infinity : width;
  const lines = natural <= available ? 1 : Math.ceil(natural / Math.max(available, 1));
  let w = widthMode === 'exactly' ? width : Math.min(natural, available);
  let h = lines * lineHeight;
  if (heightMode === 'exactly') h = height;
  else if (heightMode === 'at-most') h = Math.min(h, height);
  return { width: w, height: h };
}

export function usesNodeDirection(node) {
  return (node.style && node.style.direction !== undefined) || (node.children || []).some(usesNodeDirection);
}

function setLength(node, value, points, percent, auto) {
  if (value === 'auto') node[auto]();
  else if (typeof value === 'string' && value.endsWith('%')) node[percent](parseFloat(value));
  else node[points](value);
}

function setEdges(node, edges, C, points, percent, auto) {
  for (const [edge, value] of Object.entries(edges || {})) {
    const e = C.edge[edge];
    if (value === 'auto') node[auto](e);
    else if (typeof value === 'string' && value.endsWith('%')) node[percent](e, parseFloat(value));
    else node[points](e, value);
  }
}

function build(Y, C, config, spec, isV1) {
  const node = isV1 ? Y.Node.createWithConfig(config) : Y.Node.create(config);
  const s = spec.style || {};
  if (s.flexDirection !== undefined) node.setFlexDirection(C.flexDirection[s.flexDirection]);
  if (s.justifyContent !== undefined) node.setJustifyContent(C.justifyContent[s.justifyContent]);
  if (s.alignItems !== undefined) node.setAlignItems(C.align[s.alignItems]);
  if (s.alignSelf !== undefined) node.setAlignSelf(C.align[s.alignSelf]);
  if (s.alignContent !== undefined) node.setAlignContent(C.align[s.alignContent]);
  if (s.flexWrap !== undefined) node.setFlexWrap(C.flexWrap[s.flexWrap]);
  if (s.overflow !== undefined) node.setOverflow(C.overflow[s.overflow]);
  if (s.display !== undefined) node.setDisplay(C.display[s.display]);
  if (!isV1) node.setPositionType(C.position.relative);
  if (s.position !== undefined) node.setPositionType(C.position[s.position]);
  if (s.direction !== undefined) node.setDirection(C.direction[s.direction]);
  if (s.flex !== undefined) node.setFlex(s.flex);
  if (s.flexGrow !== undefined) node.setFlexGrow(s.flexGrow);
  if (s.flexShrink !== undefined) node.setFlexShrink(s.flexShrink);
  if (s.flexBasis !== undefined) {
    if (s.flexBasis === 'auto' && isV1) {
      // The 1.10 binding has no auto setter; auto is its default basis.
    } else {
      setLength(node, s.flexBasis, 'setFlexBasis', 'setFlexBasisPercent', 'setFlexBasisAuto');
    }
  }
  if (s.width !== undefined) setLength(node, s.width, 'setWidth', 'setWidthPercent', 'setWidthAuto');
  if (s.height !== undefined) setLength(node, s.height, 'setHeight', 'setHeightPercent', 'setHeightAuto');
  if (s.minWidth !== undefined) setLength(node, s.minWidth, 'setMinWidth', 'setMinWidthPercent');
  if (s.maxWidth !== undefined) setLength(node, s.maxWidth, 'setMaxWidth', 'setMaxWidthPercent');
  if (s.minHeight !== undefined) setLength(node, s.minHeight, 'setMinHeight', 'setMinHeightPercent');
  if (s.maxHeight !== undefined) setLength(node, s.maxHeight, 'setMaxHeight', 'setMaxHeightPercent');
  if (s.aspectRatio !== undefined) node.setAspectRatio(s.aspectRatio);
  setEdges(node, s.margin, C, 'setMargin', 'setMarginPercent', 'setMarginAuto');
  setEdges(node, s.padding, C, 'setPadding', 'setPaddingPercent');
  setEdges(node, s.border, C, 'setBorder');
  setEdges(node, s.inset, C, 'setPosition', 'setPositionPercent');
  if (spec.measure) {
    const leaf = spec.measure;
    node.setMeasureFunc((width, widthMode, height, heightMode) =>
      measureLeaf(leaf, width, C.mode[widthMode], height, C.mode[heightMode]));
  }
  (spec.children || []).forEach((child, index) => node.insertChild(build(Y, C, config, child, isV1), index));
  return node;
}

function collect(node, out) {
  const number = (v) => (Number.isFinite(v) ? v : null);
  out.push([node.getComputedLeft(), node.getComputedTop(), node.getComputedWidth(), node.getComputedHeight()].map(number));
  for (let i = 0; i < node.getChildCount(); i++) collect(node.getChild(i), out);
  return out;
}

export function run(Y, C, config, tree, isV1) {
  const root = build(Y, C, config, tree.root, isV1);
  const size = (v) => (v === null ? NaN : v);
  root.calculateLayout(size(tree.width), size(tree.height), C.direction[tree.direction]);
  const layout = collect(root, []);
  root.freeRecursive();
  return layout;
}

export function same(a, b) {
  return a.every((row, i) => row.every((v, j) => {
    const w = b[i][j];
    if (v === null || w === null) return v === w;
    return Math.abs(v - w) < 0.01;
  }));
}

export const C1 = constants(Yoga1);
export const C3 = constants(Yoga);
export const config1 = Yoga1.Config.create();
config1.setPointScaleFactor(0);
function config3(errata) {
  const config = Yoga.Config.create();
  config.setPointScaleFactor(0);
  config.setErrata(errata);
  return config;
}
export const legacy = config3(Yoga.ERRATA_ALL);
export const classic = config3(Yoga.ERRATA_CLASSIC);

// Layouts of a tree, rows of [left, top, width, height] in depth-first order (null for undefined):
// yoga 3 with every erratum (the reference), yoga 3 with the classic errata alone, yoga 1.10
// (throws when 1.10 refuses the tree).
export const layoutReference = (tree) => run(Yoga, C3, legacy, tree, false);
export const layoutClassic = (tree) => run(Yoga, C3, classic, tree, false);
export const layoutV1 = (tree) => run(Yoga1, C1, config1, tree, true);
