// Keeps the site for offline use: every file of the site is stored when the
// service worker installs, the bank (and anything else of the site's origin)
// when it is first fetched. The cache's name changes with the site's
// contents (build.sh writes it), so a new build replaces the old files.
const cacheName = "tonvert-@SITE_HASH@";
const site = @SITE_FILES@;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(site)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith("tonvert-") && name !== cacheName).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.open(cacheName).then(async (cache) => {
      const stored = await cache.match(request, { ignoreSearch: true });
      if (stored) return stored;
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    }),
  );
});
