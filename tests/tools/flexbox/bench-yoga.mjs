// Times yoga under node on the trees of bench/flexbox/QxFlexboxBench.cpp, so that the library's
// benchmark can be compared with the engine it stands in for. qx_bench_flexbox runs it after its
// own runs (with --table) and prints the ratios; by hand:
//
//   node tests/tools/flexbox/bench-yoga.mjs [--repetitions 5] [--table]
//
// Prints, per engine (yoga 3 with every erratum, as the library is configured; yoga 1.10) and tree
// size, the median CPU time of a full layout and of each relayout of the C++ benchmark, and the
// measure callbacks per pass. With --table, yoga 3 alone, one line per benchmark named as the C++
// one: "NAME/NODES MICROSECONDS MEASURES". Installs the yoga packages on first use, as
// run-oracle.sh does.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!fs.existsSync(path.join(here, 'node_modules', 'yoga-layout')) ||
    !fs.existsSync(path.join(here, 'node_modules', 'yoga-layout-prebuilt'))) {
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: here, stdio: 'inherit' });
}
// The same engines and configurations as the differential test (no rounding; yoga 3 with every
// erratum).
const { Yoga: Yoga3, Yoga1, legacy: config3, config1 } = await import('./yoga-trees.mjs');

const index = process.argv.indexOf('--repetitions');
const repetitions = index >= 0 ? Number(process.argv[index + 1]) : 5;

let measures = 0;

// The same trees as the C++ benchmark: rails of wrapping tiles, each with a measured label; the
// same linear congruential sequence picks the tile widths and label lengths.
function buildTree(Y, config, count, isV1) {
  const make = () => (isV1 ? Y.Node.createWithConfig(config) : Y.Node.create(config));
  const edge = (name) => Y[`EDGE_${name}`];
  let seed = 12345;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed >>> 16;
  };
  const root = make();
  root.setPadding(edge('ALL'), 20);
  const leaves = [];
  let made = 1;
  while (made < count) {
    const rail = make();
    rail.setFlexDirection(Y.FLEX_DIRECTION_ROW);
    rail.setFlexWrap(Y.WRAP_WRAP);
    rail.setMargin(edge('BOTTOM'), 10);
    root.insertChild(rail, root.getChildCount());
    made++;
    for (let i = 0; i < 24 && made + 2 <= count; i++) {
      const tile = make();
      tile.setWidth(120 + (next() % 80));
      tile.setPadding(edge('ALL'), 6);
      tile.setMargin(edge('RIGHT'), 8);
      const label = make();
      const leaf = { natural: 40 + (next() % 300), lineHeight: 18, node: label };
      label.setMeasureFunc((width, widthMode) => {
        measures++;
        const available = widthMode === Y.MEASURE_MODE_UNDEFINED ? leaf.natural : width;
        const lines = leaf.natural <= available ? 1 : Math.ceil(leaf.natural / Math.max(available, 1));
        const w = widthMode === Y.MEASURE_MODE_EXACTLY ? width : Math.min(leaf.natural, available);
        return { width: w, height: lines * leaf.lineHeight };
      });
      leaves.push(leaf);
      tile.insertChild(label, 0);
      rail.insertChild(tile, rail.getChildCount());
      made += 2;
    }
  }
  return { root, leaves };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// Runs fn repeatedly for about a quarter of a second of the process's CPU time (at least 5 times)
// and returns the mean CPU time per run in microseconds; repeated `repetitions` times, the median
// of those means is reported. CPU time, as the C++ benchmark's ratios use, so that a machine busy
// with other work does not count against either.
function time(fn) {
  const cpu = () => {
    const usage = process.cpuUsage();
    return usage.user + usage.system;
  };
  const runs = [];
  for (let r = 0; r < repetitions; r++) {
    let iterations = 0;
    const start = cpu();
    let elapsed = 0;
    while (iterations < 5 || elapsed < 250_000) {
      fn();
      iterations++;
      elapsed = cpu() - start;
    }
    runs.push(elapsed / iterations);
  }
  return median(runs);
}

// The C++ benchmark's relayouts: a change made before each pass, alternating between two states.
const relayouts = {
  BM_IncrementalLayout: ({ leaves }) => {
    const changed = leaves[Math.floor(leaves.length / 2)];
    return () => {
      changed.natural = changed.natural === 100 ? 250 : 100;
      changed.node.markDirty();
    };
  },
  BM_RelayoutRailResized: ({ root }) => {
    let set = true;
    return () => {
      if (set) root.getChild(0).setHeight(300);
      else root.getChild(0).setHeightAuto();
      set = !set;
    };
  },
  BM_RelayoutRootResized: ({ root }) => {
    let narrow = true;
    return () => {
      root.setWidth(narrow ? 1600 : 1920);
      narrow = !narrow;
    };
  },
};

// Median time of a pass after each change, and the measure callbacks per pass.
function timeRelayout(Y, root, change) {
  let passes = 0;
  let total = 0;
  const us = time(() => {
    change();
    measures = 0;
    root.calculateLayout(1920, NaN, Y.DIRECTION_LTR);
    total += measures;
    passes++;
  });
  return { us, measures: total / passes };
}

function bench(name, Y, config, isV1) {
  const table = process.argv.includes('--table');
  for (const count of [100, 1000, 10000]) {
    const tree = buildTree(Y, config, count, isV1);
    const { root, leaves } = tree;
    root.calculateLayout(1920, NaN, Y.DIRECTION_LTR);
    // Marking every leaf dirty dirties every container above it: all of the tree is laid out again.
    const full = time(() => {
      for (const leaf of leaves) leaf.node.markDirty();
      measures = 0;
      root.calculateLayout(1920, NaN, Y.DIRECTION_LTR);
    });
    const results = { BM_FullLayout: { us: full, measures } };
    for (const [relayout, makeChange] of Object.entries(relayouts)) {
      results[relayout] = timeRelayout(Y, root, makeChange(tree));
    }
    for (const [benchmark, result] of Object.entries(results)) {
      if (table) console.log(`${benchmark}/${count} ${result.us.toFixed(2)} ${result.measures.toFixed(1)}`);
      else console.log(`${name} ${count} nodes: ${benchmark} ${result.us.toFixed(1)} us (${result.measures.toFixed(1)} measures)`);
    }
    root.freeRecursive();
  }
}

bench('yoga 3', Yoga3, config3, false);
if (!process.argv.includes('--table')) bench('yoga 1.10', Yoga1, config1, true);
