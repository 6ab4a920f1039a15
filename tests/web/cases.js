// cases.js: the release page's cases, each written once against browsers.js and run in any
// of its engines. A case an engine cannot run exits as a skip and says why.
//   node cases.js CASE ENGINE WEB_DIR
//     page      the release zip's page from a sub-folder: its name and icon, a click starts
//               it with its sound, the picture exact, a click goes unheeded and a key ends it
//     keys      keyboard alone: the start button focused and reached by Tab, a held Enter
//               starts it without ending it, another ends it and "Watch again" takes the focus
//     names     what the accessibility tree says: the start button, the picture, the end
//     phone     a phone (touch emulation): a tap starts and ends it; a double tap on the
//               start, a swipe and a hold do not end it; a screen reader's click does
//     viewport  a browser without full screen whose bars cover part of the layout viewport
//     missing   a file answered with 404 is named
//     figures   frames per second and main-thread time per frame (prints, never fails)
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const b = require("./browsers.js");
const { W, H, check, fail, oneLine, sleep } = b;

const LOGO_AT = [190, 50];
const TEXT_TOP = 360;
const GREYS = [250, 205, 155].map((v) => b.rgb565(v, v, v));
const TITLE = "Snowfall";
const ICON = path.join(b.ASSETS, "icons", "snowintro-32.png");
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true,
    hasTouch: true }; // a phone held upright: touch only, no fine pointer
const SETTLE_MS = 500; // the page ignores touches and clicks this soon after the start
// The tune's context runs this soon after the start: at once in Chromium and WebKit, and in
// Firefox within 2 s, which its sound server connection takes at times, input or not.
const AUDIO_MS = 3000;

// The release page (or the folder root) served at base, opened up to its start button;
// init runs in it before its own scripts.
async function loadPage(engine, webDir, mode, { root = path.join(webDir, "page"), base = "/",
                                                device, init } = {}) {
    const server = await b.serve(root, { base, init });
    const page = await b.open(engine, webDir, mode, { device });
    await page.goto(b.address(server, base));
    await b.waitForShown(page, "start");
    return { server, page };
}

async function finish({ server, page }) {
    const errors = await page.errors();
    check(errors.length === 0, "no console errors: " + errors.join(" | "));
    await page.close();
    server.close();
}

const focused = (page) => page.evaluate(() => document.activeElement.id);

// Starts it (a click on the start button by default) and checks that its audio context runs
// within AUDIO_MS with no further input.
async function start(page, how = () => page.click("#start")) {
    await how();
    const from = Date.now();
    for (;;) {
        const states = await page.evaluate(() => window.audioContexts.map((c) => c.state));
        const running = states.length > 0 && states.every((s) => s === "running");
        const ms = Date.now() - from;
        if (running || ms > AUDIO_MS)
            return check(running, `the audio context ${states} ${ms} ms after the start, ` +
                         "with no other input");
        await sleep(50);
    }
}

// Waits past the page's settling time and 30 frames: whether the intro has ended by then.
async function endedSoon(page) {
    await sleep(SETTLE_MS + 100);
    return b.waitForFrames(page, 30);
}

// The release zip, unpacked into WEB_DIR/unzipped: it must hold the page's files, the same
// bytes, at its top. The folder it was unpacked into.
function unpackZip(webDir) {
    const zips = fs.readdirSync(webDir).filter((f) => /^snowintro-.*-web\.zip$/.test(f));
    if (zips.length !== 1)
        fail(`not one web zip in ${webDir}: ${zips.join(" ")}`);
    const zip = path.join(webDir, zips[0]), into = path.join(webDir, "unzipped");
    const pageDir = path.join(webDir, "page");
    fs.rmSync(into, { recursive: true, force: true });
    const names = childProcess.execFileSync("unzip", ["-Z1", zip], { encoding: "utf8" })
        .trim().split("\n").sort();
    childProcess.execFileSync("unzip", ["-q", zip, "-d", into]);
    const files = fs.readdirSync(pageDir).sort();
    const same = names.join(" ") === files.join(" ") && files.every((f) =>
        fs.readFileSync(path.join(into, f)).equals(fs.readFileSync(path.join(pageDir, f))));
    check(same && names.includes("index.html"),
          `${zips[0]} holds the page's files at its top, the same bytes: ${names.join(" ")}`);
    return into;
}

