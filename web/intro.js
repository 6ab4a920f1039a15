// intro.js: the page's side of the intro. It downloads the intro's three files itself, to show
// how far it has got and to name any file that cannot be had and why, and hands them to
// Emscripten's runtime. It runs main on the start button's click, tap or key, since browsers
// let sound start only after one, hands a tap on the running page to the intro as the key
// press that ends it, and then says how the intro ended.
var FILES = ["snowintro.js", "snowintro.wasm", "snowintro.data"];
var MB = 1e6;
var STALL_S = 20; // seconds without data after which a download is given up as stalled
// A phone or tablet: a touch screen and no mouse or other fine pointer. The page then says
// "tap" where it would say "click" or "press a key".
var TOUCH_SCREEN = navigator.maxTouchPoints > 0 && !matchMedia("(any-pointer: fine)").matches;
// An iPhone's browser has no full screen for a page, only for a video.
var FULL_SCREEN = typeof document.documentElement.requestFullscreen === "function";
var SETTLE_MS = 500; // touches and clicks this soon after the start belong to the start
var TAP_MS = 500; // a touch that ends the intro lifts within this time ...
var TAP_PX = 10; // ... having moved less than this (CSS px): anything else is a swipe or a hold
var downloads = {}; // per file name: { got, size } in bytes; size 0 when not announced
var packageData = null; // snowintro.data, for Emscripten's package loader
// The first line printed once the intro runs: on a failed start, the intro's own reason,
// which it prints before anything else does (Emscripten's SDL_Quit prints after it).
var firstLine = "";
var phase = "loading"; // then "ready", "running" and "ended"
var scriptUrl = ""; // snowintro.js as run, from its downloaded bytes
var endedBy = ""; // the first input while the intro runs, which ends it: "key" or "tap"
// Input times are the events' own (event.timeStamp, on performance.now()'s clock): when the
// finger moved, not when a busy page got round to it.
var startedAt = 0; // when the start was clicked or tapped
var gesture = null; // the touch on the running page until its last finger lifts: { at, from, tap }
var keysDown = new Set(); // event.code of each key held down now
var keysSwallowed = new Set(); // keys held when the intro started or ended, until released
var audioContexts = []; // every AudioContext the intro makes

// Web Audio on an iPhone follows the ring/silent switch unless the page says it plays media.
if (navigator.audioSession)
    navigator.audioSession.type = "playback";

// The intro's audio context, which it makes itself, is kept to be resumed at the start.
(function () {
    var Base = window.AudioContext;
    if (Base)
        window.AudioContext = class extends Base {
            constructor(...args) {
                super(...args);
                audioContexts.push(this);
            }
        };
})();

var Module = {
    canvas: document.getElementById("canvas"),
    noInitialRun: true,
    // The music is decoded and played through Web Audio; an <audio> element would wait
    // for an autoplay permission that never comes.
    noAudioDecoding: true,
    print: function (line) {
        keepFirst(line);
        console.log(line);
    },
    printErr: function (line) {
        keepFirst(line);
        console.warn(line);
    },
    // The package loader names the size the data file was built with, so a response cut
    // short stops here instead of running without its font, logo and tune.
    getPreloadedPackage: function (name, size) {
        if (packageData.byteLength < size) {
            var error = fileError(name, `cut short, ${packageData.byteLength} of ${size} bytes`);
            fail(error.message);
            throw error;
        }
        return packageData;
    },
    onRuntimeInitialized: function () {
        phase = "ready";
        showOverlay("start");
        document.getElementById("start").focus();
    },
    onExit: function (status) {
        if (status === 0)
            end("The intro has ended",
                endedBy === "tap" ? "The screen was tapped." : "A key was pressed.", "Watch again");
        else
            end("The intro could not start", `${firstLine} (status ${status})`.trim(), "Try again");
    },
    onAbort: function (what) {
        fail(String(what));
    },
};

function keepFirst(line) {
    if (phase === "running" && !firstLine)
        firstLine = line;
}

function showOverlay(id) {
    document.querySelectorAll(".overlay").forEach(function (overlay) {
        overlay.hidden = overlay.id !== id;
    });
}

function setText(id, text) {
    document.getElementById(id).textContent = text;
}

// The end screen: a title, one line on what happened, and a button that loads the page
// again, which takes the focus. The first outcome is the one told. The text is written once
// the screen shows, so that a screen reader announces it.
function end(title, line, button) {
    if (phase === "ended")
        return;
    phase = "ended";
    if (document.fullscreenElement)
        document.exitFullscreen().catch(function () {});
    swallowHeldKeys(); // the key that ended the intro must not also press "Watch again"
    showOverlay("end");
    setText("end-title", title);
    setText("end-line", line);
    setText("again", button);
    document.getElementById("again").focus();
}

