// browsers.js: the browser tests' one driver layer and shared helpers. It opens a page in one
// of three engines, each from Debian's packages and driven by one npm package, and gives the
// cases the same few calls in each:
//   chromium  /usr/bin/chromium, playwright-core
//   firefox   /usr/bin/firefox-esr over WebDriver BiDi, puppeteer-core
//   webkit    WebKitGTK's MiniBrowser through /usr/bin/WebKitWebDriver, selenium-webdriver
// Firefox and WebKit play sound only into a sound server, so they get a PulseAudio of their own
// with a null sink; WebKit draws on a private Xvfb. Every engine's HOME, profile, sound server
// and X server live under WEB_DIR (tests/web/build.sh's fixture: page/, build/, node/).
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const path = require("path");

const ASSETS = path.join(__dirname, "..", "..", "assets");
const W = 640, H = 480;
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
    ".wasm": "application/wasm", ".data": "application/octet-stream", ".png": "image/png" };
const PROGRAMS = { chromium: "/usr/bin/chromium", firefox: "/usr/bin/firefox-esr",
    webkit: "/usr/bin/WebKitWebDriver" };
const PACKAGES = { chromium: "chromium", firefox: "firefox-esr", webkit: "webkit2gtk-driver" };
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
    "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync"];
const SKIPPED = 77; // the exit status CTest counts as a skip

function rgb565(r, g, b) {
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
}

function fail(message) {
    console.error("FAIL: " + message);
    process.exit(1);
}

function check(ok, message) {
    if (!ok)
        fail(message);
    console.log("ok: " + message);
}

function skip(reason) {
    console.log("skip: " + reason);
    process.exit(SKIPPED);
}

function oneLine(text) {
    return text.replace(/\s+/g, " ").trim();
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Runs in the page before its own scripts, put there by serve(): it counts frames (canvas
// puts), keeps the audio contexts made, and collects errors, which classic WebDriver cannot
// read from the console. Then each case's own init, if any.
function probe() {
    const Base = window.AudioContext;
    window.audioContexts = [];
    window.AudioContext = class extends Base {
        constructor(...args) {
            super(...args);
            window.audioContexts.push(this);
        }
    };
    const proto = CanvasRenderingContext2D.prototype, put = proto.putImageData;
    window.canvasPuts = 0;
    proto.putImageData = function (...args) {
        window.canvasPuts++;
        return put.apply(this, args);
    };
    window.pageErrors = [];
    const error = console.error;
    console.error = (...args) => {
        window.pageErrors.push(args.join(" "));
        error.apply(console, args);
    };
    window.addEventListener("error", (e) => window.pageErrors.push(e.message));
    window.addEventListener("unhandledrejection", (e) => window.pageErrors.push(String(e.reason)));
}

// Serves the folder at URL path base (a folder, "/" by default; anything outside it is not
// found) on a free port of 127.0.0.1, with probe() and init run first in its index.html.
// routes maps URL paths under base to page texts, or to functions (res, body, type) that
// answer with the file's bytes in their own way. server.answers: "STATUS URL" of each request.
function serve(root, { routes = {}, base = "/", init } = {}) {
    const scripts = [probe, init].filter(Boolean).map((f) => `<script>(${f})();</script>`);
    const answers = [];
    const server = http.createServer((req, res) => {
        const url = decodeURIComponent(req.url.split("?")[0]);
        res.on("finish", () => answers.push(`${res.statusCode} ${url}`));
        const inside = "/" + url.slice(base.length);
        if (typeof routes[inside] === "string") {
            res.writeHead(200, { "Content-Type": "text/html" });
            return res.end(routes[inside]);
        }
        const page = inside === "/" || inside === "/index.html";
        const file = path.join(root, path.normalize(page ? "/index.html" : inside));
        fs.readFile(file, (err, body) => {
            if (err || !url.startsWith(base)) {
                res.writeHead(404);
                return res.end();
            }
            if (page)
                body = Buffer.from(String(body).replace("<head>", "<head>" + scripts.join("")));
            const type = TYPES[path.extname(file)] || "application/octet-stream";
            (routes[inside] || sendFile)(res, body, type);
        });
    });
    server.answers = answers;
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function sendFile(res, body, type) {
    res.writeHead(200, { "Content-Type": type, "Content-Length": body.length });
    res.end(body);
}

function address(server, base = "/") {
    return `http://127.0.0.1:${server.address().port}${base}`;
}

// A program of the test's own (an X server, a sound server) that ends with the test.
const helpers = [];
process.on("exit", () => helpers.forEach((p) => p.kill()));
function spawnHelper(program, args, env, log) {
    const p = childProcess.spawn(program, args, { env, stdio: ["ignore", log, log] });
    helpers.push(p);
    return p;
}

// A private Xvfb, on the display number it picks; the DISPLAY to give.
async function startXvfb(dir) {
    const log = fs.openSync(path.join(dir, "xvfb.log"), "w");
    const p = childProcess.spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24",
        "-nolisten", "tcp"], { stdio: ["ignore", log, log, "pipe"] });
    helpers.push(p);
    let number = "";
    p.stdio[3].on("data", (d) => number += d);
    for (let i = 0; i < 100 && !number.includes("\n"); i++)
        await sleep(100);
    if (!number.includes("\n"))
        fail(`Xvfb did not start: ${fs.readFileSync(path.join(dir, "xvfb.log"), "utf8")}`);
    return ":" + number.trim();
}

// A PulseAudio with one null sink, listening on a socket in dir; the PULSE_SERVER to give.
async function startPulse(dir, env) {
    const socket = path.join(dir, "pulse-native");
    fs.rmSync(socket, { force: true });
    spawnHelper("pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1",
        "--disallow-exit", "--load=module-null-sink",
        `--load=module-native-protocol-unix socket=${socket}`],
    env, fs.openSync(path.join(dir, "pulseaudio.log"), "w"));
    for (let i = 0; i < 100 && !fs.existsSync(socket); i++)
        await sleep(100);
    if (!fs.existsSync(socket))
        fail(`pulseaudio did not start: ${fs.readFileSync(path.join(dir, "pulseaudio.log"))}`);
    return "unix:" + socket;
}

