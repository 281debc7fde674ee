// Ising Lab's frame rate in Debian's headless Chromium (a benchmark: it reports,
// it asserts nothing). For each case, the median time between frames and the
// median time a frame's sweeps and picture take, over 120 frames:
//   ISING_LAB_PAGE=build/lab/ising-lab.html node tests/lab/LabBenchmark.mjs
// (bash scripts/lab.sh --build-only builds the page; npm ci in lab/ installs
// puppeteer-core.)
import { launchChromium, openLab } from "./Browser.mjs";

const CASES = [
  { name: "checkerboard 1024 x 1024, 4 sweeps a frame, T = 2.27", size: 1024, algorithm: 0, t: 2.27, sweeps: 4, warmup: 0 },
  { name: "checkerboard 1024 x 1024, 8 sweeps a frame, T = 2.27", size: 1024, algorithm: 0, t: 2.27, sweeps: 8, warmup: 0 },
  { name: "Wolff 512 x 512 at T_c, 1 sweep of clusters a frame", size: 512, algorithm: 2, t: 2.269185, sweeps: 1, warmup: 100 },
  { name: "Wolff 512 x 512 at T_c, 2 sweeps of clusters a frame", size: 512, algorithm: 2, t: 2.269185, sweeps: 2, warmup: 100 },
];

const chromium = await launchChromium();
try {
  const page = await openLab(chromium.browser, 1280, 800);
  for (const c of CASES) {
    const result = await page.evaluate((x) => window.isingLab.benchmark({ ...x, frames: 120 }), c);
    console.log(`${c.name}: ${result.fps.toFixed(1)} frames/s (median frame ${result.medianFrameMs.toFixed(2)} ms, ` +
      `median work ${result.medianWorkMs.toFixed(2)} ms a frame, so at most ${(1000 / result.medianWorkMs).toFixed(0)} frames/s)`);
  }
  if (page.problems.length) console.log("page problems:", page.problems);
} finally {
  await chromium.close();
}
