// chromium.js: the browser build's cases that need Chromium's own means (the DevTools protocol,
// intercepting requests): the frame checker and the faults. The cases run in every engine are
// in cases.js; both drive the browser through browsers.js.
//   node chromium.js fidelity WEB_DIR NATIVE_FRAMES   the frame checker, browser vs native
//   node chromium.js faults WEB_DIR                    the release page when something fails
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const b = require("./browsers.js");
const { check, fail, oneLine, sendFile } = b;

const BAND_ROWS = 48; // rows per checksum of the frame checker
const STALL_S = 20; // the page's limit for a download receiving nothing

// Chromium's Playwright page, its console lines in page.lines and errors in page.errors.
async function openChromium(webDir, mode) {
    const page = await b.open("chromium", webDir, mode);
    return { context: page.context, page: watch(page.playwright) };
}

function watch(page) {
    page.errors = [];
    page.lines = [];
    page.on("console", (m) => {
        if (m.type() === "error")
            page.errors.push(m.text() + " " + m.location().url);
        page.lines.push(m.text());
    });
    page.on("pageerror", (e) => page.errors.push(String(e)));
    return page;
}

async function waitForLine(page, prefix, ms) {
    const deadline = Date.now() + ms;
    while (!page.lines.some((l) => l.startsWith(prefix))) {
        if (Date.now() > deadline)
            fail(`no "${prefix}" line within ${ms} ms; errors: ${page.errors.join(" | ")}`);
        await page.waitForTimeout(100);
    }
}