// The engine's folder under WEB_DIR, its HOME, with a runtime folder per mode for entries
// that run at once, and an environment for it.
function engineHome(webDir, engine, mode) {
    const home = path.join(webDir, engine + "-home"), run = path.join(home, "run-" + mode);
    fs.mkdirSync(run, { recursive: true, mode: 0o700 });
    return { run, env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: run,
                          XDG_CONFIG_HOME: path.join(home, ".config") } };
}

function requireNode(webDir, name) {
    return require(path.join(webDir, "node", "node_modules", name));
}

// Opens the engine, a profile per mode; options: device, Playwright's options for an emulated
// phone (Chromium alone emulates touch screens). A page with the same calls in each engine.
async function open(engine, webDir, mode, { device } = {}) {
    if (!PROGRAMS[engine])
        fail(`unknown engine "${engine}": chromium, firefox or webkit`);
    if (!fs.existsSync(PROGRAMS[engine]))
        fail(`${PROGRAMS[engine]} is missing (Debian package ${PACKAGES[engine]})`);
    if (device && engine !== "chromium")
        skip(`${engine}'s driver emulates no phone's touch screen`);
    const { run, env } = engineHome(webDir, engine, mode);
    const profile = path.join(webDir, `${engine}-profile-${mode}`);
    if (engine === "chromium")
        return openChromium(webDir, profile, env, device);
    env.PULSE_SERVER = await startPulse(run, env);
    if (engine === "firefox")
        return openFirefox(webDir, profile, env);
    env.DISPLAY = await startXvfb(run);
    // Its threaded compositor, drawing without a GPU, crashed its web process (SIGILL, an
    // assertion in one of its threads) in 2 of 22 runs of the page case; drawing without
    // compositing, in none of 52.
    env.WEBKIT_DISABLE_COMPOSITING_MODE = "1";
    return openWebKit(webDir, env);
}