// The page's name and face: its title, description, theme colour and, from its relative
// address, the intro's icon.
async function checkFace(page) {
    const face = await page.evaluate(async () => {
        const meta = (name) => (document.querySelector(`meta[name="${name}"]`) || {}).content;
        const icon = document.querySelector('link[rel="icon"]');
        const answer = icon && await fetch(icon.href);
        return { title: document.title, description: meta("description"),
                 theme: meta("theme-color"), icon: icon && icon.getAttribute("href"),
                 bytes: answer && answer.ok ? btoa(String.fromCharCode(
                     ...new Uint8Array(await answer.arrayBuffer()))) : "" };
    });
    check(face.title === TITLE && /\w+ \w+ \w+/.test(face.description || "") &&
          face.theme === "#000000", `the title "${face.title}", the description ` +
          `"${face.description}" and the theme colour ${face.theme}`);
    check(Buffer.from(face.bytes, "base64").equals(fs.readFileSync(ICON)) &&
          !/^(\/|\w+:)/.test(face.icon), `the icon "${face.icon}" is the intro's own`);
}

// The shift d (1..W) that carries every text pixel of a to the same value in b at x - d;
// text pixels are those in the text rows that are neither black nor a snow grey.
function textShift(a, later, rows) {
    const text = [];
    for (let y = TEXT_TOP; y < TEXT_TOP + rows; y++)
        for (let x = 0; x < W; x++) {
            const v = a[y * W + x];
            if (v !== 0 && !GREYS.includes(v))
                text.push([x, y, v]);
        }
    for (let d = 1; d < W; d++)
        if (text.every(([x, y, v]) => x - d < 0 || later[y * W + x - d] === v) &&
            text.some(([x]) => x - d >= 0))
            return { d, pixels: text.length };
    return { d: 0, pixels: text.length };
}

// The picture: the logo exactly as in logo.bmp, snow in its three greys around it, and the
// text band moved between two frames.
async function checkPicture(page) {
    const a = await b.canvas565(page);
    await sleep(700);
    const later = await b.canvas565(page);
    const logo = b.readBmp565(path.join(b.ASSETS, "logo.bmp"));
    const font = b.readBmp565(path.join(b.ASSETS, "font.bmp"));
    const [lx, ly] = LOGO_AT;
    let logoSame = true;
    for (let y = 0; y < logo.h; y++)
        for (let x = 0; x < logo.w; x++)
            logoSame = logoSame && later[(ly + y) * W + lx + x] === logo.px[y * logo.w + x];
    check(logoSame, `the logo at (${lx}, ${ly}) as in logo.bmp`);

    const inLogo = (x, y) => x >= lx && x < lx + logo.w && y >= ly && y < ly + logo.h;
    const inText = (y) => y >= TEXT_TOP && y < TEXT_TOP + font.h - 1;
    let stray = 0, snow = 0;
    for (let y = 0; y < H; y++)
        for (let x = 0; x < W; x++) {
            const v = later[y * W + x];
            if (inLogo(x, y) || inText(y) || v === 0)
                continue;
            if (GREYS.includes(v))
                snow++;
            else
                stray++;
        }
    check(stray === 0 && snow > 0, `snow only in the three greys (${snow} flakes, ${stray} other)`);
    const { d, pixels } = textShift(a, later, font.h - 1);
    check(pixels > 0 && d > 0 && d % 5 === 0, `the text band moved ${d} pixels, in 5-pixel steps`);
}

async function pageCase(engine, webDir) {
    const base = "/games/snowfall/"; // as on a host that keeps many pages, one a folder
    const loaded = await loadPage(engine, webDir, "page", { root: unpackZip(webDir), base });
    const { server, page } = loaded;
    await checkFace(page);
    const words = await b.text(page, "start");
    check(words === "Click to start With sound, in full screen. Press any key to end the intro.",
          `the start screen on a desktop: "${words}"`);
    await start(page);
    await sleep(1500);
    await checkPicture(page);
    check(await page.evaluate(() => document.title) === TITLE,
          `the page keeps its title "${TITLE}" while the intro runs`);
    await page.clickAt(W / 2, H / 2);
    check(!await endedSoon(page), "a click on the running picture does not end it");
    await page.press(" ");
    await b.waitForShown(page, "end", 10000);
    const said = await b.text(page, "end");
    check(said.includes("A key was pressed."), `a key press ends the intro: "${said}"`);
    const astray = server.answers.filter((answer) => !answer.startsWith(`200 ${base}`));
    check(astray.length === 0, `all ${server.answers.length} files from the page's folder ` +
          base + astray.map((answer) => "; not " + answer).join(""));
    await finish(loaded);
}

