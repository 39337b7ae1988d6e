// The page in headless Chromium (Debian's, through playwright-core), served
// from web/dist on 127.0.0.1: files through the picker and through a drop
// give the native program's MIDI files and --json facts, many give a zip of
// the same, a refused file shows the program's reason and no link, Play
// sounds and Stop silences, the WAV render holds a signal, the page reloaded
// offline still converts and plays, and a timer keeps firing while a 30 MB
// file converts.
//
// Usage: node test/browser.test.mjs <dist> <tonvert program> <corpus folder> <big input> <screenshot.png>
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { unzipSync } from "fflate";
import { serve } from "./serve.mjs";

const [dist, program, corpus, bigInput, screenshot] = process.argv.slice(2).map((arg) => resolve(arg));
if (process.argv.length !== 7) throw new Error("usage: browser.test.mjs <dist> <tonvert> <corpus> <big input> <screenshot.png>");
const repo = fileURLToPath(new URL("../..", import.meta.url));
const work = mkdtempSync(join(tmpdir(), "tonvert-web-"));

// --- the inputs and the native program's outputs ---------------------------------
const inputs = {
  "demo.rseq": readFileSync(join(repo, "examples/demo.rseq")),
  // Two files of one name: the zip names the second "song (2).mid".
  "song.rseq": readFileSync(join(corpus, "music-0001.rseq")),
  "song.rseq#2": readFileSync(join(corpus, "music-0002.rseq")),
  "notes.rseq": Buffer.from("These are notes, not a sequence.\n"),
  "big.rseq": readFileSync(bigInput),
};
const fileName = (key) => key.replace(/#.*/, "");

// The program's MIDI file and --json line for one input and option list.
function native(key, args) {
  const folder = mkdtempSync(join(work, "native-"));
  const name = fileName(key);
  writeFileSync(join(folder, name), inputs[key]);
  // A refused file gives an exit status of its own: its .mid is missing.
  const facts = spawnSync(program, [...args, "--json", name], { cwd: folder, maxBuffer: 1 << 30 }).stdout;
  spawnSync(program, [...args, "--no-log", name], { cwd: folder, stdio: "ignore" });
  const info = spawnSync(program, [...args, "--info", name], { cwd: folder, maxBuffer: 1 << 30 }).stdout.toString();
  const labels = info.split("\n").filter((line) => line.startsWith("  label at ")).map((line) => line.slice(2));
  let midi = null;
  try {
    midi = readFileSync(join(folder, name.replace(/\.rseq$/, ".mid")));
  } catch {}
  return { facts, json: JSON.parse(facts), labels, midi };
}

// --- the browser ------------------------------------------------------------------
const server = await serve(dist);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
});
const context = await browser.newContext({ acceptDownloads: true });
const page = await context.newPage();
const problems = [];
page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
page.on("console", (message) => message.type() === "error" && problems.push(`console: ${message.text()}`));

const results = [];
async function check(what, body) {
  const started = Date.now();
  try {
    await body();
    results.push(`ok    ${what} (${Date.now() - started} ms)`);
  } catch (error) {
    results.push(`FAIL  ${what}: ${error.message}`);
  }
}

const idle = () => page.waitForFunction(() => document.body.dataset.busy === "no" &&
  [...document.querySelectorAll("tbody.file")].every((row) => row.dataset.status), null, { timeout: 120000 });
const rows = () => page.locator("tbody.file");