async function openChromium(webDir, profile, env, device = {}) {
    const { chromium } = requireNode(webDir, "playwright-core");
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: PROGRAMS.chromium, headless: true, args: CHROMIUM_FLAGS, env,
        viewport: { width: W, height: H }, ...device,
    });
    const page = context.pages()[0] || await context.newPage();
    const native = nativeErrors(page, "pageerror");
    return {
        engine: "chromium", playwright: page, context,
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        click: (selector) => page.click(selector),
        clickAt: (x, y) => page.mouse.click(x, y),
        press: (key, held = 0) => hold(page.keyboard, key === " " ? "Space" : key, held),
        // Touches on the emulated touch screen, through the DevTools protocol: each step is
        // [type, points, ms to the next], points a list of [x, y]. Each carries its time, as a
        // touch screen's events do, so that a busy machine's delays do not change the gesture.
        touch: async (steps) => {
            const cdp = await context.newCDPSession(page);
            let at = Date.now();
            for (const [type, points, ms = 0] of steps) {
                await cdp.send("Input.dispatchTouchEvent", { type, timestamp: at / 1000,
                    touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
                await sleep(ms);
                at += ms;
            }
            await cdp.detach();
        },
        // The role and name that the browser's accessibility tree gives the element.
        role: async (selector) => {
            const cdp = await context.newCDPSession(page);
            const { root } = await cdp.send("DOM.getDocument");
            const { nodeId } = await cdp.send("DOM.querySelector",
                                              { nodeId: root.nodeId, selector });
            const { nodes } = await cdp.send("Accessibility.getPartialAXTree",
                                             { nodeId, fetchRelatives: false });
            await cdp.detach();
            return { role: nodes[0].role.value, name: nodes[0].name.value };
        },
        errors: () => pageErrors(native, page.evaluate(() => window.pageErrors)),
        close: () => context.close(),
    };
}

async function openFirefox(webDir, profile, env) {
    const puppeteer = requireNode(webDir, "puppeteer-core");
    fs.mkdirSync(profile, { recursive: true });
    const browser = await puppeteer.launch({ browser: "firefox", protocol: "webDriverBiDi",
        executablePath: PROGRAMS.firefox, headless: true, userDataDir: profile, env,
        defaultViewport: { width: W, height: H } });
    const page = (await browser.pages())[0] || await browser.newPage();
    await page.setViewport({ width: W, height: H });
    const native = nativeErrors(page, "pageerror");
    return {
        engine: "firefox",
        // Its keys reach the page, and move the focus, but press no button there.
        cannotPressButtons: "Firefox presses no button for keys sent over WebDriver BiDi",
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        click: (selector) => page.click(selector),
        clickAt: (x, y) => page.mouse.click(x, y),
        press: (key, held = 0) => hold(page.keyboard, key, held),
        role: async () => skip("Firefox's WebDriver BiDi gives no accessibility tree"),
        errors: () => pageErrors(native, page.evaluate(() => window.pageErrors)),
        close: () => browser.close(),
    };
}

// Its automation sessions keep no profile: what little it stores goes under its HOME.
async function openWebKit(webDir, env) {
    const { Builder, By, Key } = requireNode(webDir, "selenium-webdriver");
    const remote = requireNode(webDir, "selenium-webdriver/remote");
    const service = new remote.DriverService.Builder(PROGRAMS.webkit)
        .setLoopback(true).setEnvironment(env)
        .setStdio(["ignore", ...Array(2).fill(fs.openSync(path.join(env.XDG_RUNTIME_DIR,
                                                                 "driver.log"), "w"))])
        .build();
    const driver = await within(60000, "WebKitWebDriver's MiniBrowser did not start",
        new Builder().usingServer(await service.start()).withCapabilities({
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } })
            .build());
    await driver.manage().window().setRect({ x: 0, y: 0, width: W, height: H });
    const keys = { Enter: Key.ENTER, Tab: Key.TAB, " ": " " };
    // Classic WebDriver runs a function given as text with its arguments; a promise it
    // returns is awaited through the asynchronous call.
    const run = (fn, arg) => driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         Promise.resolve((${fn})(arguments[0])).then(done, (e) => done({ thrown: String(e) }));`,
        arg).then((r) => r && r.thrown ? Promise.reject(new Error(r.thrown)) : r,
        (e) => Promise.reject(new Error(`${e.message} in ${String(fn).slice(0, 80)}`)));
    return {
        engine: "webkit",
        goto: (url) => driver.get(url),
        evaluate: run,
        click: async (selector) => driver.findElement(By.css(selector)).click(),
        clickAt: (x, y) => driver.actions().move({ x: Math.round(x), y: Math.round(y) })
            .click().perform(),
        press: (key, held = 0) => {
            const actions = driver.actions().keyDown(keys[key]);
            for (let i = 0; i < held; i++)
                actions.pause(100).keyDown(keys[key]);
            return actions.keyUp(keys[key]).perform();
        },
        role: async (selector) => {
            const element = await driver.findElement(By.css(selector));
            return { role: await element.getAriaRole(), name: await element.getAccessibleName() };
        },
        errors: () => pageErrors([], run(() => window.pageErrors)),
        close: async () => {
            await driver.quit();
            await service.kill();
        },
    };
}

// The promise's value, or a failure saying what did not happen within ms.
async function within(ms, what, promise) {
    let timer;
    const late = new Promise(() => {
        timer = setTimeout(() => fail(`${what} within ${ms / 1000} s`), ms);
    });
    try {
        return await Promise.race([promise, late]);
    } finally {
        clearTimeout(timer);
    }
}

// A key pressed and let go; held, it sends that many more key downs 100 ms apart first, as a
// key held down repeats.
async function hold(keyboard, key, held) {
    await keyboard.down(key);
    for (let i = 0; i < held; i++) {
        await sleep(100);
        await keyboard.down(key);
    }
    await keyboard.up(key);
}

// Console errors and uncaught exceptions that the engine reports itself.
function nativeErrors(page, uncaught) {
    const errors = [];
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    page.on(uncaught, (e) => errors.push(String(e)));
    return errors;
}

async function pageErrors(native, inPage) {
    return [...new Set([...native, ...(await inPage || [])])];
}

// Waits until fn(arg), run in the page, gives a true value, which it returns.
async function waitUntil(page, fn, arg, ms, what) {
    const deadline = Date.now() + ms;
    for (;;) {
        const value = await page.evaluate(fn, arg);
        if (value)
            return value;
        if (Date.now() > deadline)
            fail(`${what}: not within ${ms} ms`);
        await sleep(50);
    }
}

function waitForShown(page, id, ms = 60000) {
    return waitUntil(page, (id) => !document.getElementById(id).hidden, id, ms,
                     `the #${id} screen`);
}

