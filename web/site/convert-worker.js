// Converts files off the page's thread, one message at a time, so that a
// large file does not freeze the page. A classic worker: tonvert.js is
// emscripten's loader, which defines createTonvert.
importScripts("tonvert.js");
const ready = createTonvert();
// The module's 4 GB hold the input, its MIDI file and the work between.
const tooLarge = 1 << 30;

onmessage = async ({ data }) => {
  let result;
  try {
    const tonvert = await ready;
    if (data.kind === "version") {
      result = { version: tonvert.version() };
    } else if (data.file.size > tooLarge) {
      result = { error: `too large for the page (${data.file.size} bytes, at most ${tooLarge}): the tonvert program converts it` };
    } else {
      const bytes = new Uint8Array(await data.file.arrayBuffer());
      if (data.kind === "listing") {
        const listing = tonvert.listing(bytes);
        result = listing ? { listing } : { error: "Not enough memory for an input of this size" };
      } else {
        result = tonvert.convert(bytes, data.name, data.options);
      }
    }
  } catch (error) {
    result = { error: `${error.name}: ${error.message}` };
  }
  const transfer = ["midi", "output", "log", "facts", "listing"].filter((part) => result[part]).map((part) => result[part].buffer);
  postMessage({ id: data.id, result }, transfer);
};
