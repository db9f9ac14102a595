// Shrinks trees on which libs/flexbox and yoga 3 (the reference, see yoga-trees.mjs) lay out
// differently to small trees that still differ: whole subtrees, style properties, single edges
// and measure functions are dropped one at a time while the difference remains. Made for reading
// a difference, not for tests.
//
//   node reduce-trees.mjs LAYOUT_TOOL ORACLE_OUTPUT [--limit N] > reduced.json
//
// LAYOUT_TOOL is the qx_flexbox_layout binary of a build; ORACLE_OUTPUT is what run-oracle.sh
// wrote. Prints [{index, verdict, tree, reference, library, classic, v1}] for every tree that
// differs (the first N of them), reduced; v1 is null where 1.10 refuses the reduced tree.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { layoutClassic, layoutReference, layoutV1, same, usesNodeDirection } from './yoga-trees.mjs';

const [tool, oraclePath] = process.argv.slice(2);
const limitIndex = process.argv.indexOf('--limit');
const limit = limitIndex >= 0 ? Number(process.argv[limitIndex + 1]) : Infinity;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'reduce-trees-'));

function layoutWithLibrary(trees) {
  const file = path.join(scratch, 'trees.json');
  fs.writeFileSync(file, JSON.stringify(trees));
  return JSON.parse(execFileSync(tool, [file], { maxBuffer: 1 << 28 }).toString());
}

const differs = (tree, library) => Array.isArray(library) && !same(library, layoutReference(tree));

// Every tree one step smaller than the given one, biggest cuts first.
function* smallerTrees(tree) {
  const copy = () => structuredClone(tree);
  const nodes = [];
  (function walk(node) {
    nodes.push(node);
    (node.children || []).forEach(walk);
  })(tree.root);
  const at = (t, n) => {
    // The same node in a copy, found by its depth-first position.
    let count = 0;
    let found = null;
    (function walk(node) {
      if (count++ === n) found = node;
      (node.children || []).forEach(walk);
    })(t.root);
    return found;
  };
  for (let n = 1; n < nodes.length; n++) {
    // Drops the subtree at depth-first position n.
    const t = copy();
    let count = 0;
    (function walk(node) {
      if (!node.children) return;
      node.children = node.children.filter((child) => {
        count++;
        if (count === n) return false;
        walk(child);
        return true;
      });
      if (node.children.length === 0) delete node.children;
    })(t.root);
    yield t;
  }
  for (let n = 0; n < nodes.length; n++) {
    const node = nodes[n];
    if (node.measure) {
      const t = copy();
      delete at(t, n).measure;
      yield t;
    }
    for (const [key, value] of Object.entries(node.style || {})) {
      const t = copy();
      delete at(t, n).style[key];
      yield t;
      if (value && typeof value === 'object') {
        for (const edge of Object.keys(value)) {
          if (Object.keys(value).length === 1) break;
          const u = copy();
          delete at(u, n).style[key][edge];
          yield u;
        }
      }
    }
  }
  if (tree.direction === 'rtl') yield { ...copy(), direction: 'ltr' };
  if (tree.width !== null) yield { ...copy(), width: null };
  if (tree.height !== null) yield { ...copy(), height: null };
}

function reduce(tree) {
  for (;;) {
    const candidates = [...smallerTrees(tree)];
    let next = null;
    for (let i = 0; i < candidates.length && !next; i += 64) {
      const chunk = candidates.slice(i, i + 64);
      const layouts = layoutWithLibrary(chunk);
      const k = chunk.findIndex((t, j) => differs(t, layouts[j]));
      if (k >= 0) next = chunk[k];
    }
    if (!next) return tree;
    tree = next;
  }
}

const records = JSON.parse(fs.readFileSync(oraclePath, 'utf8'));
const initial = layoutWithLibrary(records.map((r) => r.tree));
const out = [];
for (let index = 0; index < records.length && out.length < limit; index++) {
  const { tree, verdict } = records[index];
  if (!differs(tree, initial[index])) continue;
  const small = reduce(tree);
  let v1 = null;
  if (!usesNodeDirection(small.root)) {
    try {
      v1 = layoutV1(small);
    } catch {
      v1 = null;
    }
  }
  out.push({
    index, verdict, tree: small, reference: layoutReference(small),
    library: layoutWithLibrary([small])[0], classic: layoutClassic(small), v1,
  });
  process.stderr.write(`tree ${index} (${verdict}) reduced\n`);
}
fs.rmSync(scratch, { recursive: true, force: true });
process.stdout.write(JSON.stringify(out));