async function text(page, id) {
    return oneLine(await page.evaluate((id) => document.getElementById(id).innerText, id));
}

// Waits for the intro to draw n more frames, by when it has taken every event sent before,
// as it polls them all before each frame; or for the end screen. Whether it ended.
async function waitForFrames(page, n) {
    const ms = 20000;
    const state = () => page.evaluate(() => ({ frames: window.canvasPuts,
        ended: !document.getElementById("end").hidden }));
    const from = (await state()).frames, deadline = Date.now() + ms;
    for (;;) {
        const { frames, ended } = await state();
        if (ended || frames >= from + n)
            return ended;
        if (Date.now() > deadline)
            fail(`the intro drew ${frames - from} of ${n} frames in ${ms} ms`);
        await sleep(50);
    }
}

// The canvas in RGB565, whose expansion to RGBA is one-to-one.
async function canvas565(page) {
    const rgba = Buffer.from(await page.evaluate(() => {
        const c = document.getElementById("canvas");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let s = "";
        for (let i = 0; i < d.length; i += 8192)
            s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
        return btoa(s);
    }), "base64");
    const px = new Uint16Array(W * H);
    for (let i = 0; i < px.length; i++)
        px[i] = rgb565(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return px;
}

// A 16-bit RGB565 BMP (bottom-up) as { w, h, px }.
function readBmp565(file) {
    const b = fs.readFileSync(file);
    const w = b.readInt32LE(18), h = b.readInt32LE(22), offset = b.readUInt32LE(10);
    const stride = (w * 2 + 3) & ~3;
    const px = new Uint16Array(w * h);
    for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++)
            px[y * w + x] = b.readUInt16LE(offset + (h - 1 - y) * stride + 2 * x);
    return { w, h, px };
}

module.exports = { ASSETS, W, H, rgb565, fail, check, skip, oneLine, sleep, serve, sendFile,
    address, open, waitUntil, waitForShown, text, waitForFrames, canvas565, readBmp565 };