async function keysCase(engine, webDir) {
    const loaded = await loadPage(engine, webDir, "keys");
    const { page } = loaded;
    check(await focused(page) === "start", "the start button has the focus once loaded");
    // The only stop on the page: Tab leaves it, and comes back to it at the latest once
    // round the browser's own controls.
    let presses = 0;
    do
        await page.press("Tab");
    while (++presses < 4 && await focused(page) !== "start");
    check(await focused(page) === "start", `Tab comes back to the start button (${presses} presses)`);
    if (page.cannotPressButtons)
        b.skip(page.cannotPressButtons);
    // Held long enough to repeat, the key that starts the intro, or ends it, must do nothing
    // else: not end it at once, nor press "Watch again", which then has the focus.
    await start(page, () => page.press("Enter", 2));
    check(!await endedSoon(page), "Enter, held, starts the intro, and does not also end it");
    await page.evaluate(() => { window.notReloaded = true; });
    await page.press("Enter", 2);
    await b.waitForShown(page, "end", 10000);
    await sleep(SETTLE_MS);
    const said = await b.text(page, "end");
    check(said === "The intro has ended A key was pressed. Watch again" &&
          await focused(page) === "again" && await page.evaluate(() => window.notReloaded),
          `Enter, held, ends it: "${said}", and "Watch again" has the focus, unpressed`);
    await finish(loaded);
}

async function namesCase(engine, webDir) {
    const loaded = await loadPage(engine, webDir, "names");
    const { page } = loaded;
    const expect = async (selector, role, name) => {
        const got = await page.role(selector);
        check(role.test(got.role) && name.test(got.name),
              `${selector} is "${got.role}" named "${got.name}"`);
    };
    await expect("#start", /^button$/, /^Click to start$/);
    await page.click("#start");
    await expect("#canvas", /^(img|image)$/, /^Snowfall: snow falling/);
    await page.press(" ");
    await b.waitForShown(page, "end", 10000);
    await expect("#end [role=alert]", /^alert$/, /.*/);
    const said = await page.evaluate(() => document.querySelector("#end [role=alert]").innerText);
    check(oneLine(said) === "The intro has ended A key was pressed.",
          `the end screen's live region says "${oneLine(said)}"`);
    await finish(loaded);
}

// A tap as the phone's touches: [type, points, ms to wait after], the fingers 40 px apart.
const tap = (x, y, fingers = 1, after = 0) => [["touchStart", Array(fingers).fill(0).map((_, i) =>
    [x + 40 * i, y])], ["touchEnd", [], after]];

async function phoneCase(engine, webDir) {
    const centre = [PHONE.viewport.width / 2, PHONE.viewport.height / 2];
    const init = () => {
        window.locks = [];
        screen.orientation.lock = (to) => {
            window.locks.push(to);
            return Promise.reject(new DOMException("not here", "NotSupportedError"));
        };
        navigator.audioSession = { type: "auto" };
        window.spaces = 0; // the key presses the page makes of taps
        document.addEventListener("keydown", () => window.spaces++, true);
        document.addEventListener("touchstart", (e) => { window.touchedAt = e.timeStamp; }, true);
    };
    let loaded = await loadPage(engine, webDir, "phone", { device: PHONE, init });
    let { page } = loaded;
    const words = await b.text(page, "start");
    check(words === "Tap to start With sound, in full screen. Tap the screen to end the intro. " +
          "Turn the screen sideways for a larger picture.", `the start screen on a phone: "${words}"`);
    // A double tap on the start button: the second tap lands on the running intro.
    await start(page, () => page.touch([...tap(...centre, 1, 150), ...tap(...centre)]));
    const ended = await endedSoon(page), locks = await page.evaluate(() => window.locks);
    const gap = await page.evaluate(() => window.touchedAt - startedAt);
    check(!ended && locks.join() === "landscape", `a double tap (its second touch ${Math.round(gap)} ms ` +
          `after the start) starts the intro ${ended ? "and ends it" : "without ending it"}; it asks ` +
          `for "${locks}" and runs on`);
    check(await page.evaluate(() => navigator.audioSession.type) === "playback",
          "the page declares that it plays sound, which the silent switch then leaves on");
    const [x, y] = centre;
    const moves = [1, 2, 3, 4].map((i) => ["touchMove", [[x, y - 60 * i]], 30]);
    await page.touch([["touchStart", [[x, y]], 30], ...moves, ["touchEnd", []]]);
    check(!await endedSoon(page), "a swipe does not end the intro");
    await page.touch([["touchStart", [[x, y]], 800], ["touchEnd", []]]);
    check(!await endedSoon(page), "a touch held for 800 ms does not end the intro");
    await page.touch(tap(x, y, 2));
    await b.waitForShown(page, "end", 10000);
    const said = await b.text(page, "end");
    const spaces = await page.evaluate(() => window.spaces);
    check(said === "The intro has ended The screen was tapped. Watch again" && spaces === 1,
          `a two-finger tap ends it, as ${spaces} key press: "${said}"`);
    await finish(loaded);

    // With a screen reader on, a double tap arrives as a click.
    loaded = await loadPage(engine, webDir, "phone", { device: PHONE });
    page = loaded.page;
    await page.touch(tap(...centre));
    await sleep(SETTLE_MS + 100);
    await page.clickAt(...centre);
    await b.waitForShown(page, "end", 10000);
    check(await b.text(page, "end") === "The intro has ended The screen was tapped. Watch again",
          "a click that is no touch (a screen reader's double tap) ends it on a phone");
    await finish(loaded);
}

