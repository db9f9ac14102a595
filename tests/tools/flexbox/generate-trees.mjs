// Writes random flexbox trees as JSON, for the differential test of libs/flexbox against yoga.
//
//   node generate-trees.mjs --seed 1 --count 500 [--max-nodes 200] > trees.json
//
// The same seed always gives the same trees. Tree format (see also oracle.mjs):
//   {"width": n|null, "height": n|null, "direction": "ltr"|"rtl", "root": NODE}
//   NODE = {"style": {...}, "measure": ["text", naturalWidth, lineHeight] | ["fixed", w, h], "children": [NODE...]}
// Style keys are React Native's layout prop names with their text values; edge props are objects
// keyed by edge: "margin", "padding", "border", "inset" ({"left": 5, "all": "10%"}).
// The hand-picked trees (hand-picked-trees.json) have the same format, with a "name" and, where
// the library deliberately lays the tree out differently from yoga 3, a "difference" saying why.

import process from 'node:process';

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index >= 0 ? Number(process.argv[index + 1]) : fallback;
}

const seed = option('seed', 1);
const count = option('count', 100);
const maxNodes = option('max-nodes', 200);

// mulberry32: small, fast and the same on every machine.
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const chance = (p) => random() < p;
const pick = (list) => list[Math.floor(random() * list.length)];
const integer = (low, high) => low + Math.floor(random() * (high - low + 1));
// Halves keep sums exact in single precision, so the comparison tests layout, not rounding.
const length = (low, high) => integer(low * 2, high * 2) / 2;

const EDGES = ['left', 'top', 'right', 'bottom', 'start', 'end', 'horizontal', 'vertical', 'all'];
const ALIGNS = ['flex-start', 'flex-end', 'center', 'stretch', 'baseline'];

function sizeValue(low, high, allowAuto) {
  const r = random();
  if (allowAuto && r < 0.1) return 'auto';
  if (r < 0.3) return `${integer(5, 100)}%`;
  return length(low, high);
}

function edges(make, p) {
  const result = {};
  for (const edge of EDGES) {
    if (chance(p)) result[edge] = make();
  }
  return Object.keys(result).length ? result : undefined;
}

function randomStyle(isRoot, depth, profile) {
  const s = {};
  const p = profile.density;
  if (chance(profile.row)) s.flexDirection = pick(['row', 'row-reverse', 'column', 'column-reverse']);
  if (chance(p)) s.justifyContent = pick(['flex-start', 'flex-end', 'center', 'space-between', 'space-around', 'space-evenly']);
  if (chance(p)) s.alignItems = pick(ALIGNS);
  if (chance(p)) s.alignSelf = pick(['auto', ...ALIGNS]);
  if (chance(profile.wrap)) s.flexWrap = pick(['wrap', 'nowrap', 'wrap-reverse']);
  if (chance(p)) s.alignContent = pick(['flex-start', 'flex-end', 'center', 'stretch', 'space-between', 'space-around']);
  if (chance(profile.direction) && !isRoot) s.direction = pick(['inherit', 'ltr', 'rtl']);
  if (!isRoot && chance(profile.absolute)) s.position = 'absolute';
  if (!isRoot && chance(0.03)) s.display = 'none';
  if (chance(p / 2)) s.overflow = pick(['visible', 'hidden', 'scroll']);
  if (chance(p)) s.flex = pick([0, 1, 1, 2, 3, -1, 0.5]);
  if (chance(p)) s.flexGrow = pick([0, 1, 1, 2, 0.5]);
  if (chance(p)) s.flexShrink = pick([0, 1, 1, 2, 0.5]);
  if (chance(p / 2)) s.flexBasis = sizeValue(0, 150, true);
  if (chance(profile.size)) s.width = sizeValue(0, 300, true);
  if (chance(profile.size)) s.height = sizeValue(0, 300, true);
  if (chance(p / 2)) s.minWidth = sizeValue(0, 150, false);
  if (chance(p / 2)) s.maxWidth = sizeValue(20, 300, false);
  if (chance(p / 2)) s.minHeight = sizeValue(0, 150, false);
  if (chance(p / 2)) s.maxHeight = sizeValue(20, 300, false);
  if (chance(p / 3)) s.aspectRatio = pick([0.5, 1, 1.5, 2, 0.75]);
  const margin = edges(() => (chance(0.1) ? 'auto' : chance(0.15) ? `${integer(1, 20)}%` : length(-10, 30)), p / 3);
  if (margin) s.margin = margin;
  const padding = edges(() => (chance(0.15) ? `${integer(1, 20)}%` : length(0, 20)), p / 3);
  if (padding) s.padding = padding;
  const border = edges(() => length(0, 10), p / 4);
  if (border) s.border = border;
  if (!isRoot) {
    const inset = edges(() => (chance(0.2) ? `${integer(1, 50)}%` : length(-20, 60)), s.position ? 0.25 : p / 4);
    if (inset) s.inset = inset;
  }
  return s;
}

function randomLeafMeasure() {
  if (chance(0.8)) return ['text', length(5, 200), pick([10, 12, 16, 20])];
  return ['fixed', length(0, 120), length(0, 80)];
}

function randomTree() {
  // Sizes spread evenly over orders of magnitude, 1 to maxNodes.
  const target = Math.max(1, Math.round(Math.exp(random() * Math.log(maxNodes))));
  const profile = {
    density: pick([0.05, 0.15, 0.3]),
    row: pick([0.3, 0.6]),
    wrap: pick([0, 0.2, 0.5]),
    absolute: pick([0, 0.05, 0.15]),
    size: pick([0.2, 0.4]),
    direction: option('node-direction', 0),
    measured: pick([0.2, 0.6]),
  };
  let made = 1;
  const root = { style: randomStyle(true, 0, profile) };
  const open = [root];
  while (made < target && open.length) {
    const parent = open[integer(0, open.length - 1)];
    parent.children = parent.children || [];
    const child = { style: randomStyle(false, 0, profile) };
    parent.children.push(child);
    open.push(child);
    made++;
    if (parent.children.length > 8 && chance(0.5)) open.splice(open.indexOf(parent), 1);
  }
  const addMeasures = (node) => {
    if (node.children) node.children.forEach(addMeasures);
    else if (chance(profile.measured)) node.measure = randomLeafMeasure();
  };
  addMeasures(root);
  return {
    width: chance(0.1) ? null : length(50, 1000),
    height: chance(0.2) ? null : length(50, 1000),
    direction: chance(0.2) ? 'rtl' : 'ltr',
    root,
  };
}

const trees = [];
for (let i = 0; i < count; i++) trees.push(randomTree());
process.stdout.write(JSON.stringify(trees));
