// The page: files in (drop zone and picker), one conversion per file in the
// worker, a row of facts per file, downloads, Play/Stop and the WAV render.
import { zip } from "fflate";
import { play, stop, peak, renderWav, useSoundFont } from "./player.js";

const $ = (id) => document.getElementById(id);
const text = new TextDecoder();
const entries = []; // {file, body, result, facts}

// --- the worker ---------------------------------------------------------------
const worker = new Worker("convert-worker.js");
const waiting = new Map();
let nextId = 0;
worker.onmessage = ({ data }) => {
  waiting.get(data.id)(data.result);
  waiting.delete(data.id);
};
worker.onerror = (event) => {
  for (const resolve of waiting.values()) resolve({ error: `the converter stopped: ${event.message}` });
  waiting.clear();
};
function ask(message) {
  return new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id });
  });
}

// --- options -----------------------------------------------------------------
function options() {
  const loops = Number($("loops").value);
  return {
    ignoreJumps: $("ignoreJumps").checked,
    extraControllers: $("extraControllers").checked,
    loops: Number.isInteger(loops) && loops >= 1 && loops <= 100 ? loops : null,
    loopMarkers: $("loopMarkers").checked,
  };
}
for (const id of ["ignoreJumps", "extraControllers", "loops", "loopMarkers"]) {
  $(id).addEventListener("change", () => convertAll(entries));
}

// --- names -------------------------------------------------------------------
// As the program names its output: the extension replaced by ".mid", or ".mid" appended.
function midiName(name) {
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(0, dot)) + ".mid";
}

// Names for the zip: a repeated one gets " (2)", " (3)" before ".mid".
function uniqueNames(names) {
  const taken = new Set();
  return names.map((name) => {
    let unique = name;
    for (let n = 2; taken.has(unique); ++n) unique = name.replace(/\.mid$/, ` (${n}).mid`);
    taken.add(unique);
    return unique;
  });
}

// --- converting --------------------------------------------------------------
let queue = Promise.resolve();
let batch = { total: 0, done: 0 };

function convertAll(list) {
  const chosen = options();
  $("loops").setCustomValidity(chosen.loops === null ? "1 to 100" : "");
  if (chosen.loops === null) return;
  batch.total += list.length;
  showProgress();
  for (const entry of list) {
    queue = queue.then(async () => {
      $("progress-text").textContent = `Converting ${batch.done + 1} of ${batch.total}: ${entry.file.name}`;
      const result = await ask({ kind: "convert", file: entry.file, name: entry.file.name, options: chosen });
      ++batch.done;
      show(entry, result);
      showProgress();
    });
  }
}

function showProgress() {
  const busy = batch.done < batch.total;
  $("progress-line").hidden = !busy;
  $("progress").max = batch.total || 1;
  $("progress").value = batch.done;
  document.body.dataset.busy = busy ? "yes" : "no";
  if (!busy) batch = { total: 0, done: 0 };
  const converted = entries.filter((entry) => entry.result?.converted);
  $("download-all").hidden = busy || converted.length < 2;
}

function addFiles(files) {
  const added = [...files].map((file) => {
    const entry = { file, body: document.createElement("tbody"), result: null, facts: null };
    entry.body.className = "file";
    entry.body.innerHTML = `<tr><td class="name"></td><td>${size(file.size)}</td><td class="status">waiting</td></tr>`;
    entry.body.querySelector(".name").textContent = file.name;
    $("files").append(entry.body);
    entries.push(entry);
    return entry;
  });
  convertAll(added);
}

// --- a file's row ------------------------------------------------------------
function size(bytes) {
  if (bytes < 10000) return `${bytes} B`;
  if (bytes < 10e6) return `${(bytes / 1e3).toFixed(1)} kB`;
  return `${(bytes / 1e6).toFixed(1)} MB`;
}

const seconds = (value) => `${value.toFixed(3)} s`;

// The song's loop, as the program's "loop of" line takes it: the track loop that ends last.
function songLoop(facts) {
  let last = null;
  for (const track of facts.tracks) if (track.loop && (!last || track.loop.end_tick > last.end_tick)) last = track.loop;
  return last;
}

