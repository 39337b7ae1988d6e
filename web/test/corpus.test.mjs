// The WebAssembly build against the native library on the differential
// corpus (tools/make_corpus): every input under several option sets, through
// the binding the page uses and through test/reference.cc, compared in the
// MIDI bytes, the printed lines, the log, the two flags and the --json line
// of facts.
//
// Usage: node test/corpus.test.mjs <tonvert.js> <web_reference> <corpus folder>
import { execFile } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const [moduleJs, reference, corpus] = process.argv.slice(2).map((arg) => resolve(arg));
if (process.argv.length !== 5) throw new Error("usage: corpus.test.mjs <tonvert.js> <web_reference> <corpus folder>");
const createTonvert = createRequire(import.meta.url)(moduleJs);
// The wasm file is handed over: the loader would fetch() a path under node 18 and later.
const tonvert = await createTonvert({ wasmBinary: readFileSync(moduleJs.replace(/\.js$/, ".wasm")) });

const optionSets = [
  [],
  ["-i"],
  ["-d"],
  ["--loop-markers"],
  ["-d", "--loops", "2", "--loop-markers"],
  ["-i", "--loops", "4"],
];

function optionsOf(args) {
  const loops = args.indexOf("--loops");
  return {
    ignoreJumps: args.includes("-i"),
    extraControllers: args.includes("-d"),
    loops: loops < 0 ? 1 : Number(args[loops + 1]),
    loopMarkers: args.includes("--loop-markers"),
  };
}

// The records web_reference writes: a header line, then four byte strings.
function* records(buffer) {
  let at = 0;
  while (at < buffer.length) {
    const end = buffer.indexOf(10, at);
    const [converted, complete, ...sizes] = buffer.subarray(at, end).toString().split(" ").map(Number);
    at = end + 1;
    const parts = sizes.map((size) => buffer.subarray(at, (at += size)));
    yield { converted: converted === 1, complete: complete === 1, midi: parts[0], output: parts[1], log: parts[2], facts: parts[3] };
  }
}

function firstDifference(a, b) {
  if (Buffer.from(a.buffer, a.byteOffset, a.length).equals(b)) return null;
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return `byte ${i}`;
  return a.length === b.length ? null : `sizes ${a.length} and ${b.length}`;
}

const inputs = readdirSync(corpus).sort();
if (inputs.length === 0) throw new Error(`no inputs in ${corpus}`);
const chunk = 400; // inputs per run of web_reference, to bound its output held at once
const units = optionSets.flatMap((args) =>
  Array.from({ length: Math.ceil(inputs.length / chunk) }, (_, i) => ({ args, names: inputs.slice(i * chunk, (i + 1) * chunk) })));
const nativeRun = ({ args, names }) =>
  new Promise((resolve, reject) =>
    execFile(reference, [...args, ...names.map((name) => join(corpus, name))], { encoding: "buffer", maxBuffer: 2 ** 32 },
      (error, stdout) => (error ? reject(error) : resolve(stdout))));
const differences = [];
const setTimes = new Map(); // option set: milliseconds spent here, not waiting for the native runs
let runs = 0;
let converted = 0;
const started = Date.now();
// The native runs of the next units go on while this one converts here.
const ahead = 4;
const pending = units.slice(0, ahead).map(nativeRun);
for (let u = 0; u < units.length; ++u) {
  const { args, names } = units[u];
  const native = await pending.shift();
  const unitStarted = Date.now();
  if (u + ahead < units.length) pending.push(nativeRun(units[u + ahead]));
  const options = optionsOf(args);
  let i = 0;
  for (const expected of records(native)) {
    const name = names[i++];
    const got = tonvert.convert(new Uint8Array(readFileSync(join(corpus, name))), name, options);
    ++runs;
    const where = `${name} [${args.join(" ") || "no options"}]`;
    if (got.error) {
      differences.push(`${where}: ${got.error}`);
      continue;
    }
    for (const flag of ["converted", "complete"]) {
      if (got[flag] !== expected[flag]) differences.push(`${where}: ${flag} ${got[flag]}, native ${expected[flag]}`);
    }
    for (const part of ["midi", "output", "log", "facts"]) {
      const at = firstDifference(got[part], expected[part]);
      if (at) differences.push(`${where}: ${part} differs at ${at}`);
    }
    const facts = JSON.parse(new TextDecoder().decode(got.facts));
    if (got.converted) {
      ++converted;
      if (facts.midi_bytes !== got.midi.length) differences.push(`${where}: midi_bytes ${facts.midi_bytes}, MIDI of ${got.midi.length}`);
    }
  }
  if (i !== names.length) differences.push(`web_reference answered ${i} of ${names.length} inputs`);
  const set = args.join(" ") || "no options";
  setTimes.set(set, (setTimes.get(set) ?? 0) + Date.now() - unitStarted);
}
// Out of memory: with all but 256 KiB of the module's 4 GB taken, a file
// whose conversion needs more ends as the program's does, with "  Not enough
// memory"; with the memory given back, it converts as the native library does.
{
  const name = "bound-events-0000.rseq";
  const bytes = new Uint8Array(readFileSync(join(corpus, name)));
  const options = optionsOf([]);
  const held = [];
  for (let size = 1 << 30; size >= 1 << 16;) {
    const block = tonvert._malloc(size);
    if (block) held.push([block, size]);
    else size >>= 1;
  }
  for (let freed = 0; freed < 256 << 10;) {
    const [block, size] = held.pop();
    tonvert._free(block);
    freed += size;
  }
  const starved = tonvert.convert(bytes, name, options);
  for (const [block] of held) tonvert._free(block);
  const output = new TextDecoder().decode(starved.output ?? new Uint8Array());
  if (starved.converted !== false || !output.endsWith("  Not enough memory\n") || !new TextDecoder().decode(starved.log).endsWith("  Not enough memory\n")) {
    differences.push(`${name} in a full memory: converted ${starved.converted}, error ${starved.error}, output ending ${JSON.stringify(output.slice(-40))}`);
  }
  const [expected] = records(await nativeRun({ args: [], names: [name] }));
  const again = tonvert.convert(bytes, name, options);
  if (!again.converted || firstDifference(again.midi, expected.midi)) differences.push(`${name}: not converted as natively after the memory was given back`);
}
console.log(`corpus: ${inputs.length} inputs x ${optionSets.length} option sets = ${runs} conversions ` +
  `(${converted} converted) in ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`  here per option set: ${[...setTimes].map(([set, ms]) => `${set} ${(ms / 1000).toFixed(1)} s`).join(", ")}`);
if (differences.length > 0) {
  console.log(`FAIL: ${differences.length} differences from the native library:`);
  for (const line of differences.slice(0, 20)) console.log(`  ${line}`);
  process.exit(1);
}
console.log("OK: MIDI, printed lines, log, flags and facts equal the native library's");