// No full screen (as on an iPhone) and the browser's bars covering a quarter of the layout
// viewport's height, as its visual viewport tells.
async function viewportCase(engine, webDir) {
    const init = () => {
        delete Element.prototype.requestFullscreen;
        Object.defineProperty(window, "visualViewport", { value: {
            get width() { return innerWidth; },
            get height() { return Math.round(innerHeight * 3 / 4); },
            scale: 1, addEventListener() {} } });
    };
    const loaded = await loadPage(engine, webDir, "viewport", { init });
    const { page } = loaded;
    const words = await b.text(page, "start");
    check(words === "Click to start With sound. Press any key to end the intro.",
          `without full screen, the start screen promises none: "${words}"`);
    const whole = async (when) => {
        const r = await page.evaluate(() => {
            const c = document.getElementById("canvas").getBoundingClientRect();
            return { left: c.left, top: c.top, width: c.width, height: c.height,
                     viewW: visualViewport.width, viewH: visualViewport.height,
                     layoutH: innerHeight };
        });
        const near = (a, want) => Math.abs(a - want) <= 1;
        check(r.viewH < r.layoutH && r.viewW > r.viewH * 4 / 3 && near(r.top, 0) &&
              near(r.height, r.viewH) && near(r.width, r.viewH * 4 / 3) &&
              near(r.left, (r.viewW - r.width) / 2), `${when}, the picture fills the visible ` +
              `${r.viewW}x${r.viewH} of the ${r.viewW}x${r.layoutH} viewport whole: ` +
              `${r.width}x${r.height} at (${r.left}, ${r.top})`);
    };
    await whole("before the start");
    await start(page);
    await whole("running");
    await finish(loaded);
}

async function missingCase(engine, webDir) {
    const routes = { "/snowintro.wasm": (res) => (res.writeHead(404), res.end()) };
    const server = await b.serve(path.join(webDir, "page"), { routes });
    const page = await b.open(engine, webDir, "missing");
    await page.goto(b.address(server));
    await b.waitForShown(page, "end");
    const said = await b.text(page, "end");
    check(said === "The intro could not be loaded snowintro.wasm: HTTP 404 Not Found Try again",
          `a file answered with 404 is named: "${said}"`);
    await page.close();
    server.close();
}

// Frames are the canvas puts; main-thread time is the time the page's timer and frame
// callbacks take, where the intro runs, measured in the page alike in every engine.
async function figuresCase(engine, webDir) {
    const init = () => {
        window.busyMs = 0;
        for (const name of ["setTimeout", "requestAnimationFrame"]) {
            const real = window[name];
            window[name] = function (fn, ...rest) {
                return real.call(window, typeof fn !== "function" ? fn : function (...args) {
                    const t = performance.now();
                    try {
                        return fn.apply(this, args);
                    } finally {
                        window.busyMs += performance.now() - t;
                    }
                }, ...rest);
            };
        }
    };
    const loaded = await loadPage(engine, webDir, "figures", { init });
    const { page } = loaded;
    await page.click("#start");
    await sleep(1000);
    const sample = () => page.evaluate(() => [window.canvasPuts, window.busyMs, performance.now()]);
    const [f0, b0, t0] = await sample();
    await sleep(5000);
    const [f1, b1, t1] = await sample();
    console.log(`${engine}: frames per second: ${((f1 - f0) * 1000 / (t1 - t0)).toFixed(1)}`);
    console.log(`${engine}: main-thread time per frame: ${((b1 - b0) / (f1 - f0)).toFixed(2)} ms`);
    await page.close();
    loaded.server.close();
}

const CASES = { page: pageCase, keys: keysCase, names: namesCase, phone: phoneCase,
    viewport: viewportCase, missing: missingCase, figures: figuresCase };

async function main() {
    const [name, engine, webDir] = process.argv.slice(2);
    if (!CASES[name] || !webDir || !fs.existsSync(webDir))
        fail(`usage: node cases.js ${Object.keys(CASES).join("|")} ENGINE WEB_DIR`);
    await CASES[name](engine, path.resolve(webDir));
    process.exit(0);
}

main().catch((e) => fail(e.message || String(e)));