async function fidelity(webDir, nativeFrames) {
    const env = { ...process.env, SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy" };
    const native = childProcess.execFileSync(nativeFrames, { cwd: b.ASSETS, env,
                                                             encoding: "utf8" }).trim().split("\n");
    const server = await b.serve(path.join(webDir, "build"), { routes: {
        "/frames.html": '<!DOCTYPE html><link rel="icon" href="data:,">' +
            '<canvas id="canvas"></canvas><script>var Module = {canvas: ' +
            'document.getElementById("canvas"), noAudioDecoding: true};</script>' +
            '<script src="intro_frames.js"></script>',
    } });
    const { context, page } = await openChromium(webDir, "fidelity");
    await page.goto(`http://127.0.0.1:${server.address().port}/frames.html`);
    await waitForLine(page, "done:", 60000);
    const web = page.lines.filter((l) => l.startsWith("frame ") || l.startsWith("done:"));
    await context.close();
    server.close();

    for (let i = 0; i < Math.max(native.length, web.length); i++) {
        if (native[i] === web[i])
            continue;
        const a = (native[i] || "").split(" "), b = (web[i] || "").split(" ");
        const band = a.findIndex((v, k) => v !== b[k]) - 2; // after "frame N"
        const top = BAND_ROWS * band;
        const rows = band >= 0 ? ` in rows ${top} to ${top + BAND_ROWS - 1}` : "";
        fail(`line ${i} differs${rows}:\n  native:  ${native[i]}\n  browser: ${web[i]}`);
    }
    check(native[native.length - 1].endsWith("status 0") && native.length > 100,
          `${native.length - 1} frames and the exit status alike in the browser and natively`);
    check(page.errors.length === 0, "no console errors: " + page.errors.join(" | "));
}

// The moment the fault of the case being run was made, for the delay until the page tells.
let faultAt = 0;
function made() {
    faultAt = faultAt || Date.now();
}

// Waits for the page's visible text to match; the text and the milliseconds since the fault.
async function waitForText(page, pattern, ms) {
    const deadline = Date.now() + ms;
    for (;;) {
        const text = oneLine(await page.innerText("body"));
        if (pattern.test(text))
            return { text, after: Date.now() - faultAt };
        if (Date.now() > deadline)
            fail(`no text like ${pattern} within ${ms} ms; the page shows "${text}"`);
        await page.waitForTimeout(50);
    }
}

async function clickStart(page) {
    await page.waitForSelector("#start", { state: "visible", timeout: 60000 });
    await page.click("#start");
}

const CUT = 4096; // bytes of the data file that arrive when it is cut short
const PIECES = 8; // the slow data file's pieces, PIECE_MS apart
const PIECE_MS = 250;

// Each fault the release page must tell of, how it is made (a request intercepted in the
// browser, a route of the local server, a script run in the page) and what the page must
// then show: which file and why, or how the intro ended, and an offer to try again. It must
// show it within 10 s of the fault unless the case sets its own bounds in ms (soonest,
// within); then what else must hold (after).
function faultCases(data) {
    const failed = (line) => new RegExp(`The intro could not be loaded ${line} Try again$`);
    let stalls = 0;
    return [
        { name: "data file refused", says: failed("snowintro\\.data: network error"),
          intercept: ["**/snowintro.data", (route) => (made(), route.abort("connectionrefused"))] },
        { name: "data file cut short",
          says: failed(`snowintro\\.data: cut short, ${CUT} of ${data.length} bytes`),
          intercept: ["**/snowintro.data",
                      (route) => (made(), route.fulfill({ body: data.subarray(0, CUT) }))] },
        { name: "data file's connection dropped",
          says: failed(`snowintro\\.data: the connection broke off after ${CUT} bytes`),
          routes: { "/snowintro.data": (res, body, type) => {
              res.writeHead(200, { "Content-Type": type, "Content-Length": body.length });
              const drop = () => (made(), res.destroy());
              res.write(body.subarray(0, CUT), () => setTimeout(drop, 200));
          } } },
        // The first request for the data file stalls, the connection kept open; the second,
        // after "Try again", is answered.
        { name: "data file stalled", says: failed(`snowintro\\.data: no data for ${STALL_S} s`),
          soonest: STALL_S * 1000, within: STALL_S * 1000 + 5000,
          routes: { "/snowintro.data": (res, body, type) => {
              if (stalls++ > 0)
                  return sendFile(res, body, type);
              res.writeHead(200, { "Content-Type": type, "Content-Length": body.length });
              res.write(body.subarray(0, CUT), made);
          } },
          after: async (page) => {
              await page.click("#again");
              await page.waitForSelector("#start", { state: "visible", timeout: 60000 })
                  .catch(() => fail("after a stall, \"Try again\" does not load the page"));
              check(true, "after a stall, \"Try again\" loads the page up to its start");
          } },
        { name: "no WebAssembly", says: failed("snowintro\\.wasm: this browser has no WebAssembly"),
          init: () => delete window.WebAssembly },
        { name: "intro.js refused",
          says: /intro\.js could not be loaded\. Reload the page to try again\.$/,
          intercept: ["**/intro.js", (route) => (made(), route.abort("connectionrefused"))] },
        // The intro's own start failing: its video mode cannot be had when the canvas gives
        // no 2D context, as in a browser with canvas drawing turned off.
        { name: "a canvas without a 2D context",
          says: new RegExp("The intro could not start Couldn't set 640x480x16 video mode: " +
                           "The page's canvas gives no 2D context \\(status 2\\) Try again$"),
          act: async (page) => {
              await page.waitForSelector("#start", { state: "visible", timeout: 60000 });
              await page.evaluate(() => { HTMLCanvasElement.prototype.getContext = () => null; });
              made();
              await page.click("#start");
          } },
        { name: "the canvas failing while the intro runs",
          says: /The intro stopped .*the canvas is gone Try again$/,
          act: async (page) => {
              await clickStart(page);
              await page.waitForTimeout(1000);
              await page.evaluate(() => {
                  CanvasRenderingContext2D.prototype.putImageData = () => {
                      throw new Error("the canvas is gone");
                  };
              });
              made();
          } },
    ];
}

// The data file served in pieces: the progress shown must rise at least twice before the
// start overlay comes up.
async function slowDownload(context, root) {
    const server = await b.serve(root, { routes: { "/snowintro.data": (res, body, type) => {
        res.writeHead(200, { "Content-Type": type, "Content-Length": body.length });
        const piece = Math.ceil(body.length / PIECES);
        const send = (at) => {
            res.write(body.subarray(at, at + piece));
            if (at + piece < body.length)
                setTimeout(send, PIECE_MS, at + piece);
            else
                res.end();
        };
        send(0);
    } } });
    const page = watch(await context.newPage());
    await page.addInitScript(() => {
        window.progressShown = [];
        document.addEventListener("DOMContentLoaded", () => {
            const shown = document.getElementById("progress");
            new MutationObserver(() => window.progressShown.push(shown.textContent))
                .observe(shown, { childList: true, characterData: true, subtree: true });
        });
    });
    await page.goto(b.address(server));
    await page.waitForSelector("#start", { state: "visible", timeout: 60000 });
    const shown = await page.evaluate(() => window.progressShown);
    const megabytes = shown.map((text) => /Loading\u2026 ([\d.]+)/.exec(text)).filter(Boolean)
        .map((m) => Number(m[1]));
    const rises = megabytes.filter((mb, i) => i > 0 && mb > megabytes[i - 1]).length;
    check(rises >= 2 && shown.some((text) => text.includes("%)")),
          `the data file in ${PIECES} pieces: progress rose ${rises} times, ` +
          `"${shown[1]}" ... "${shown[shown.length - 2]}", then the start overlay`);
    await page.close();
    server.close();
}

async function faultsTest(webDir) {
    const root = path.join(webDir, "page");
    const data = fs.readFileSync(path.join(root, "snowintro.data"));
    const { context } = await openChromium(webDir, "faults");
    for (const c of faultCases(data)) {
        faultAt = 0;
        const server = await b.serve(root, { routes: c.routes });
        const page = watch(await context.newPage());
        if (c.init) {
            await page.addInitScript(c.init);
            made(); // the fault is there from the first line the page runs
        }
        if (c.intercept)
            await page.route(...c.intercept);
        await page.goto(b.address(server));
        if (c.act)
            await c.act(page);
        const { text, after } = await waitForText(page, c.says, c.within || 10000);
        check(after >= (c.soonest || 0), `${c.name}: "${text}", ${after} ms after the fault`);
        if (c.after)
            await c.after(page);
        await page.close();
        server.close();
    }
    await slowDownload(context, root);
    await context.close();
}

async function main() {
    const [mode, webDir, extra] = process.argv.slice(2);
    if (!webDir || !fs.existsSync(webDir))
        fail("usage: node chromium.js fidelity|faults WEB_DIR [NATIVE_FRAMES]");
    if (mode === "fidelity")
        await fidelity(webDir, extra);
    else if (mode === "faults")
        await faultsTest(webDir);
    else
        fail(`unknown mode "${mode}"`);
    process.exit(0);
}

main().catch((e) => fail(e.message || String(e)));
