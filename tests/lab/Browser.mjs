// Debian's Chromium, headless, driven by puppeteer-core (installed from
// lab/package-lock.json): launched with a new empty profile, and the lab opened
// from disk in it. Shared by the browser tests and the frame-rate benchmark.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(new URL("../../lab/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");

export const WAIT = { timeout: 120000, polling: 50 };

export async function launchChromium() {
  const profile = mkdtempSync(path.join(tmpdir(), "ising-lab-profile-"));
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot start as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: false,  // --headless is among the arguments, as given
    args,
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh page of the lab at the given window size; its console errors and page
// errors are gathered in page.problems.
export async function openLab(browser, width = 1280, height = 800) {
  const pagePath = process.env.ISING_LAB_PAGE;
  assert.ok(pagePath, "ISING_LAB_PAGE names the built page");
  const page = await browser.newPage();
  page.problems = [];
  page.on("console", (message) => { if (message.type() === "error") page.problems.push(message.text()); });
  page.on("pageerror", (error) => page.problems.push(String(error)));
  await page.setViewport({ width, height });
  await page.goto(pathToFileURL(path.resolve(pagePath)).href, { waitUntil: "load" });
  await page.waitForFunction(() => window.isingLab && window.isingLab.ready, WAIT);
  return page;
}
