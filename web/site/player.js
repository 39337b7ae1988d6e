// Play and Stop, and the offline render to a WAV file, with SpessaSynth's
// AudioWorklet synthesizer. The bank is fetched on the first use only; a
// SoundFont the user picks replaces it.
import { WorkletSynthesizer, Sequencer, audioBufferToWav } from "spessasynth_lib";
import { BasicMIDI } from "spessasynth_core";

const processor = "vendor/spessasynth_lib/spessasynth_processor.min.js";
const defaultBank = "TimGM6mb.sf2";

let bank = null; // {name, bytes: ArrayBuffer}
let live = null; // {context, synth, sequencer, analyser, bankName}
let onEnded = null;

export function useSoundFont(name, bytes) {
  bank = { name, bytes };
}

async function bankBytes() {
  if (!bank) {
    const response = await fetch(defaultBank);
    if (!response.ok) throw new Error(`the bank ${defaultBank} did not load (${response.status})`);
    bank = { name: defaultBank, bytes: await response.arrayBuffer() };
  }
  return bank;
}

async function liveSynth() {
  if (!live) {
    const context = new AudioContext();
    await context.audioWorklet.addModule(processor);
    const synth = new WorkletSynthesizer(context);
    // Stop fades the output out at once: the reverb's tail would ring on for seconds.
    const volume = context.createGain();
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    synth.connect(volume);
    volume.connect(analyser);
    analyser.connect(context.destination);
    live = { context, synth, sequencer: null, volume, analyser, bankName: null };
  }
  const chosen = await bankBytes();
  if (live.bankName !== chosen.name) {
    await live.synth.soundBankManager.addSoundBank(chosen.bytes.slice(0), "main");
    await live.synth.isReady;
    live.bankName = chosen.name;
  }
  if (!live.sequencer) {
    live.sequencer = new Sequencer(live.synth);
    // Once through, as the file holds it: a song converted with --loops has
    // its loops written out, and loopStart/loopEnd markers are only marks.
    live.sequencer.loopCount = 0;
    live.sequencer.eventHandler.addEvent("songEnded", "tonvert", () => onEnded?.());
  }
  return live;
}

// Plays `midi` (a Uint8Array) from its start; `ended` is called when it ends.
export async function play(midi, name, ended) {
  const { context, sequencer, volume } = await liveSynth();
  await context.resume();
  volume.gain.cancelScheduledValues(context.currentTime);
  volume.gain.setValueAtTime(1, context.currentTime);
  onEnded = ended;
  sequencer.loadNewSongList([{ binary: midi.slice().buffer, fileName: name }]);
  sequencer.play();
}

export function stop() {
  if (!live?.sequencer) return;
  onEnded = null;
  live.sequencer.pause();
  live.synth.stopAll(true);
  live.volume.gain.setTargetAtTime(0, live.context.currentTime, 0.02);
}

// The peak of the last 2048 samples going out, 0 before the first Play.
export function peak() {
  if (!live) return 0;
  const samples = new Float32Array(live.analyser.fftSize);
  live.analyser.getFloatTimeDomainData(samples);
  return samples.reduce((most, sample) => Math.max(most, Math.abs(sample)), 0);
}

// The first `seconds` of `midi` rendered offline: a WAV file as a Blob.
export async function renderWav(midi, seconds) {
  const sampleRate = 44100;
  const context = new OfflineAudioContext({ numberOfChannels: 2, sampleRate, length: Math.ceil(seconds * sampleRate) });
  await context.audioWorklet.addModule(processor);
  const synth = new WorkletSynthesizer(context);
  synth.connect(context.destination);
  const chosen = await bankBytes();
  await synth.startOfflineRender({
    midiSequence: BasicMIDI.fromArrayBuffer(midi.slice().buffer),
    soundBankList: [{ bankOffset: 0, soundBankBuffer: chosen.bytes.slice(0) }],
    loopCount: 0,
  });
  const rendered = await context.startRendering();
  synth.destroy();
  return audioBufferToWav(rendered);
}