async function download(locator) {
  const [file] = await Promise.all([page.waitForEvent("download"), locator.click()]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

// Through files on disk: a buffer handed to setInputFiles would cross into
// the page on its main thread.
async function pick(keys) {
  const paths = keys.map((key) => {
    const folder = mkdtempSync(join(work, "picked-"));
    writeFileSync(join(folder, fileName(key)), inputs[key]);
    return join(folder, fileName(key));
  });
  await page.setInputFiles("#picker", paths);
  await idle();
}

async function setOptions({ i = false, d = false, loops = 1, markers = false }) {
  await page.setChecked("#ignoreJumps", i);
  await page.setChecked("#extraControllers", d);
  await page.fill("#loops", String(loops));
  await page.dispatchEvent("#loops", "change");
  await page.setChecked("#loopMarkers", markers);
  await idle();
}

// A row against the program's outputs: the cells, the facts and the MIDI file.
async function compareRow(index, key, args) {
  const expected = native(key, args);
  const row = rows().nth(index);
  const cells = row.locator("tr").first().locator("td");
  const json = expected.json;
  assert.equal(await row.getAttribute("data-status"), json.status);
  assert.equal(await cells.nth(2).innerText(), json.reason ? `${json.status}: ${json.reason}` : json.status);
  if (json.ticks !== null) {
    assert.equal(await cells.nth(3).innerText(), String(json.tracks.length));
    assert.equal(await cells.nth(4).innerText(), `${json.seconds.toFixed(3)} s (${json.ticks} ticks)`);
    // The song's loop: the track loop that ends last, whose length --info's "loop of" gives.
    const loop = json.tracks.reduce((last, track) => (track.loop && (!last || track.loop.end_tick > last.end_tick) ? track.loop : last), null);
    assert.equal(loop !== null && Math.abs(loop.end_seconds - loop.start_seconds - json.loop_seconds) < 1e-9, json.loop_seconds !== null);
    assert.equal(await cells.nth(5).innerText(), loop ? `${loop.start_seconds.toFixed(3)} s to ${loop.end_seconds.toFixed(3)} s ` +
      `(ticks ${loop.start_tick} to ${loop.end_tick})` : "no loop");
  }
  // The labels in view, as --info shows them.
  const shown = (await row.locator("tr.details span").first().innerText()).split("\n").filter((line) => line.startsWith("label at "));
  assert.deepEqual(shown, expected.labels.slice(0, shown.length));
  assert.equal(shown.length, Math.min(expected.labels.length, 12));
  const facts = await download(row.getByRole("link", { name: "Facts" }));
  assert.equal(facts.bytes.toString(), expected.facts.toString(), "the facts differ from tonvert --json");
  const link = row.getByRole("link", { name: "Download" });
  if (!expected.midi) {
    assert.equal(await link.count(), 0, "a refused file has a download link");
    return expected;
  }
  const midi = await download(link);
  assert.equal(midi.name, fileName(key).replace(/\.rseq$/, ".mid"));
  assert.ok(midi.bytes.equals(expected.midi), `${key}: the MIDI file differs from the program's`);
  return expected;
}

// The output level's peak over `milliseconds`, or as soon as it passes `enough`.
async function peakOver(milliseconds, enough = Infinity) {
  return page.evaluate(async ({ span, enough }) => {
    let most = 0;
    const end = performance.now() + span;
    while (performance.now() < end && most <= enough) {
      most = Math.max(most, Number(document.getElementById("level").dataset.peak ?? 0));
      await new Promise((done) => setTimeout(done, 20));
    }
    return most;
  }, { span: milliseconds, enough });
}

await page.goto(server.url);
await page.waitForFunction(() => document.getElementById("version").textContent !== "");

await check("picker: demo.rseq gives the program's MIDI file, facts and --list", async () => {
  await pick(["demo.rseq"]);
  await compareRow(0, "demo.rseq", []);
  await rows().nth(0).getByRole("button", { name: "Commands" }).click();
  const box = rows().nth(0).locator("details", { hasText: "Commands" });
  await box.waitFor();
  const shown = await box.evaluate((details) => details.lastChild.textContent);
  // The program's listing after its "; file NAME" line.
  const listed = spawnSync(program, ["--list", "demo.rseq"], { cwd: join(repo, "examples") }).stdout.toString();
  assert.equal(shown, listed.slice(listed.indexOf("\n") + 1));
});

await check("a refused file shows the program's reason and no link", async () => {
  await pick(["notes.rseq"]);
  const expected = await compareRow(1, "notes.rseq", []);
  assert.equal(expected.json.status, "refused");
  assert.ok(expected.json.reason.length > 0);
});

await check("drop: files dropped with -d --loops 2 --loop-markers give the program's outputs", async () => {
  await setOptions({ d: true, loops: 2, markers: true });
  const files = ["song.rseq", "song.rseq#2"].map((key) => ({ name: fileName(key), bytes: [...inputs[key]] }));
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const file of list) data.items.add(new File([new Uint8Array(file.bytes)], file.name));
    return data;
  }, files);
  await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
  await idle();
  const args = ["-d", "--loops", "2", "--loop-markers"];
  await compareRow(0, "demo.rseq", args); // converted again with the new options
  await compareRow(2, "song.rseq", args);
  await compareRow(3, "song.rseq#2", args);
});

