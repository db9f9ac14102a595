// Lays out flexbox trees (the format of generate-trees.mjs) with yoga, the reference that
// libs/flexbox is checked against, and prints the trees with the expected layout of every node.
//
//   node oracle.mjs trees.json > expected.json
//
// The expected layout is yoga 3's with every erratum on (Errata.All): the classic errata, which
// keep the behaviour of yoga 1.x, and the stretch erratum (StretchFlexBasis), which is what the
// shared configuration's legacy stretch rule became. Yoga 1.10, the generation the application
// behaviour was written for, runs each tree too; its JavaScript binding can neither turn on the
// legacy stretch rule nor set a direction on a single node, so it is compared with yoga 3 with the
// classic errata alone (Errata.Classic), which leaves the stretch rule out.
//
// Verdict per tree:
//   - "agree": 1.10 and yoga 3 (classic errata) lay the tree out alike;
//   - "disagree": they do not;
//   - "v1-abort": 1.10 aborts on the tree (it refuses some offers it considers impossible);
//   - "v3": the tree sets a direction on a node, which 1.10 cannot run.
// Output: [{"tree": TREE, "verdict": ..., "expected": [[left, top, width, height], ...] (nodes in
// depth-first order), "v1": [...] | null}]. Undefined numbers are written as null.

import fs from 'node:fs';
import process from 'node:process';
import { layoutClassic, layoutReference, layoutV1, same, usesNodeDirection } from './yoga-trees.mjs';

const trees = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = trees.map((tree) => {
  const expected = layoutReference(tree);
  if (usesNodeDirection(tree.root)) return { tree, verdict: 'v3', expected, v1: null };
  let v1;
  try {
    v1 = layoutV1(tree);
  } catch {
    return { tree, verdict: 'v1-abort', expected, v1: null };
  }
  const verdict = same(v1, layoutClassic(tree)) ? 'agree' : 'disagree';
  return { tree, verdict, expected, v1 };
});
process.stdout.write(JSON.stringify(results));