// Before the start nothing has run, so the page could not be loaded; after it, the intro
// stopped where it was.
function fail(line) {
    console.error(line);
    end(phase === "running" ? "The intro stopped" : "The intro could not be loaded", line,
        "Try again");
}

// One line naming the file and what is wrong with it.
function fileError(name, reason) {
    return new Error(`${name}: ${reason}`);
}

function showProgress() {
    var got = 0, size = 0, allSized = true;
    FILES.forEach(function (name) {
        var d = downloads[name] || { got: 0, size: 0 };
        got += d.got;
        size += d.size;
        allSized = allSized && d.size > 0;
    });
    var text = "Loading\u2026 " + (got / MB).toFixed(1);
    if (allSized)
        text += ` of ${(size / MB).toFixed(1)} MB (${Math.floor(100 * got / size)}%)`;
    else
        text += " MB";
    setText("progress", text);
}

// Aborts its signal once STALL_S seconds pass without a call to rearm: a server or network
// that stalls without closing the connection would otherwise leave the progress frozen.
// Armed from the start; aborting a download that has already failed does nothing.
function stallWatch() {
    var controller = new AbortController(), timer = 0;
    var watch = {
        signal: controller.signal,
        rearm: function () {
            clearTimeout(timer);
            timer = setTimeout(function () { controller.abort(); }, STALL_S * 1000);
        },
        stop: function () {
            clearTimeout(timer);
        },
    };
    watch.rearm();
    return watch;
}

// One file as a Blob, its progress shown as its pieces arrive.
async function download(name) {
    var watch = stallWatch();
    // A wait that failed because the watch gave up on it was a stall.
    var broken = function (reason) {
        return fileError(name, watch.signal.aborted ? `no data for ${STALL_S} s` : reason);
    };
    var response;
    try {
        response = await fetch(name, { signal: watch.signal });
    } catch (e) {
        throw broken("network error");
    }
    if (!response.ok)
        throw fileError(name, `HTTP ${response.status} ${response.statusText}`.trim());
    // A compressed response announces its compressed size, not the bytes read here.
    var announced = response.headers.get("Content-Encoding") ? 0 :
        Number(response.headers.get("Content-Length")) || 0;
    var d = downloads[name] = { got: 0, size: announced };
    var reader = response.body.getReader(), pieces = [];
    for (;;) {
        var piece;
        watch.rearm();
        try {
            piece = await reader.read();
        } catch (e) {
            throw broken(`the connection broke off after ${d.got} bytes`);
        }
        if (piece.done)
            break;
        pieces.push(piece.value);
        d.got += piece.value.length;
        showProgress();
    }
    watch.stop();
    if (d.got < announced)
        throw fileError(name, `cut short, ${d.got} of ${announced} bytes`);
    return new Blob(pieces, { type: response.headers.get("Content-Type") || "" });
}

async function load() {
    if (typeof WebAssembly !== "object")
        throw fileError("snowintro.wasm", "this browser has no WebAssembly");
    var [js, wasm, data] = await Promise.all(FILES.map(download));
    Module.wasmBinary = await wasm.arrayBuffer();
    if (!WebAssembly.validate(Module.wasmBinary))
        throw fileError("snowintro.wasm", "damaged, not valid WebAssembly");
    packageData = await data.arrayBuffer();
    setText("progress", "Starting\u2026");
    var script = document.createElement("script");
    script.src = scriptUrl = URL.createObjectURL(js);
    document.body.appendChild(script);
}

// Whatever fails without being caught ends the page with its message, rather than leaving
// it on a frozen frame.
window.addEventListener("error", function (event) {
    var where = scriptUrl && event.filename === scriptUrl ? "snowintro.js: " : "";
    fail(where + (event.message || "an error in the page"));
});
window.addEventListener("unhandledrejection", function (event) {
    fail(String(event.reason));
});

// Held upright, a phone shows the 4:3 picture in a third of its screen: the page asks to
// turn it, which browsers allow only in full screen if at all, and carries on when refused.
function lockLandscape() {
    if (screen.orientation && screen.orientation.lock)
        return screen.orientation.lock("landscape");
}

// WebKit runs an audio context only when it is resumed within the start's own click, before
// the full-screen request uses the click up; other browsers run it already.
function resumeAudio() {
    audioContexts.forEach(function (context) {
        if (context.state === "suspended")
            context.resume().catch(function () {});
    });
}

