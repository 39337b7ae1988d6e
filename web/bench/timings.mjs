// The site's sizes, and the time to convert a few inputs in the page's worker
// in headless Chromium (a message with the File there, the answer back:
// reading, converting, the facts' JSON line) against one call of the native
// library (web_reference --time): medians of 7 runs, the page's after one
// to warm up. Run by web/bench/timings.sh.
//
// Usage: node bench/timings.mjs <dist> <web_reference> <input>...
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { chromium } from "playwright-core";
import { serve } from "../test/serve.mjs";

const [dist, reference, ...inputs] = process.argv.slice(2).map((arg) => resolve(arg));
if (inputs.length === 0) throw new Error("usage: timings.mjs <dist> <web_reference> <input>...");
const runs = 7;
const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];

// --- sizes ---------------------------------------------------------------------
function files(folder, prefix = "") {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? files(join(folder, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`]);
}
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
console.log("| file | size | gzip -9 |\n|---|---:|---:|");
let total = 0;
let totalGzip = 0;
for (const name of files(dist).filter((name) => !name.endsWith("LICENSE") && !name.endsWith(".txt")).sort()) {
  const bytes = readFileSync(join(dist, name));
  const gzip = gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  totalGzip += gzip;
  console.log(`| ${name} | ${kib(bytes.length)} | ${kib(gzip)} |`);
}
console.log(`| all of the above | ${kib(total)} | ${kib(totalGzip)} |\n`);

// --- timings -------------------------------------------------------------------
const site = mkdtempSync(join(tmpdir(), "tonvert-timings-"));
cpSync(dist, site, { recursive: true });
for (const input of inputs) cpSync(input, join(site, "inputs", basename(input)));
const server = await serve(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const page = await browser.newPage();
await page.goto(server.url);
const options = { ignoreJumps: false, extraControllers: false, loops: 1, loopMarkers: false };
console.log(`| input | size | MIDI | page (worker) | native library | page / native |\n|---|---:|---:|---:|---:|---:|`);
for (const input of inputs) {
  const name = basename(input);
  const page_ms = await page.evaluate(async ({ name, options, runs }) => {
    const worker = new Worker("convert-worker.js");
    const file = new File([await (await fetch(`inputs/${name}`)).blob()], name);
    const times = [];
    for (let run = 0; run <= runs; ++run) {
      const started = performance.now();
      const result = await new Promise((done) => {
        worker.onmessage = ({ data }) => done(data.result);
        worker.postMessage({ kind: "convert", id: run, file, name, options });
      });
      if (!result.converted) throw new Error(`${name} did not convert: ${result.error}`);
      if (run > 0) times.push(performance.now() - started);
    }
    worker.terminate();
    return times;
  }, { name, options, runs });
  const [nativeMedian, midi] = execFileSync(reference, ["--time", String(runs), input]).toString().split(" ").map(Number);
  const [p, n] = [median(page_ms), nativeMedian];
  const ms = (value) => `${value.toFixed(value < 1 ? 3 : 1)} ms`;
  console.log(`| ${name} | ${kib(statSync(input).size)} | ${kib(midi)} | ${ms(p)} | ${ms(n)} | ${(p / n).toFixed(1)} |`);
}
await browser.close();
await server.close();
rmSync(site, { recursive: true, force: true });
