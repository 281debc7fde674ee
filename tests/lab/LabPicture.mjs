// The README's picture of Ising Lab (docs/lab.png): L = 64 with Wolff clusters at
// T_c and the specific heat measured at a few temperatures against Kaufman's curve.
//   ISING_LAB_PAGE=build/lab/ising-lab.html node tests/lab/LabPicture.mjs docs/lab.png
import { WAIT, launchChromium, openLab } from "./Browser.mjs";

const out = process.argv[2] || "docs/lab.png";
const chromium = await launchChromium();
try {
  const page = await openLab(chromium.browser, 1400, 860);
  const set = async (id, value) => {
    await page.$eval(`#${id}`, (box, v) => { box.value = v; box.dispatchEvent(new Event("change")); }, String(value));
  };
  await page.select("#size", "64");
  await page.$eval("#speed", (box) => { box.value = "11"; box.dispatchEvent(new Event("input")); });
  await set("m-sweeps", 300);
  await set("m-blocks", 20);
  await set("m-discard", 3);
  for (const t of [1.8, 2.1, 2.2, 2.27, 2.35, 2.5, 2.8, 3.2]) {
    await set("t-text", t);
    const count = await page.evaluate(() => window.isingLab.state().points.length);
    await page.click("#measure");
    await page.waitForFunction((n) => window.isingLab.state().points.length > n, WAIT, count);
  }
  await page.select("#quantity", "c");
  await page.select("#algorithm", "2");
  await set("t-text", 2.269);
  await page.$eval("#speed", (box) => { box.value = "4"; box.dispatchEvent(new Event("input")); });
  const now = await page.evaluate(() => window.isingLab.state().sweeps);
  await page.waitForFunction((n) => window.isingLab.state().sweeps > n + 120, WAIT, now);
  // The panel scrolled to the measurement.
  await page.$eval("#measure-title", (h) => h.scrollIntoView());
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await chromium.close();
}
