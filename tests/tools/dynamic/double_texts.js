// Doubles and JavaScript's own text for them, for the value library's double-to-text test.
//
//   node double_texts.js OUT COUNT SEED
//
// Writes COUNT lines "BITS TEXT": the double's IEEE bits as 16 hexadecimal digits and String(x).
// The doubles come from a seeded generator, so a run can be repeated: a third are arbitrary bit
// patterns (mostly tiny or huge magnitudes), a third lie where the text is decimal (1e-7 to 1e22),
// and a third have few significant digits (integers and decimal fractions), where the shortest
// digits are easy to get wrong.
'use strict';

const fs = require('fs');

const [out, countText, seedText] = process.argv.slice(2);
if (!out || !countText || !seedText) {
  console.error('usage: node double_texts.js OUT COUNT SEED');
  process.exit(2);
}

const mask64 = (1n << 64n) - 1n;
let state = (BigInt(seedText) * 0x9e3779b97f4a7c15n + 1n) & mask64;
// xorshift64*
function next64() {
  state ^= state >> 12n;
  state ^= (state << 25n) & mask64;
  state ^= state >> 27n;
  return (state * 0x2545f4914f6cdd1dn) & mask64;
}
function unit() {
  return Number(next64() >> 11n) / 2 ** 53;
}

const view = new DataView(new ArrayBuffer(8));
function fromBits(bits) {
  view.setBigUint64(0, bits);
  return view.getFloat64(0);
}
function bitsOf(x) {
  view.setFloat64(0, x);
  return view.getBigUint64(0).toString(16).padStart(16, '0');
}

const lines = [];
const count = Number(countText);
for (let i = 0; i < count; ++i) {
  let x;
  switch (i % 3) {
    case 0:
      x = fromBits(next64());
      break;
    case 1:
      x = (unit() * 9 + 1) * 10 ** (Math.floor(unit() * 30) - 8);
      break;
    default: {
      const digits = 1 + Math.floor(unit() * 15);
      const integer = Math.floor(unit() * 10 ** digits);
      x = integer / 10 ** Math.floor(unit() * (digits + 3));
      break;
    }
  }
  if (unit() < 0.5) x = -x;
  lines.push(bitsOf(x) + ' ' + String(x));
}
fs.writeFileSync(out, lines.join('\n') + '\n');