document.getElementById("start").addEventListener("click", function (event) {
    if (phase !== "ready")
        return;
    phase = "running";
    startedAt = event.timeStamp;
    swallowHeldKeys(); // an Enter that pressed the button must not also end the intro
    showOverlay(null);
    Module.callMain([]);
    resumeAudio();
    // Full screen as the intro asks for; a browser that refuses still shows the canvas.
    if (phase !== "running" || !FULL_SCREEN)
        return;
    document.documentElement.requestFullscreen().catch(function () {}).then(lockLandscape)
        .catch(function () {});
});

// Keys held at the start or the end are kept from the intro and the buttons until released:
// listening on the window, before the document where the intro listens. Keys let go of while
// the page had no focus send no key up, so leaving the page forgets them.
function swallowHeldKeys() {
    keysDown.forEach(function (code) { keysSwallowed.add(code); });
}
function swallowed(event) {
    if (!keysSwallowed.has(event.code))
        return false;
    event.stopImmediatePropagation();
    event.preventDefault();
    return true;
}
window.addEventListener("keydown", function (event) {
    if (swallowed(event))
        return;
    keysDown.add(event.code);
    if (phase === "running" && event.isTrusted)
        endedBy = endedBy || "key";
}, true);
window.addEventListener("keypress", swallowed, true);
window.addEventListener("keyup", function (event) {
    keysDown.delete(event.code);
    if (swallowed(event))
        keysSwallowed.delete(event.code);
}, true);
window.addEventListener("blur", function () {
    keysDown.clear();
    keysSwallowed.clear();
});

// The intro ends on a key press, and a phone has no keys: a tap on the running page reaches
// it as a Space key pressed and let go, through the listener SDL keeps on the document. A tap
// is a touch that lifts soon and where it landed, with any number of fingers, so that a swipe
// to leave the browser, a hold while turning the phone, or the second tap of a double tap on
// the start button end nothing. Cancelling the touches keeps the browser from making clicks
// or scrolls of them.
function pressSpace() {
    ["keydown", "keyup"].forEach(function (type) {
        document.dispatchEvent(new KeyboardEvent(type, { key: " ", code: "Space", keyCode: 32 }));
    });
}
function endByTap() {
    endedBy = endedBy || "tap";
    pressSpace();
}
function touchMoved(touches) {
    for (var touch of touches) {
        var from = gesture.from[touch.identifier];
        if (from && Math.hypot(touch.clientX - from[0], touch.clientY - from[1]) >= TAP_PX)
            gesture.tap = false;
    }
}
document.addEventListener("touchstart", function (event) {
    if (phase !== "running")
        return;
    event.preventDefault();
    var at = event.timeStamp;
    gesture = gesture || { at: at, from: {}, tap: at - startedAt >= SETTLE_MS };
    for (var touch of event.changedTouches)
        gesture.from[touch.identifier] = [touch.clientX, touch.clientY];
}, { passive: false });
document.addEventListener("touchmove", function (event) {
    if (gesture)
        touchMoved(event.changedTouches);
}, { passive: true });
["touchend", "touchcancel"].forEach(function (type) {
    document.addEventListener(type, function (event) {
        if (!gesture)
            return;
        event.preventDefault();
        touchMoved(event.changedTouches);
        if (type === "touchcancel")
            gesture.tap = false;
        if (event.touches.length > 0)
            return;
        var tap = gesture.tap && event.timeStamp - gesture.at < TAP_MS;
        gesture = null;
        if (tap && phase === "running")
            endByTap();
    }, { passive: false });
});
// With a screen reader on, a phone delivers no touches to the page; a double tap reaches it as
// a click, which then ends the intro too. The page's own touches make no clicks, and a mouse's
// clicks stay ignored, as the intro intends.
document.addEventListener("click", function (event) {
    if (phase === "running" && TOUCH_SCREEN && event.timeStamp - startedAt >= SETTLE_MS)
        endByTap();
});

// The visible viewport for intro.css, at a pinch zoom of 1 so that zooming in keeps the
// picture's size: on a phone it leaves out the browser's bars, which 100vh counts in.
function fitView() {
    var view = window.visualViewport, root = document.documentElement.style;
    root.setProperty("--view-w", (view ? view.width * view.scale : innerWidth) + "px");
    root.setProperty("--view-h", (view ? view.height * view.scale : innerHeight) + "px");
}
fitView();
[window, window.visualViewport].forEach(function (target) {
    if (target)
        target.addEventListener("resize", fitView);
});

if (!FULL_SCREEN)
    setText("start-with", "With sound.");
if (TOUCH_SCREEN) {
    document.documentElement.classList.add("touch");
    setText("start-title", "Tap to start");
    setText("start-end", "Tap the screen to end the intro.");
}

document.getElementById("again").addEventListener("click", function () {
    location.reload();
});

load().catch(function (e) {
    fail(e.message);
});