function cell(row, content, className) {
  const td = row.insertCell();
  td.textContent = content;
  if (className) td.className = className;
  return td;
}

function hex(value, digits = 6) {
  return "0x" + value.toString(16).toUpperCase().padStart(digits, "0");
}

function detailLines(facts) {
  const lines = facts.tracks.map((track) => {
    let line = `track ${String(track.slot).padStart(2)}  channel ${String(track.channel).padStart(2)}  from ${hex(track.start)}  ` +
      `${track.ticks} ticks  ${seconds(track.seconds)}  ${track.end}, ${track.notes} notes, ${track.events} events`;
    if (track.loop) {
      line += `, loop from tick ${track.loop.start_tick} (${seconds(track.loop.start_seconds)}) to tick ` +
        `${track.loop.end_tick} (${seconds(track.loop.end_seconds)})`;
    }
    return line;
  });
  if (facts.warnings > 0) lines.push(`${facts.warnings} warnings (see the log)`);
  return lines.join("\n");
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
function utf8Length(bytes, at) {
  const lead = bytes[at];
  let length, low = 0x80, high = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead === 0xe0) low = 0xa0;
    if (lead === 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead === 0xf0) low = 0x90;
    if (lead === 0xf4) high = 0x8f;
  } else return 0;
  if (at + length > bytes.length || bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (let i = 2; i < length; ++i) if ((bytes[at + i] & 0xc0) !== 0x80) return 0;
  return length;
}

// A label's bytes (its name_hex) as --info shows them: control bytes, quotes,
// backslashes and bytes that are no UTF-8 as \u00XX.
function escapedName(nameHex) {
  const bytes = Uint8Array.from(nameHex.match(/../g) ?? [], (pair) => parseInt(pair, 16));
  let shown = "";
  for (let at = 0; at < bytes.length;) {
    const length = utf8Length(bytes, at);
    const byte = bytes[at];
    if (length && byte >= 0x20 && byte !== 0x7f && byte !== 0x22 && byte !== 0x5c) {
      shown += text.decode(bytes.subarray(at, at + length));
      at += length;
    } else {
      shown += `\\u00${byte.toString(16).padStart(2, "0")}`;
      ++at;
    }
  }
  return shown;
}

// The labels, the first few in view and the rest behind "more".
function labelsBox(labels) {
  const shown = 12;
  const line = (label) => `label at ${hex(label.offset)}  ${escapedName(label.name_hex)}\n`;
  const box = document.createElement("span");
  box.textContent = labels.slice(0, shown).map(line).join("");
  if (labels.length > shown) {
    const more = document.createElement("details");
    more.innerHTML = `<summary>${labels.length - shown} more labels</summary>`;
    more.addEventListener("toggle", () => more.open && more.childNodes.length === 1 && more.append(labels.slice(shown).map(line).join("")), { once: true });
    box.append(more);
  }
  return box;
}

function link(label, blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.textContent = label;
  return a;
}

function button(label, action) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  b.addEventListener("click", () => action(b));
  return b;
}