await check("download all: a zip whose entries are the program's outputs", async () => {
  const args = ["-d", "--loops", "2", "--loop-markers"];
  const zip = await download(page.locator("#download-all"));
  const entries = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(entries), ["demo.mid", "song.mid", "song (2).mid"]);
  const keys = { "demo.mid": "demo.rseq", "song.mid": "song.rseq", "song (2).mid": "song.rseq#2" };
  for (const [name, bytes] of Object.entries(entries)) {
    assert.ok(Buffer.from(bytes).equals(native(keys[name], args).midi), `${name} differs from the program's`);
  }
});

await page.screenshot({ path: screenshot, fullPage: true });
await setOptions({});

await check("play: the signal passes 0.01, and Stop brings it below 0.001", async () => {
  const play = rows().nth(0).getByRole("button", { name: "Play" });
  await play.click();
  const playing = await peakOver(4000, 0.01);
  assert.ok(playing > 0.01, `peak while playing ${playing}`);
  await rows().nth(0).getByRole("button", { name: "Stop" }).click();
  await page.waitForTimeout(500);
  const stopped = await peakOver(1000);
  assert.ok(stopped < 0.001, `peak after Stop ${stopped}`);
  results.push(`      peaks: ${playing.toFixed(4)} playing, ${stopped.toExponential(2)} stopped`);
});

await check("WAV: the offline render peaks above 0.01", async () => {
  const wav = await download(rows().nth(0).getByRole("button", { name: "WAV" }));
  assert.equal(wav.name, "demo.wav");
  assert.equal(wav.bytes.toString("latin1", 0, 4), "RIFF");
  const data = wav.bytes.indexOf("data", 12, "latin1") + 8;
  let most = 0;
  for (let at = data; at + 1 < wav.bytes.length; at += 2) most = Math.max(most, Math.abs(wav.bytes.readInt16LE(at)) / 32768);
  assert.ok(most > 0.01, `peak of the render ${most}`);
  results.push(`      render: ${((wav.bytes.length - data) / 4 / 44100).toFixed(1)} s, peak ${most.toFixed(4)}`);
});

await check("offline: the page reloaded with the network cut converts and plays", async () => {
  await page.evaluate(() => navigator.serviceWorker.ready);
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => document.getElementById("version").textContent !== "");
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), "no service worker controls the page");
  await pick(["demo.rseq"]);
  await compareRow(0, "demo.rseq", []);
  await rows().nth(0).getByRole("button", { name: "Play" }).click();
  const playing = await peakOver(4000, 0.01);
  assert.ok(playing > 0.01, `peak while playing offline ${playing}`);
  await rows().nth(0).getByRole("button", { name: "Stop" }).click();
  await context.setOffline(false);
});

await check("a timer keeps firing while a 30 MB file converts in the worker", async () => {
  await page.evaluate(() => {
    window.gaps = { last: performance.now(), most: 0, ticks: 0 };
    window.timer = setInterval(() => {
      const now = performance.now();
      window.gaps.most = Math.max(window.gaps.most, now - window.gaps.last);
      window.gaps.last = now;
      ++window.gaps.ticks;
    }, 10);
  });
  const started = Date.now();
  await pick(["big.rseq"]);
  const took = Date.now() - started;
  const gaps = await page.evaluate(() => (clearInterval(window.timer), window.gaps));
  assert.ok(gaps.most < 250, `the longest gap between timer ticks was ${gaps.most.toFixed(0)} ms`);
  await compareRow(1, "big.rseq", []);
  results.push(`      ${basename(bigInput)}: ${took} ms to convert and show, ${gaps.ticks} ticks, longest gap ${gaps.most.toFixed(0)} ms`);
});

await browser.close();
await server.close();
rmSync(work, { recursive: true, force: true });
for (const line of results) console.log(line);
for (const line of problems) console.log(`FAIL  ${line}`);
const failed = results.filter((line) => line.startsWith("FAIL")).length + problems.length;
console.log(failed ? `browser test: ${failed} failures` : `browser test: all passed; screenshot ${screenshot}`);
process.exit(failed ? 1 : 0);
