// Lays out flexbox trees (the JSON of generate-trees.mjs) with a real browser, as a second referee
// next to yoga: each node becomes a div with React Native's defaults as CSS, the tree's styles on
// top, and a small script reports every box with getBoundingClientRect.
//
//   node browser-referee.mjs TREES.json > LAYOUTS.json      (browser-referee.sh installs chromium)
//
// Writes [{"tree": TREE, "expected": [[left, top, width, height], ...]}, ...], the rows depth
// first and relative to the owner's border box, as oracle.mjs writes yoga's answers. Measured
// leaves have no HTML counterpart and are refused.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

const BASE = 'position:relative;display:flex;flex-direction:column;flex-shrink:0;align-content:flex-start;' +
  'box-sizing:border-box;min-width:0;min-height:0;';

const UNITLESS = new Set(['flex-grow', 'flex-shrink', 'aspect-ratio']);

// Start and end name the left or the right edge by the node's direction and win over it; then
// horizontal or vertical, then all.
function edge(values, side, rtl) {
  if (!values) return undefined;
  if (side === 'left' || side === 'right') {
    const logical = (side === 'left') !== rtl ? 'start' : 'end';
    if (values[logical] !== undefined) return values[logical];
  }
  if (values[side] !== undefined) return values[side];
  const axis = side === 'left' || side === 'right' ? 'horizontal' : 'vertical';
  if (values[axis] !== undefined) return values[axis];
  return values.all;
}

function css(style, rtl, isRoot, tree) {
  const out = [BASE];
  const put = (name, value) => {
    if (value !== undefined) out.push(`${name}:${typeof value === 'number' && !UNITLESS.has(name) ? `${value}px` : value};`);
  };
  put('flex-direction', style.flexDirection);
  put('justify-content', style.justifyContent);
  put('align-items', style.alignItems);
  put('align-self', style.alignSelf);
  put('align-content', style.alignContent);
  put('flex-wrap', style.flexWrap);
  put('overflow', style.overflow);
  put('display', style.display);
  put('position', style.position);
  put('direction', style.direction === 'inherit' ? undefined : style.direction);
  if (style.flex !== undefined) {
    if (style.flex > 0) out.push(`flex-grow:${style.flex};flex-basis:0px;`);
    else if (style.flex < 0) out.push(`flex-shrink:${-style.flex};`);
  }
  put('flex-grow', style.flexGrow);
  put('flex-shrink', style.flexShrink);
  put('flex-basis', style.flexBasis);
  // A root offered a size takes it, as the engine's root does.
  const width = style.width ?? (isRoot && tree.width != null && style.maxWidth === undefined ? tree.width : undefined);
  const height = style.height ?? (isRoot && tree.height != null && style.maxHeight === undefined ? tree.height : undefined);
  put('width', width);
  put('height', height);
  put('min-width', style.minWidth);
  put('max-width', style.maxWidth);
  put('min-height', style.minHeight);
  put('max-height', style.maxHeight);
  put('aspect-ratio', style.aspectRatio);
  for (const side of ['left', 'top', 'right', 'bottom']) {
    put(`margin-${side}`, edge(style.margin, side, rtl));
    put(`padding-${side}`, edge(style.padding, side, rtl));
    const border = edge(style.border, side, rtl);
    if (border !== undefined) out.push(`border-${side}:${border}px solid transparent;`);
    put(side, edge(style.inset, side, rtl));
  }
  return out.join('');
}

function html(node, rtl, isRoot, tree) {
  if (node.measure) throw new Error('measured leaves have no HTML counterpart');
  const style = node.style ?? {};
  const ownRtl = style.direction === 'rtl' ? true : style.direction === 'ltr' ? false : rtl;
  const children = (node.children ?? []).map((child) => html(child, ownRtl, false, tree)).join('');
  return `<div style="${css(style, ownRtl, isRoot, tree)}">${children}</div>`;
}

const trees = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
// Each tree sits in its own absolutely positioned box, so the trees cannot move one another.
const body = trees.map((tree, i) => {
  const rtl = tree.direction === 'rtl';
  return `<div id="t${i}" style="position:absolute;left:0;top:0;direction:${rtl ? 'rtl' : 'ltr'}">` +
    `${html(tree.root, rtl, true, tree)}</div>`;
}).join('\n');
const script = `
const result = [];
for (let i = 0; i < ${trees.length}; ++i) {
  const rows = [];
  const visit = (el, owner) => {
    const r = el.getBoundingClientRect();
    const o = owner ? owner.getBoundingClientRect() : r;
    rows.push([r.left - o.left, r.top - o.top, r.width, r.height]);
    for (const child of el.children) visit(child, el);
  };
  visit(document.getElementById('t' + i).firstElementChild, null);
  result.push(rows);
}
const out = document.createElement('pre');
out.id = 'result';
out.textContent = JSON.stringify(result);
document.body.replaceChildren(out);`;
const page = `<!DOCTYPE html><html><head><style>body{margin:0}</style></head><body>${body}<script>${script}</script></body></html>`;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'flex-referee-'));
const file = path.join(dir, 'trees.html');
fs.writeFileSync(file, page);
const browser = process.env.CHROMIUM ?? 'chromium-headless-shell';
const dom = execFileSync(browser, ['--no-sandbox', '--disable-gpu', '--dump-dom', `file://${file}`],
  { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
fs.rmSync(dir, { recursive: true, force: true });
const match = /<pre id="result">([^<]*)<\/pre>/.exec(dom);
if (!match) throw new Error('the browser reported no layout');
const layouts = JSON.parse(match[1].replace(/&quot;/g, '"'));
const round = (v) => Math.round(v * 1000) / 1000;
process.stdout.write('[\n' + trees.map((tree, i) => JSON.stringify({ tree, expected: layouts[i].map((row) => row.map(round)) })).join(',\n') + '\n]\n');