function show(entry, result) {
  if (entry === playing) stopPlaying();
  for (const a of entry.body.querySelectorAll("a[href^='blob:']")) URL.revokeObjectURL(a.href);
  entry.result = result;
  entry.facts = result.facts ? JSON.parse(text.decode(result.facts)) : null;
  const facts = entry.facts;
  entry.body.replaceChildren();
  entry.body.dataset.status = facts ? facts.status : "failed";
  const row = entry.body.insertRow();
  cell(row, entry.file.name, "name");
  cell(row, size(entry.file.size));
  if (!facts) {
    cell(row, `not converted: ${result.error}`, "failed").colSpan = 6;
    return;
  }
  const status = cell(row, facts.reason ? `${facts.status}: ${facts.reason}` : facts.status, "status");
  status.classList.add({ refused: "refused", "cut short": "cut", converted: "ok" }[facts.status] ?? "failed");
  cell(row, facts.ticks === null ? "" : String(facts.tracks.length));
  cell(row, facts.ticks === null ? "" : `${seconds(facts.seconds)} (${facts.ticks} ticks)`);
  const loop = songLoop(facts);
  cell(row, loop ? `${seconds(loop.start_seconds)} to ${seconds(loop.end_seconds)} (ticks ${loop.start_tick} to ${loop.end_tick})` : facts.ticks === null ? "" : "no loop");
  cell(row, facts.midi_bytes === null ? "" : size(facts.midi_bytes));
  const actions = cell(row, "", "actions");
  if (result.converted) {
    const name = midiName(entry.file.name);
    actions.append(link("Download", new Blob([result.midi], { type: "audio/midi" }), name));
    actions.append(button("Play", (b) => togglePlay(entry, b)));
    actions.append(button("WAV", (b) => saveWav(entry, b)));
  }
  actions.append(link("Facts", new Blob([result.facts], { type: "application/json" }), midiName(entry.file.name).replace(/\.mid$/, ".json")));
  actions.append(button("Commands", (b) => showListing(entry, b)));
  const details = entry.body.insertRow();
  details.className = "details";
  const lines = detailLines(facts);
  cell(details, "");
  const td = cell(details, lines);
  td.colSpan = 7;
  const log = document.createElement("details");
  log.innerHTML = "<summary>Log</summary>";
  // Filled when opened: the log of a large file may hold megabytes.
  log.addEventListener("toggle", () => log.open && log.childNodes.length === 1 && log.append(text.decode(result.log)));
  td.append(lines ? "\n" : "", labelsBox(facts.labels), log);
}

async function showListing(entry, b) {
  b.disabled = true;
  const result = await ask({ kind: "listing", file: entry.file });
  const box = document.createElement("details");
  box.open = true;
  box.innerHTML = "<summary>Commands</summary>";
  box.append(result.error ?? text.decode(result.listing));
  entry.body.rows[1]?.cells[1].append(box);
}

// --- downloads of all --------------------------------------------------------
$("download-all").addEventListener("click", () => {
  const converted = entries.filter((entry) => entry.result?.converted);
  const names = uniqueNames(converted.map((entry) => midiName(entry.file.name)));
  const files = Object.fromEntries(converted.map((entry, i) => [names[i], entry.result.midi.slice()]));
  $("download-all").disabled = true;
  zip(files, { level: 6 }, (error, data) => {
    $("download-all").disabled = false;
    if (error) return alert(`The zip could not be made: ${error.message}`);
    const a = link("", new Blob([data], { type: "application/zip" }), "tonvert-midi.zip");
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  });
});

// --- play and render ---------------------------------------------------------
let playing = null;
let playingButton = null;

function stopPlaying() {
  stop();
  if (playingButton) playingButton.textContent = "Play";
  playing = playingButton = null;
}

async function togglePlay(entry, b) {
  const same = playing === entry;
  stopPlaying();
  if (same) return;
  playing = entry;
  playingButton = b;
  b.textContent = "Stop";
  try {
    await play(entry.result.midi, midiName(entry.file.name), () => playing === entry && stopPlaying());
  } catch (error) {
    stopPlaying();
    alert(`It cannot play: ${error.message}`);
  }
}

async function saveWav(entry, b) {
  b.disabled = true;
  b.textContent = "Rendering";
  try {
    const wav = await renderWav(entry.result.midi, Math.min(entry.facts.seconds + 2, 600));
    const a = link("", wav, midiName(entry.file.name).replace(/\.mid$/, ".wav"));
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 60000);
  } catch (error) {
    alert(`It cannot render: ${error.message}`);
  } finally {
    b.disabled = false;
    b.textContent = "WAV";
  }
}

setInterval(() => {
  const level = peak();
  $("level").value = Math.min(level, 1);
  $("level").dataset.peak = level;
}, 50);

$("soundfont").addEventListener("change", async () => {
  const file = $("soundfont").files[0];
  if (!file) return;
  stopPlaying();
  useSoundFont(file.name, await file.arrayBuffer());
  $("soundfont-name").textContent = `using ${file.name}`;
});

// --- files in ----------------------------------------------------------------
$("picker").addEventListener("change", () => {
  addFiles($("picker").files);
  $("picker").value = "";
});
const drop = $("drop");
drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  addFiles(event.dataTransfer.files);
});

ask({ kind: "version" }).then((result) => ($("version").textContent = result.version ?? ""));
if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js");
